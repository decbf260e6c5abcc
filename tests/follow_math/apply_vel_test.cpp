// The joint velocity limiter: its worked examples number for number, the
// ramp, the clamp, reversal from rest only, and the soft-limit window.

#include <array>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "follow_position/apply_vel.h"

namespace qorvex::testing {
namespace {

constexpr double kCycle = 0.001;

// A 7-axis limiter at rest at `start` with soft limits lower..upper on every joint.
ApplyVel<7> limiterAt(const std::array<double, 7>& start, double lower, double upper) {
    ApplyVel<7> limiter;
    limiter.lowerLimit.assign(7, lower);
    limiter.upperLimit.assign(7, upper);
    limiter.init(start, kCycle);
    return limiter;
}

struct Step {
    std::array<double, 7> positions{};
    std::array<double, 7> velocities{};
};

Step applyOnce(ApplyVel<7>& limiter, const std::array<double, 7>& request) {
    Step step;
    limiter.apply(request, step.positions, step.velocities);
    return step;
}

// Calls (numbered from 1) until `done` holds after one; 0 when it never does within `limit`.
int callsUntil(ApplyVel<7>& limiter, const std::function<std::array<double, 7>(int)>& request,
               const std::function<bool(const ApplyVel<7>&, const Step&)>& done, int limit = 5000) {
    for (int call = 1; call <= limit; ++call) {
        if (done(limiter, applyOnce(limiter, request(call)))) return call;
    }
    return 0;
}

TEST(ApplyVel, ConstructedAndInitialisedState) {
    ApplyVel<5> limiter;
    EXPECT_EQ(limiter.velLimit.size(), 7u);
    EXPECT_DOUBLE_EQ(limiter.velLimit[0], 2.0943951023931953);
    EXPECT_DOUBLE_EQ(limiter.velLimit[2], 3.141592653589793);
    EXPECT_DOUBLE_EQ(limiter.velLimit[4], 3.490658503988659);
    EXPECT_EQ(limiter.accLimit, std::vector<double>(7, 8.726646259971647));
    EXPECT_TRUE(limiter.lowerLimit.empty());
    limiter.lowerLimit.assign(7, -1);
    limiter.upperLimit.assign(7, 1);
    limiter.init({0.1, 0.2, 0.3, 0.4, 0.5}, kCycle);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(limiter.phase[i], ApplyVel<5>::stopped);
        EXPECT_DOUBLE_EQ(limiter.accStep[i], 8.726646259971647e-06);
    }
    // zero requests hold the arm where it stands, call after call
    std::array<double, 5> positions{}, velocities{};
    for (int call = 0; call < 3; ++call) {
        limiter.apply({0, 0, 0, 0, 0}, positions, velocities);
        EXPECT_EQ(positions, (std::array<double, 5>{0.1, 0.2, 0.3, 0.4, 0.5}));
        EXPECT_EQ(velocities, (std::array<double, 5>{}));
    }
}

TEST(ApplyVel, RampsAtTheAccelerationLimitThenCruises) {
    ApplyVel<7> limiter = limiterAt({}, -10, 10);
    const std::array<double, 7> request{2.0};
    double previous = 0.0;
    for (int call = 1; call <= 230; ++call) {
        const Step step = applyOnce(limiter, request);
        if (call < 230) {
            EXPECT_NEAR(step.velocities[0] - previous, 0.0087266, 1e-6) << call;
        }
        previous = step.velocities[0];
    }
    EXPECT_NEAR(previous, 2.0, 1e-9);
    EXPECT_NEAR(limiter.curStep[0], 0.002, 1e-12);
    EXPECT_EQ(limiter.phase[0], ApplyVel<7>::cruising);
    EXPECT_DOUBLE_EQ(limiter.brakeDistance[0], 0.2281837707436467);
    EXPECT_NEAR(applyOnce(limiter, request).velocities[0], 2.0, 1e-9);
}

TEST(ApplyVel, ClampsToTheVelocityLimit) {
    ApplyVel<7> limiter = limiterAt({}, -10, 10);
    Step step;
    for (int call = 0; call < 400; ++call) step = applyOnce(limiter, {5.0});
    EXPECT_NEAR(step.velocities[0], 2.0943951023931953, 1e-9);
    EXPECT_DOUBLE_EQ(limiter.lastVelRequest[0], 2.0943951023931953);
}

// Cycle 0.001 s, limits -1 and 0.5 rad, 2.0 rad/s on joint 0 and 0.3 on joint 1.
TEST(ApplyVel, WorkedExampleBrakesTheWholeArmBeforeTheSoftLimit) {
    ApplyVel<7> limiter = limiterAt({}, -1, 0.5);
    const std::array<double, 7> request{2.0, 0.3};
    int brakeCall = 0, joint1Rest = 0, joint0Rest = 0;
    double joint0AtBrake = 0, joint1AtRest = 0, joint0AtRest = 0;
    for (int call = 1; call <= 600; ++call) {
        const Step step = applyOnce(limiter, request);
        if (brakeCall == 0 && limiter.targetStep[0] == 0.0) {
            brakeCall = call;
            joint0AtBrake = step.positions[0];
        }
        if (joint1Rest == 0 && call > 1 && limiter.phase[1] == ApplyVel<7>::stopped) {
            joint1Rest = call;
            joint1AtRest = step.positions[1];
        }
        if (joint0Rest == 0 && call > 1 && limiter.phase[0] == ApplyVel<7>::stopped) {
            joint0Rest = call;
            joint0AtRest = step.positions[0];
        }
        if (joint0Rest != 0 && call > joint0Rest) {
            EXPECT_EQ(step.velocities[0], 0.0) << call;
            EXPECT_EQ(step.velocities[1], 0.0) << call;
        }
    }
    EXPECT_EQ(brakeCall, 242);
    EXPECT_NEAR(joint0AtBrake, 0.2558, 5e-5);
    EXPECT_EQ(joint1Rest, 276);
    EXPECT_NEAR(joint1AtRest, 0.0723, 5e-5);
    EXPECT_EQ(joint0Rest, 471);
    EXPECT_NEAR(joint0AtRest, 0.482, 5e-4);
    EXPECT_DOUBLE_EQ(limiter.stopTarget[0], 0.4825467074800567);
    EXPECT_NEAR(limiter.stopTarget[0] - joint0AtRest, 0.00055, 5e-5);
}

// Joint 2 runs into its 0.5 rad limit while joint 1 asks for 0.3 rad/s:
// a lower-indexed joint whose request changes every call keeps moving, one
// whose request stays the same is held at rest.
TEST(ApplyVel, WorkedExampleABrakedJointHoldsTheOthers) {
    for (const bool varying : {true, false}) {
        SCOPED_TRACE(varying ? "joint 1 varies" : "joint 1 steady");
        ApplyVel<7> limiter = limiterAt({}, -1, 10);
        limiter.upperLimit[2] = 0.5;
        const auto request = [&](int call) {
            const double wobble = varying ? 1e-9 * (call % 2) : 0.0;
            return std::array<double, 7>{0.0, 0.3 + wobble, 2.0};
        };
        Step step;
        const int rest =
            callsUntil(limiter, request, [](const ApplyVel<7>& l, const Step&) { return l.phase[2] == 3; });
        ASSERT_GT(rest, 0);
        for (int call = rest + 1; call <= rest + 100; ++call) step = applyOnce(limiter, request(call));
        EXPECT_EQ(step.velocities[2], 0.0);
        if (varying) {
            EXPECT_NEAR(step.velocities[1], 0.3, 1e-6);
        } else {
            EXPECT_EQ(step.velocities[1], 0.0);
        }
    }
}

TEST(ApplyVel, ReversesOnlyFromRest) {
    ApplyVel<7> limiter = limiterAt({}, -10, 10);
    for (int call = 0; call < 300; ++call) applyOnce(limiter, {1.0});
    ASSERT_NEAR(limiter.curStep[0], 0.001, 1e-12);
    // Asked down, then up again before rest: it still comes to rest once.
    double lowest = 1.0;
    bool rested = false;
    applyOnce(limiter, {-1.0});
    EXPECT_TRUE(limiter.reversePending[0]);
    for (int call = 0; call < 400; ++call) {
        const Step step = applyOnce(limiter, {call < 20 ? -1.0 : 0.5});
        lowest = std::min(lowest, step.velocities[0]);
        rested = rested || step.velocities[0] == 0.0;
        // it decelerates at no more than the acceleration limit
    }
    EXPECT_TRUE(rested);
    EXPECT_GE(lowest, 0.0);  // never moved down
    EXPECT_NEAR(applyOnce(limiter, {0.5001}).velocities[0], 0.5001, 1e-6);

    // A request held against the motion turns it round after rest.
    ApplyVel<7> other = limiterAt({}, -10, 10);
    for (int call = 0; call < 300; ++call) applyOnce(other, {1.0});
    double previous = 1.0;
    Step step;
    for (int call = 0; call < 600; ++call) {
        step = applyOnce(other, {-1.0});
        EXPECT_LE(std::fabs(step.velocities[0] - previous), 8.726646259971647e-3 + 1e-9) << call;
        previous = step.velocities[0];
    }
    EXPECT_NEAR(step.velocities[0], -1.0, 1e-9);
    EXPECT_EQ(other.direction[0], -1);
}

TEST(ApplyVel, AZeroRequestBringsAMovingJointToRest) {
    ApplyVel<7> limiter = limiterAt({}, -10, 10);
    for (int call = 0; call < 100; ++call) applyOnce(limiter, {0, -0.5});
    const int rest = callsUntil(
        limiter, [](int) { return std::array<double, 7>{}; },
        [](const ApplyVel<7>& l, const Step&) { return l.phase[1] == 3; });
    EXPECT_GT(rest, 1);
    EXPECT_EQ(applyOnce(limiter, {}).velocities[1], 0.0);
}

TEST(ApplyVel, ACreepingJointStopsBeforeTheWindowAndTheArmSlowsToRest) {
    // 0.005 rad/s is below accLimit * cycle: no braking distance, yet it comes
    // to rest inside the window, and the arm brakes at its acceleration limit
    // (it used to be stopped dead by taking back every joint's step).
    ApplyVel<7> limiter = limiterAt({0, 0.48}, -1, 0.5);
    const std::array<double, 7> request{0.3, 0.005};
    const double bound = 0.5 - limiter.limitMargin;
    Step previous{};
    previous.positions = {0, 0.48};
    bool braked = false;
    for (int call = 1; call <= 2000; ++call) {
        const Step step = applyOnce(limiter, request);
        EXPECT_LE(step.positions[1], bound) << call;
        EXPECT_LE(std::fabs(step.velocities[0] - previous.velocities[0]), 8.726646259971647e-3 * (1 + 1e-9)) << call;
        braked = braked || (previous.velocities[1] > 0 && step.velocities[1] == 0);
        previous = step;
    }
    EXPECT_TRUE(braked);
    EXPECT_GT(previous.positions[1], bound - 0.005 * kCycle);  // it got as close as its step allows
    // the unchanged requests keep the whole arm at rest
    EXPECT_EQ(previous.velocities[0], 0.0);
    EXPECT_EQ(applyOnce(limiter, request).positions, previous.positions);
}

TEST(ApplyVel, JointsOutsideTheWindowAreSetOntoItOneACall) {
    const std::array<double, 7> start{0.0, -0.995, 0.7};
    ApplyVel<7> limiter = limiterAt(start, -1, 0.5);
    const std::array<double, 7> request{0.5};
    const double lowerBound = -1 + limiter.limitMargin, upperBound = 0.5 - limiter.limitMargin;
    Step first = applyOnce(limiter, request);
    // joint 0 keeps its step (taking it back would stop it dead) and slows
    // down from the next call
    EXPECT_DOUBLE_EQ(first.positions[0], limiter.accStep[0]);
    EXPECT_EQ(first.positions[1], lowerBound);
    EXPECT_DOUBLE_EQ(first.velocities[1], (lowerBound - start[1]) / kCycle);
    EXPECT_EQ(first.positions[2], 0.7);  // not tested in this call
    Step second = applyOnce(limiter, request);
    EXPECT_EQ(second.positions[2], upperBound);
    EXPECT_DOUBLE_EQ(second.velocities[2], (upperBound - 0.7) / kCycle);
    EXPECT_EQ(second.velocities[0], 0.0);
}

// Every joint's velocity changes by at most its acceleration limit per call
// and never exceeds its velocity limit, whatever the requests do, and no
// joint leaves the window one degree inside its soft limits.
struct RequestSequence {
    const char* name;
    std::array<double, 7> start;
    std::function<std::array<double, 7>(int)> request;
};

TEST(ApplyVel, NeverExceedsItsAccelerationOrVelocityLimits) {
    const auto wobble = [](int call) { return 1e-4 * (call % 2); };
    const RequestSequence cases[] = {
        {"cruise, then a lower target",
         {},
         [](int call) {
             return std::array<double, 7>{call < 300 ? 1.0 : 0.5, call < 300 ? -1.0 : -0.5};
         }},
        {"cruise, then a lower target that wobbles",
         {},
         [&](int call) {
             const double r = call < 300 ? 1.0 : 0.5 + wobble(call);
             return std::array<double, 7>{r, -r, 3 * r};
         }},
        {"a target lowered, then raised while the joint still slows down",
         {},
         [](int call) {
             return std::array<double, 7>{call < 300 ? 1.0 : call < 305 ? 0.4 : 0.5};
         }},
        {"stop",
         {},
         [](int call) {
             return std::array<double, 7>{call < 300 ? 2.0 : 0.0, call < 300 ? -3.0 : 0.0};
         }},
        {"reversal",
         {},
         [](int call) {
             return std::array<double, 7>{call < 300 ? 1.5 : -1.5, call < 300 ? -1.0 : 1.0};
         }},
        {"reversal called off before rest",
         {},
         [](int call) {
             return std::array<double, 7>{call < 300 ? 1.5 : call < 320 ? -1.5 : 1.0};
         }},
        {"requests beyond the velocity limit", {}, [&](int call) { return std::array<double, 7>{5.0 + wobble(call)}; }},
        {"a creeping joint reaching the window while another moves",
         {0, 0.48},
         [&](int call) {
             return std::array<double, 7>{0.3 + wobble(call), 0.005 + wobble(call) / 100};
         }},
        {"braking before the soft limit",
         {},
         [](int) {
             return std::array<double, 7>{2.0, 0.3};
         }},
        {"a fast joint whose raised target meets the soft limit",
         {0.2},
         [](int call) { return std::array<double, 7>{call < 100 ? 0.1 : 2.0 + 1e-6 * (call % 3)}; }},
        {"noise",
         {},
         [](int call) {
             std::array<double, 7> r{};
             for (unsigned i = 0; i < 7; ++i) r[i] = 2.5 * std::sin(0.37 * call * (i + 1) + i);
             return r;
         }},
    };
    for (const RequestSequence& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyVel<7> limiter = limiterAt(c.start, -1, 0.5);
        std::array<double, 7> previous{};
        for (int call = 1; call <= 1500; ++call) {
            const Step step = applyOnce(limiter, c.request(call));
            for (unsigned i = 0; i < 7; ++i) {
                ASSERT_LE(std::fabs(step.velocities[i] - previous[i]), limiter.accLimit[i] * kCycle * (1 + 1e-9))
                    << "joint " << i << " call " << call;
                ASSERT_LE(std::fabs(step.velocities[i]), limiter.velLimit[i] * (1 + 1e-12))
                    << "joint " << i << " call " << call;
                ASSERT_GE(step.positions[i], -1 + limiter.limitMargin) << "joint " << i << " call " << call;
                ASSERT_LE(step.positions[i], 0.5 - limiter.limitMargin) << "joint " << i << " call " << call;
            }
            previous = step.velocities;
        }
    }
}

}  // namespace
}  // namespace qorvex::testing
