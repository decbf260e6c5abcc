// Our SE(3) exponential and logarithm against Eigen's general matrix
// exponential and logarithm of the 4x4 twist matrix [[omega]x v; 0 0], over
// rotation angles from none through the expansions' threshold to nearly a
// half turn.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <unsupported/Eigen/MatrixFunctions>

#include "follow_position/se3.h"

namespace qorvex::testing {
namespace {

using internal::se3::Pose;
using internal::se3::Rigid;
using internal::se3::Twist;

// A twist holds the linear part in entries 0 to 2 and the rotation in 3 to 5. The bottom row stays
// zero, which gives the exponential the bottom row 0 0 0 1 of a rigid transform.
Eigen::Matrix4d twistMatrix(const Twist& xi) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    m.topLeftCorner<3, 3>() = internal::se3::skew(xi.tail<3>());
    m.topRightCorner<3, 1>() = xi.head<3>();
    return m;
}

// Undoes twistMatrix: the rotation is read from the three entries where the skew matrix holds x, y
// and z with a plus sign.
Twist twistOf(const Eigen::Matrix4d& m) {
    Twist xi;
    xi << m(0, 3), m(1, 3), m(2, 3), m(2, 1), m(0, 2), m(1, 0);
    return xi;
}

struct TwistCase {
    const char* name;
    double angle;  // rad, about the axis below
    // Need not be of unit length; twistOf normalises it.
    Eigen::Vector3d axis;
    Eigen::Vector3d v;
    double tolerance;  // of the oracle comparison
};

// Near a half turn Eigen's matrix logarithm loses digits, hence the looser bound.
const TwistCase kCases[] = {
    {"None", 0.0, {0, 0, 1}, {0.1, -0.2, 0.3}, 1e-12},
    {"BelowThreshold", 1e-11, {1, 2, 3}, {0.4, 0.1, -0.2}, 1e-12},
    {"AtThreshold", 1e-10, {0, 1, 0}, {0.4, 0.1, -0.2}, 1e-12},
    {"JustAbove", 3e-10, {1, 0, 1}, {-0.3, 0.2, 0.1}, 1e-12},
    {"Small", 1e-5, {3, -1, 2}, {0.05, 0.5, -0.1}, 1e-11},
    {"Moderate", 0.7, {1, 1, 0}, {0.2, -0.1, 0.6}, 1e-11},
    {"Large", 2.5, {-1, 2, 0.5}, {1.0, 0.3, -0.4}, 1e-10},
    {"NearHalfTurn", EIGEN_PI - 1e-6, {0, 0, 1}, {0.3, 0.2, 0.1}, 1e-6},
    {"NearHalfTurnSkew", EIGEN_PI - 1e-4, {1, -1, 1}, {-0.2, 0.5, 0.3}, 1e-7},
};

// The rotation part is the unit axis times the angle: "Moderate" gives 0.7 / sqrt(2), about 0.495,
// in x and y. Every angle in the table is below pi, so the logarithm can return this very twist.
Twist twistOf(const TwistCase& c) {
    Twist xi;
    xi.head<3>() = c.v;
    xi.tail<3>() = c.axis.normalized() * c.angle;
    return xi;
}

class Se3Oracle : public ::testing::TestWithParam<TwistCase> {};

TEST_P(Se3Oracle, ExpMatchesMatrixExponential) {
    const Twist xi = twistOf(GetParam());
    const Eigen::Matrix4d expected = twistMatrix(xi).exp();
    const Eigen::Matrix4d ours = Rigid::exp(xi).toPose().matrix();
    EXPECT_LT((ours - expected).cwiseAbs().maxCoeff(), 1e-12) << "\n" << ours << "\n" << expected;
}

TEST_P(Se3Oracle, LogMatchesMatrixLogarithm) {
    const TwistCase& c = GetParam();
    const Twist xi = twistOf(c);
    const Eigen::Matrix4d matrix = twistMatrix(xi).exp();
    // The pose comes from Eigen's exponential, not from Rigid::exp, so an error in our exponential
    // cannot cancel one in our logarithm.
    const Pose pose(matrix);
    const Twist ours = Rigid::fromPose(pose).log();
    const Twist expected = twistOf(Eigen::Matrix4d(pose.matrix().log()));
    EXPECT_LT((ours - expected).cwiseAbs().maxCoeff(), c.tolerance) << ours.transpose() << "\n" << expected.transpose();
    // and the round trip recovers the twist itself
    EXPECT_LT((ours - xi).cwiseAbs().maxCoeff(), c.tolerance) << ours.transpose() << "\n" << xi.transpose();
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Angles, Se3Oracle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// std::remainder brings the angle into [-pi, pi]: pi + 0.1 becomes 0.1 - pi, 2 pi - 0.3 becomes
// -0.3, and -pi - 0.2 becomes pi - 0.2, a turn the other way.
TEST(Se3, LogTakesTheShorterWayPastAHalfTurn) {
    for (double angle : {EIGEN_PI + 0.1, 2 * EIGEN_PI - 0.3, -EIGEN_PI - 0.2}) {
        Pose pose = Pose::Identity();
        pose.linear() = Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitY()).toRotationMatrix();
        const Twist xi = Rigid::fromPose(pose).log();
        const double wrapped = std::remainder(angle, 2 * EIGEN_PI);
        EXPECT_NEAR(xi(4), wrapped, 1e-12) << angle;
        EXPECT_LE(xi.tail<3>().norm(), EIGEN_PI + 1e-12);
    }
}

// q and -q are the same rotation. At 1.2 rad w is cos(0.6), about 0.83; with the sign flipped, a
// logarithm that ignored it would find the long way round, 2 pi - 1.2, about the opposite axis.
TEST(Se3, LogOfEitherQuaternionSignIsTheSame) {
    Rigid r;
    r.rotation = Eigen::Quaterniond(Eigen::AngleAxisd(1.2, Eigen::Vector3d(1, 2, 2).normalized()));
    r.translation = {0.3, -0.1, 0.2};
    Rigid flipped = r;
    flipped.rotation.coeffs() = -r.rotation.coeffs();
    EXPECT_LT((r.log() - flipped.log()).cwiseAbs().maxCoeff(), 1e-14);
}

// Compared as matrices, since a product quaternion may come out with either sign.
TEST(Se3, ProductAndInverseMatchTheTransforms) {
    const Pose a = Rigid::exp((Twist() << 0.1, 0.2, -0.3, 0.4, -0.5, 0.6).finished()).toPose();
    const Pose b = Rigid::exp((Twist() << -0.7, 0.1, 0.2, -1.1, 0.2, 0.9).finished()).toPose();
    const Pose product = (Rigid::fromPose(a) * Rigid::fromPose(b)).toPose();
    EXPECT_LT((product.matrix() - (a * b).matrix()).cwiseAbs().maxCoeff(), 1e-14);
    const Pose inverse = Rigid::fromPose(a).inverse().toPose();
    EXPECT_LT((inverse.matrix() - a.inverse().matrix()).cwiseAbs().maxCoeff(), 1e-14);
}

}  // namespace
}  // namespace qorvex::testing
