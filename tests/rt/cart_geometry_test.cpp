// The rotation angle against Eigen's angle-axis conversion, and the circle
// centre of point sets on known circles, with the point sets that define none.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "realtime/cart_geometry.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

// Compares two geometry functions with independently known answers: getRotAngle with the angle and
// axis Eigen extracts from the same matrix, and getCentre with circles whose centre is fixed
// beforehand. Both hand a vector back through a reference argument, so where it matters whether
// that vector was written, it is preset to a recognisable value. Point sets without a circle must
// raise an exception and leave it alone.
constexpr double kCartPi = 3.141592653589793;

TEST(RotationAngleTest, AngleAndAxisAgreeWithAngleAxis) {
    struct Case {
        const char* name;
        double angle;
        Eigen::Vector3d axis;
        bool axisChecked;  // the axis of a half turn that rounding keeps off the half-turn branch is noise
    };
    const std::vector<Case> cases{
        {"0.5 rad about y", 0.5, Eigen::Vector3d::UnitY(), true},
        {"1 rad about (1,1,1)", 1.0, Eigen::Vector3d(1, 1, 1).normalized(), true},
        {"small turn", 1e-4, Eigen::Vector3d(0.2, -0.5, 0.8).normalized(), true},
        {"nearly a half turn", kCartPi - 1e-3, Eigen::Vector3d(-0.3, 0.1, 0.9).normalized(), true},
        {"half turn about x", kCartPi, Eigen::Vector3d::UnitX(), true},
        {"half turn about (1,1,0)", kCartPi, Eigen::Vector3d(1, 1, 0).normalized(), true},
        {"half turn about (1,-2,3)", kCartPi, Eigen::Vector3d(1, -2, 3).normalized(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Matrix3d r = Eigen::AngleAxisd(c.angle, c.axis).toRotationMatrix();
        // The oracle reads the rounded matrix, not c.angle and c.axis, so both conversions start
        // from identical input.
        const Eigen::AngleAxisd oracle(r);
        Eigen::Vector3d axis;
        const double angle = getRotAngle(r, axis, 1e-10);
        EXPECT_NEAR(angle, oracle.angle(), 1e-9);
        if (!c.axisChecked) continue;
        // A half turn has no preferred direction of its axis.
        const double sign = c.angle == kCartPi && axis.dot(oracle.axis()) < 0 ? -1 : 1;
        // The sign flips only for the table's exact kCartPi, where an axis and its opposite give
        // the same rotation; at kCartPi - 1e-3 an opposite axis still fails.
        EXPECT_LT((sign * axis - oracle.axis()).norm(), 1e-7) << axis.transpose();
    }
    // Without a turn the axis is undefined: the angle must be exactly 0 and (9, 9, 9) replaced by
    // the z axis.
    Eigen::Vector3d axis(9, 9, 9);
    EXPECT_EQ(getRotAngle(Eigen::Matrix3d::Identity(), axis, 1e-10), 0.0);
    EXPECT_EQ(axis, Eigen::Vector3d::UnitZ());
}

TEST(CircleCentreTest, CentreOfThreePointsOnAKnownCircle) {
    struct Case {
        const char* name;
        Eigen::Vector3d start, target, aux, centre;
    };
    // A tilted circle: centre c, radius 0.2, in the plane spanned by u and v.
    const Eigen::Vector3d c(0.1, -0.3, 0.5);
    const Eigen::Vector3d u = Eigen::Vector3d(1, 2, 0).normalized();
    // The cross product makes v a unit vector perpendicular to u, so on(a) lies 0.2 from c for
    // every a.
    const Eigen::Vector3d v = u.cross(Eigen::Vector3d(0.3, 0.1, 1)).normalized();
    const auto on = [&](double a) -> Eigen::Vector3d { return c + 0.2 * (std::cos(a) * u + std::sin(a) * v); };
    // The first two cases exchange target and aux on one circle, so the centre must not depend on
    // their order. The last spans only 2 mm of arc (0.2 * 0.01), with the centre 0.2 away.
    const std::vector<Case> cases{
        {"half circle", {0.5, 0, 0.3}, {0.3, 0, 0.3}, {0.4, 0.1, 0.3}, {0.4, 0, 0.3}},
        {"quarter to the target", {0.5, 0, 0.3}, {0.4, 0.1, 0.3}, {0.3, 0, 0.3}, {0.4, 0, 0.3}},
        {"tilted circle", on(0.3), on(2.0), on(-1.1), c},
        {"points close together", on(0.0), on(0.01), on(0.005), c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Eigen::Vector3d centre;
        getCentre(k.start, k.target, k.aux, centre);
        EXPECT_LT((centre - k.centre).norm(), 1e-9) << centre.transpose();
    }
}

TEST(CircleCentreTest, PointSetsWithoutACircleRaiseTheirTextsAndWriteNothing) {
    struct Case {
        const char* name;
        Eigen::Vector3d start, target, aux;
        std::string text;
    };
    const Eigen::Vector3d a(0.5, 0, 0.3);
    const Eigen::Vector3d b(0.3, 0, 0.3);
    const Eigen::Vector3d off(0.4, 0.1, 0.3);
    // In the last case aux lies 2e-8 off the line, about 4e-6 rad seen from start (2e-8 / 0.005),
    // which gets text 29, not the straight-line text 28.
    const std::vector<Case> cases{
        {"start on target", a, a, off, internal::getExceptionStr(27) + " start&target"},
        {"start on aux", a, b, a, internal::getExceptionStr(27) + " start&aux"},
        {"target on aux", a, b, b, internal::getExceptionStr(27) + " target&aux"},
        {"all three alike: the first pair is named", a, a, a, internal::getExceptionStr(27) + " start&target"},
        {"on one line", a, b, {0.4, 0, 0.3}, internal::getExceptionStr(28)},
        {"an angle too small", {0, 0, 0}, {0.01, 0, 0}, {0.005, 2e-8, 0}, internal::getExceptionStr(29)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Eigen::Vector3d centre(7, 7, 7);
        try {
            getCentre(k.start, k.target, k.aux, centre);
            ADD_FAILURE() << "no exception";
        } catch (const RealtimeParameterException& e) {
            // The expected text passes through the same constructor, so anything what() adds is on
            // both sides.
            EXPECT_STREQ(e.what(), RealtimeParameterException(k.text).what());
        }
        EXPECT_EQ(centre, Eigen::Vector3d(7, 7, 7));
    }
}

}  // namespace
}  // namespace qorvex::testing
