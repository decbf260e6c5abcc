// The joint generator's profiles: the phase times, peak velocities and
// displacements of each case, with the velocity read off the displacements
// (a central difference), never off the generator's own fields.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex::testing {
namespace {

using Joints = std::array<double, 7>;

// One moving joint's phases: signed cruise velocity, end of the ramp up, start
// of the ramp down, and the displacements there.
struct Phases {
    std::size_t joint;  // 0-based
    double velocity;
    double t1;
    double t2;
    double atT1;
    double atT2;
};

struct JointCase {
    const char* name;
    double factor;
    bool setMax;  // velocities 2, accelerations and decelerations 5, before scaling
    Joints start;
    Joints goal;
    double tf;
    std::vector<Phases> phases;
};

const std::vector<JointCase>& jointCases() {
    static const std::vector<JointCase> all{
        {"one joint, 1 rad", 1, false, {}, {1}, 1.6, {{0, 1, 0.6, 1.0, 0.3, 0.7}}},
        {"too short to reach the limit",
         1,
         false,
         {},
         {0.3},
         0.848528,
         {{0, 0.707107, 0.424264, 0.424264, 0.15, 0.15}}},
        {"joint 5 synchronised to joint 1",
         1,
         false,
         {},
         {1, 0, 0, 0, 0.5},
         1.6,
         {{0, 1, 0.6, 1.0, 0.3, 0.7}, {4, 0.361499, 0.216899, 1.383101, 0.039204, 0.460796}}},
        {"speed factor 0.5", 0.5, false, {}, {1}, 2.6, {{0, 0.5, 0.6, 2.0, 0.15, 0.85}}},
        {"negative distance mirrors", 1, false, {0.5}, {-0.5}, 1.6, {{0, -1, 0.6, 1.0, -0.3, -0.7}}},
        {"wrist joints allow 1.25 f", 1, false, {}, {0, 0, 0, 0, 1}, 1.55, {{4, 1.25, 0.75, 0.8, 0.46875, 0.53125}}},
        {"7th joint of a 7-axis arm",
         1,
         false,
         {0, 0, 0, 0, 0, 0, 0.2},
         {0, 0, 0, 0, 0, 0, 1.2},
         1.55,
         {{6, 1.25, 0.75, 0.8, 0.46875, 0.53125}}},
        {"setMax scaled by the factor",
         0.5,
         true,
         {},
         {1, 0, 0, 0, 1},
         1.6,
         {{0, 1, 0.6, 1.0, 0.3, 0.7}, {4, 1, 0.6, 1.0, 0.3, 0.7}}},
        // Both comparisons agree: a joint exactly at the threshold stands and
        // cannot end the move of the others at once.
        {"a joint at the standstill threshold stands",
         1,
         false,
         {},
         {1e-6, 1},
         1.6,
         {{1, 1, 0.6, 1.0, 0.3, 0.7}, {0, 0, 0, 0, 0, 0}}},
        {"nothing moves", 1, false, {0.1, 0.2}, {0.1, 0.2 + 5e-7}, 0, {}},
    };
    return all;
}

constexpr double kJointTol = 2e-6;

double displacement(const JointMotionGenerator& g, double t, std::size_t joint) {
    Joints delta{};
    g.calculateDesiredValues(t, delta);
    return delta[joint];
}

double velocity(const JointMotionGenerator& g, double t, std::size_t joint) {
    const double h = 1e-6;
    return (displacement(g, t + h, joint) - displacement(g, t - h, joint)) / (2 * h);
}

TEST(JointMotionGeneratorTest, ProfilesOfTheCases) {
    for (const JointCase& c : jointCases()) {
        SCOPED_TRACE(c.name);
        JointMotionGenerator g(c.factor, c.goal);
        if (c.setMax) g.setMax({2, 2, 2, 2, 2, 2, 2}, {5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5});
        EXPECT_EQ(g.getTime(), 0.0);
        g.calculateSynchronizedValues(c.start);
        EXPECT_NEAR(g.getTime(), c.tf, kJointTol);

        for (const Phases& p : c.phases) {
            SCOPED_TRACE(p.joint);
            EXPECT_NEAR(displacement(g, p.t1, p.joint), p.atT1, kJointTol);
            EXPECT_NEAR(displacement(g, p.t2, p.joint), p.atT2, kJointTol);
            EXPECT_NEAR(velocity(g, (p.t1 + p.t2) / 2, p.joint), p.velocity, 1e-5);
            EXPECT_NEAR(velocity(g, p.t1, p.joint), p.velocity, 1e-5);  // the ramp up ends at the cruise velocity
            EXPECT_NEAR(velocity(g, p.t2, p.joint), p.velocity, 1e-5);
        }
        // Standing still at both ends, every joint's distance at the end.
        for (std::size_t j = 0; j < 7; ++j) {
            EXPECT_NEAR(velocity(g, 1e-6, j), 0, 1e-5) << j;
            if (c.tf > 0) {
                EXPECT_NEAR(velocity(g, c.tf - 1e-6, j), 0, 1e-4) << j;
            }
        }
        Joints delta{};
        const bool moving = c.tf > 0;
        EXPECT_EQ(g.calculateDesiredValues(0.001, delta), !moving);
        if (moving) {
            EXPECT_FALSE(g.calculateDesiredValues(c.tf - 0.001, delta));
        }
        // After the end every joint is written, whatever the array held.
        delta.fill(99);
        EXPECT_TRUE(g.calculateDesiredValues(c.tf + 0.5, delta));
        for (std::size_t j = 0; j < 7; ++j) {
            const double distance = c.goal[j] - c.start[j];
            EXPECT_EQ(delta[j], std::abs(distance) <= 1e-6 ? 0.0 : distance) << j;
        }
    }
}

TEST(JointMotionGeneratorTest, DisplacementRisesSmoothlyAndNeverOvershoots) {
    JointMotionGenerator g(1, {1, -0.4, 0, 0, 0.5, 0, 0.2});
    g.calculateSynchronizedValues({});
    Joints previous{};
    for (double t = 0.001; t < g.getTime(); t += 0.001) {
        Joints delta{};
        g.calculateDesiredValues(t, delta);
        for (std::size_t j : {0u, 4u, 6u}) EXPECT_GE(delta[j], previous[j]) << j << " at " << t;
        EXPECT_LE(delta[1], previous[1]) << t;
        EXPECT_GE(delta[1], -0.4 - 1e-12);
        EXPECT_LE(delta[0], 1 + 1e-12);
        previous = delta;
    }
}

TEST(JointMotionGeneratorTest, FactorsMaximaAndValuesThatDefineNoProfileAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double factor : {0.0, -0.5, nan, inf}) {
        EXPECT_THROW(JointMotionGenerator(factor, Joints{1}), ArgumentException) << factor;
    }
    EXPECT_THROW(JointMotionGenerator(1, Joints{0, nan}), ArgumentException);
    JointMotionGenerator g(0.5, Joints{1});
    const Joints ok{1, 1, 1, 1, 1, 1, 1};
    for (double bad : {0.0, -1.0, nan, inf}) {
        Joints wrong = ok;
        wrong[3] = bad;
        EXPECT_THROW(g.setMax(wrong, ok, ok), ArgumentException) << bad;
        EXPECT_THROW(g.setMax(ok, wrong, ok), ArgumentException) << bad;
        EXPECT_THROW(g.setMax(ok, ok, wrong), ArgumentException) << bad;
    }
    EXPECT_THROW(g.calculateSynchronizedValues({inf}), ArgumentException);
    // The refused maxima changed nothing: the defaults of factor 0.5 hold.
    g.calculateSynchronizedValues({});
    EXPECT_NEAR(g.getTime(), 2.6, 1e-9);
}

}  // namespace
}  // namespace qorvex::testing
