// The Cartesian generator's profiles, the same way as the joint generator's:
// phase times and displacements per case, velocities by central difference.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex::testing {
namespace {

// Plans one-dimensional moves and checks them from outside, through the total time and the
// displacement at chosen instants. A row goes through construction, optional new maxima, planning
// from the start value and then evaluation, in that order, since the maxima and the start shape
// the plan being evaluated. Displacements count from the start, so a backward move gives negative
// ones, and evaluation returns true once the motion is over.
struct Case {
    const char* name;
    double factor;
    bool setMax;  // 2, 5, 5 before scaling
    double start;
    double goal;
    double tf;        // 0: no motion
    double velocity;  // signed cruise velocity
    double t1;
    double t2;
    double atT1;
    double atT2;
};

const std::vector<Case>& cases() {
    // Moving rows satisfy tf = distance / |velocity| + t1, as both ramps take equally long: at
    // factor 0.5, 1 / 0.5 + 0.6 = 2.6. A move too short for the limit has no cruise, so t1 equals
    // t2 and velocity is the peak, 2 * 0.15 / 0.424264 = 0.707107.
    static const std::vector<Case> all{
        {"1 m", 1, false, 0, 1, 1.6, 1, 0.6, 1.0, 0.3, 0.7},
        {"too short to reach the limit", 1, false, 0, 0.3, 0.848528, 0.707107, 0.424264, 0.424264, 0.15, 0.15},
        {"speed factor 0.5", 0.5, false, 0, 1, 2.6, 0.5, 0.6, 2.0, 0.15, 0.85},
        {"2 mm", 1, false, 0, 0.002, 0.069282, 0.057735, 0.034641, 0.034641, 0.001, 0.001},
        {"backwards mirrors", 1, false, 1, 0, 1.6, -1, 0.6, 1.0, -0.3, -0.7},
        {"setMax scaled by the factor", 0.5, true, 0, 1, 1.6, 1, 0.6, 1.0, 0.3, 0.7},
        {"goal equals start", 1, false, 0.4, 0.4, 0, 0, 0, 0, 0, 0},
        {"closer than the threshold", 1, false, 0, 5e-7, 0, 0, 0, 0, 0, 0},
        // One threshold for planning and evaluating: exactly 1e-6 is no
        // motion in both, so the evaluation does not jump to the goal.
        {"exactly at the threshold", 1, false, 0, 1e-6, 0, 0, 0, 0, 0, 0},
    };
    return all;
}

// Leaves room for the table's rounding to six decimals.
constexpr double kTol = 2e-6;

double displacement(const CartMotionGenerator& g, double t) {
    double s = 0;
    g.calculateDesiredValues(t, &s);
    return s;
}

double velocity(const CartMotionGenerator& g, double t) {
    const double h = 1e-6;
    return (displacement(g, t + h) - displacement(g, t - h)) / (2 * h);
}

TEST(CartMotionGeneratorTest, ProfilesOfTheCases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        CartMotionGenerator g(c.factor, c.goal);
        if (c.setMax) g.setMax(2, 5, 5);
        g.calculateSynchronizedValues(c.start);
        EXPECT_NEAR(g.getTime(), c.tf, kTol);
        double s = 99;
        if (c.tf == 0) {
            for (double t : {0.0, 0.001, 1.0}) {
                EXPECT_TRUE(g.calculateDesiredValues(t, &s));
                EXPECT_EQ(s, 0.0);
            }
            continue;
        }
        EXPECT_NEAR(displacement(g, c.t1), c.atT1, kTol);
        EXPECT_NEAR(displacement(g, c.t2), c.atT2, kTol);
        EXPECT_NEAR(velocity(g, (c.t1 + c.t2) / 2), c.velocity, 1e-5);
        EXPECT_NEAR(velocity(g, c.t1), c.velocity, 1e-5);
        EXPECT_NEAR(velocity(g, c.t2), c.velocity, 1e-5);
        // The central difference samples 0 and 2e-6 here, so no negative time is evaluated.
        EXPECT_NEAR(velocity(g, 1e-6), 0, 1e-5);
        EXPECT_NEAR(velocity(g, c.tf - 1e-6), 0, 1e-4);
        EXPECT_FALSE(g.calculateDesiredValues(c.tf - 1e-4, &s));
        // Asks at getTime() because the rounded c.tf may lie just before the real end; there the
        // displacement is exactly goal minus start.
        EXPECT_TRUE(g.calculateDesiredValues(g.getTime(), &s));
        EXPECT_EQ(s, c.goal - c.start);
    }
}

TEST(CartMotionGeneratorTest, PlanWithoutMotionKeepsTheEarlierTimes) {
    CartMotionGenerator g(1, 1);
    g.calculateSynchronizedValues(0);
    // Afterwards getTime() still reports the first plan's 1.6 s, yet evaluation at 0.5 s is
    // already finished with 0, so getTime() alone does not tell whether anything moves.
    g.calculateSynchronizedValues(1);  // at the goal: nothing to do
    EXPECT_NEAR(g.getTime(), 1.6, 1e-12);
    double s = 99;
    EXPECT_TRUE(g.calculateDesiredValues(0.5, &s));
    EXPECT_EQ(s, 0.0);
}

TEST(CartMotionGeneratorTest, FactorsMaximaAndValuesThatDefineNoProfileAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double factor : {0.0, -0.5, nan, inf}) EXPECT_THROW(CartMotionGenerator(factor, 1), ArgumentException);
    EXPECT_THROW(CartMotionGenerator(1, nan), ArgumentException);
    CartMotionGenerator g(0.5, 1);
    for (double bad : {0.0, -1.0, nan, inf}) {
        EXPECT_THROW(g.setMax(bad, 1, 1), ArgumentException) << bad;
        EXPECT_THROW(g.setMax(1, bad, 1), ArgumentException) << bad;
        EXPECT_THROW(g.setMax(1, 1, bad), ArgumentException) << bad;
    }
    EXPECT_THROW(g.calculateSynchronizedValues(-inf), ArgumentException);
    // Planning after the refusals still takes 1 / 0.5 + 0.6 = 2.6 s, so no rejected maximum was
    // kept.
    g.calculateSynchronizedValues(0);
    EXPECT_NEAR(g.getTime(), 2.6, 1e-9);
}

}  // namespace
}  // namespace qorvex::testing
