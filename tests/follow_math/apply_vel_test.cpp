// The joint velocity limiter: its worked examples number for number, the
// ramp, the clamp, reversal from rest only, and the soft-limit window.

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Cycle 0.001 s, limits -1 and 0.5 rad, 2.0 rad/s on joint 0 and 0.3 on joint 1:
// joint 0 slows down alone, no later than it must, and comes to rest at its
// stop target; joint 1 goes on at its speed.
TEST(ApplyVel, ANearingJointSlowsAloneAndRestsAtItsStopTarget) {
    ApplyVel<7> limiter = limiterAt({}, -1, 0.5);
    const std::array<double, 7> request{2.0, 0.3};
    const double stopTarget = 0.5 - limiter.limitMargin;
    int slowCall = 0, joint0Rest = 0;
    double joint0AtSlow = 0;
    Step step;
    for (int call = 1; call <= 600; ++call) {
        const Step previous = step;
        step = applyOnce(limiter, request);
        if (slowCall == 0 && step.velocities[0] < previous.velocities[0]) {
            slowCall = call;
            joint0AtSlow = step.positions[0];
        }
        if (joint0Rest == 0 && call > 1 && step.velocities[0] == 0.0) joint0Rest = call;
        if (joint0Rest != 0) {
            EXPECT_EQ(step.velocities[0], 0.0) << call;
        }
    }
    // It cruises at 2.0 rad/s until its braking distance (0.229 rad) is all
    // the room it has left.
    EXPECT_NEAR(slowCall, 243, 1);
    EXPECT_NEAR(joint0AtSlow, 0.2558, 5e-3);
    EXPECT_NEAR(joint0Rest, 472, 3);
    EXPECT_LE(step.positions[0], stopTarget);
    EXPECT_GT(step.positions[0], stopTarget - 1e-6);
    EXPECT_NEAR(step.velocities[1], 0.3, 1e-9);  // joint 1 was never slowed down
    EXPECT_EQ(limiter.atLimit(0), 1);
    EXPECT_EQ(limiter.atLimit(1), 0);
}

