// The joint angles' sines and cosines that every generated regressor and
// dynamics function reads: within two ulps of the C library's in every
// quadrant and at every distance from zero, each joint in its own slot, and
// NaN for angles that are not numbers or infinite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/regressors/joint_sin_cos.h"

namespace {

constexpr int kJoints = 7;

// |value - reference| in units of the reference's last place.
double UlpsApart(double value, double reference) {
    const double magnitude = std::fabs(reference);
    const double ulp = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
    return std::fabs(value - reference) / ulp;
}

// Angles where a reduction or a quadrant choice goes wrong first: multiples of
// pi/2 and the octant boundaries between them, near zero and far out, the
// largest angle reduced here and the first ones the C library answers, and
// random angles at every scale.
std::vector<double> Angles() {
    std::vector<double> angles = {0.0, -0.0, 1e-300, -4.9e-324, 1e-8, 0.5, -0.5};
    for (int k = -40; k <= 40; ++k) {
        for (double offset : {-M_PI / 4, 0.0, M_PI / 4}) {
            const double x = k * M_PI / 2 + offset;
            angles.insert(angles.end(), {x, std::nextafter(x, -1e9), std::nextafter(x, 1e9)});
        }
    }
    for (double far : {1.0e5, std::nextafter(1.0e5, 2e5), 1.0e6, 7.0e9, 1.0e300}) {
        angles.insert(angles.end(), {far, -far});
    }
    arm_descriptions::Random random(5);
    for (double scale : {1.0, 4.0, 40.0, 1e3, 1e5}) {
        const std::vector<double> drawn = random.Vector(700, -scale, scale);
        angles.insert(angles.end(), drawn.begin(), drawn.end());
    }
    while (angles.size() % kJoints != 0) angles.push_back(1.0);
    return angles;
}

TEST(JointSinCos, AgreesWithTheCLibraryInEverySlot) {
    const std::vector<double> angles = Angles();
    // The angles go in seven at a time, each group also rotated by one joint,
    // so a value written to another joint's slot shows.
    for (std::size_t first = 0; first < angles.size(); first += kJoints) {
        for (int rotation = 0; rotation < 2; ++rotation) {
            double q[kJoints], s[kJoints], c[kJoints];
            for (int j = 0; j < kJoints; ++j) q[j] = angles[first + (j + rotation) % kJoints];
            regressor_detail::joint_sin_cos(q, s, c, kJoints);
            for (int j = 0; j < kJoints; ++j) {
                EXPECT_LE(UlpsApart(s[j], std::sin(q[j])), 2.0)
                    << "sin(" << q[j] << ") = " << s[j] << ", the C library's " << std::sin(q[j]);
                EXPECT_LE(UlpsApart(c[j], std::cos(q[j])), 2.0)
                    << "cos(" << q[j] << ") = " << c[j] << ", the C library's " << std::cos(q[j]);
            }
        }
    }
}

TEST(JointSinCos, AnglesThatAreNoNumbersGiveNaNInTheirOwnSlotOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double q[kJoints] = {0.3, nan, -2.0, inf, 4.0, -inf, 1e300};
    double s[kJoints], c[kJoints];
    regressor_detail::joint_sin_cos(q, s, c, kJoints);
    for (int j = 0; j < kJoints; ++j) {
        if (std::isfinite(q[j])) {
            EXPECT_LE(UlpsApart(s[j], std::sin(q[j])), 2.0) << "joint " << j;
            EXPECT_LE(UlpsApart(c[j], std::cos(q[j])), 2.0) << "joint " << j;
        } else {
            EXPECT_TRUE(std::isnan(s[j])) << "joint " << j;
            EXPECT_TRUE(std::isnan(c[j])) << "joint " << j;
        }
    }
}

}  // namespace