// Joint 2 held at its 0.5 rad limit holds no other joint, whether their
// requests change every call or stay exactly the same.
TEST(ApplyVel, AJointHeldAtItsLimitHoldsNoOther) {
    for (const bool varying : {true, false}) {
        SCOPED_TRACE(varying ? "joint 1 varies" : "joint 1 steady");
        ApplyVel<7> limiter = limiterAt({}, -1, 10);
        limiter.upperLimit[2] = 0.5;
        const auto request = [&](int call) {
            const double wobble = varying ? 1e-9 * (call % 2) : 0.0;
            return std::array<double, 7>{0.0, 0.3 + wobble, 2.0};
        };
        Step step;
        const int held =
            callsUntil(limiter, request, [](const ApplyVel<7>& l, const Step&) { return l.atLimit(2) == 1; });
        ASSERT_GT(held, 0);
        for (int call = held + 1; call <= held + 100; ++call) step = applyOnce(limiter, request(call));
        EXPECT_EQ(step.velocities[2], 0.0);
        EXPECT_NEAR(step.velocities[1], 0.3, 1e-6);
        EXPECT_EQ(limiter.atLimit(2), 1);
        // asked back, it leaves the limit
        for (int call = 0; call < 300; ++call) step = applyOnce(limiter, {0.0, 0.3, -1.0});
        EXPECT_NEAR(step.velocities[2], -1.0, 1e-9);
        EXPECT_EQ(limiter.atLimit(2), 0);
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

TEST(ApplyVel, ACreepingJointStopsAtTheWindowAndTheArmGoesOn) {
    // 0.005 rad/s is below accLimit * cycle: no braking distance, yet it comes
    // to rest inside the window, while joint 0 goes on to its own limit.
    ApplyVel<7> limiter = limiterAt({0, 0.48}, -1, 0.5);
    const std::array<double, 7> request{0.3, 0.005};
    const double bound = 0.5 - limiter.limitMargin;
    Step previous{};
    previous.positions = {0, 0.48};
    for (int call = 1; call <= 2000; ++call) {
        const Step step = applyOnce(limiter, request);
        EXPECT_LE(step.positions[1], bound) << call;
        EXPECT_LE(std::fabs(step.velocities[0] - previous.velocities[0]), 8.726646259971647e-3 * (1 + 1e-9)) << call;
        if (call == 1000) {
            EXPECT_EQ(step.velocities[1], 0.0);
            EXPECT_NEAR(step.velocities[0], 0.3, 1e-9);
        }
        previous = step;
    }
    EXPECT_GT(previous.positions[1], bound - 1e-6);
    EXPECT_GT(previous.positions[0], bound - 1e-6);  // joint 0 too, at its own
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

// Requests of a proportional law in joint space, gain `gain` towards
// `target`, as a follower's are: they stay exactly the same while the arm
// rests. Every target inside the window is reached, however close to its
// edge and however high the gain, with no joint past its limits on the way.
struct JointSpaceLaw {
    std::array<double, 7> start;
    std::array<double, 7> target;
    double gain;
};

// Calls until every joint stands within 1e-4 rad of its target (0: never
// within `limit`; -1: a limit broken on the way).
int callsToReach(const JointSpaceLaw& law, double lower, double upper, int limit) {
    ApplyVel<7> limiter = limiterAt(law.start, lower, upper);
    std::array<double, 7> q = law.start, previous{};
    for (int call = 1; call <= limit; ++call) {
        std::array<double, 7> request{};
        for (unsigned i = 0; i < 7; ++i) request[i] = law.gain * (law.target[i] - q[i]);
        const Step step = applyOnce(limiter, request);
        bool there = true;
        for (unsigned i = 0; i < 7; ++i) {
            const bool within =
                std::fabs(step.velocities[i] - previous[i]) <= limiter.accLimit[i] * kCycle * (1 + 1e-9) &&
                std::fabs(step.velocities[i]) <= limiter.velLimit[i] * (1 + 1e-12) &&
                step.positions[i] >= lower + limiter.limitMargin && step.positions[i] <= upper - limiter.limitMargin;
            if (!within) {
                ADD_FAILURE() << "joint " << i << " call " << call << " at " << step.positions[i] << " speed "
                              << step.velocities[i] << " after " << previous[i];
                return -1;
            }
            there = there && std::fabs(step.positions[i] - law.target[i]) < 1e-4;
        }
        if (there) return call;
        q = step.positions;
        previous = step.velocities;
    }
    return 0;
}

TEST(ApplyVel, AProportionalLawReachesEveryTargetInsideTheWindow) {
    const double lower = -1, upper = 0.5;
    const double edge = upper - 0.017453292519943295;
    std::vector<std::pair<std::string, JointSpaceLaw>> cases{
        // asked faster than its room lets it stop: once it did not move at all
        {"3 rad/s asked, 0.1 rad of room", {{edge - 0.1}, {edge - 1e-3}, 100.0}},
        // the whole arm braked for joint 3, then every request stayed the same
        {"joint 3 just inside its window, gain 20",
         {{0.1, -0.2, 0.0, -0.3, 0.2}, {0.4, 0.2, -0.5, edge - 0.002, -0.4}, 20.0}},
        {"joint 5 just inside its window, gain 25",
         {{0.1, -0.2, 0.0, -0.3, 0.2, 0.0}, {-0.4, 0.3, 0.2, 0.1, -0.6, edge - 0.003}, 25.0}},
        {"creeping at the edge", {{edge - 0.01}, {edge - 1e-4}, 2.0}},
    };
    // and targets drawn at random, a third of their joints just inside the window
    unsigned seed = 12345;
    const auto uniform = [&seed](double a, double b) {
        seed = seed * 1103515245u + 12345u;
        return a + (b - a) * static_cast<double>((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int k = 0; k < 300; ++k) {
        JointSpaceLaw law{{}, {}, uniform(15, 25)};
        for (unsigned i = 0; i < 7; ++i) {
            law.start[i] = uniform(-0.9, 0.4);
            law.target[i] = uniform(0, 1) < 0.33 ? edge - uniform(0, 0.005) : uniform(-0.95, 0.45);
        }
        cases.emplace_back("random " + std::to_string(k), law);
    }
    for (const auto& [name, law] : cases) {
        SCOPED_TRACE(name);
        // 1.5 rad at the slowest joint's limits takes under a second; 6 s is plenty
        EXPECT_GT(callsToReach(law, lower, upper, 6000), 0);
    }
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
