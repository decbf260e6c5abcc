// The ready-made joint move against the simulated controller: the commands it
// streams, the stop that follows, and the callback it takes away on every way
// out.

#include <cmath>
#include <exception>
#include <string>
#include <thread>

#include "loopback_source.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

// This motion's commands among those the controller received: they start at id 2.
std::vector<tandu::sim::RtCommandPacket> ownCommands(const std::vector<tandu::sim::RtCommandPacket>& received) {
    // Skips packets left over from an earlier motion that arrived late. When no packet has id 2
    // the result is empty, so callers assert on emptiness before they index or call back().
    auto first = received.begin();
    while (first != received.end() && first->id != 2) ++first;
    return {first, received.end()};
}

template <class Robot>
class RtJointMoveTest : public RtFixture<Robot> {
protected:
    // Comes from CobotOf, so one suite runs with 5, 6 and 7 axes.
    static constexpr unsigned short kAxes = Robot::kAxes;
    using Position = std::array<double, kAxes>;

    // The filter is set last because rt_ exists only once start() has attached a robot.
    void SetUp() override {
        RtFixture<Robot>::SetUp();
        this->start(modelOf(kAxes));
        ASSERT_TRUE(this->rt_->setFilterLimit(true, 1000));  // unfiltered: the packets show the commands
    }

    // The same angles as startJoints, where a fresh simulated arm stands, so the move needs no
    // standAt first.
    static Position startPosition() {
        Position p{};
        for (std::size_t i = 0; i < kAxes; ++i) p[i] = 0.1 * static_cast<double>(i + 1);
        return p;
    }
    // Joint 3 stands; the others move both ways.
    static Position targetPosition() {
        // Seven entries serve the largest arm; a smaller one uses the first kAxes. With 5 axes the
        // last joint goes from 0.5 to 0.6.
        const std::array<double, 7> distance{0.4, -0.3, 0, 0.2, 0.1, -0.05, 0.25};
        Position p = startPosition();
        for (std::size_t i = 0; i < kAxes; ++i) p[i] += distance[i];
        return p;
    }
    // The profile takes seven joints. Those the robot lacks are 0 in both start and target, so
    // they get no distance to travel.
    static std::array<double, 7> padded(const Position& p) {
        std::array<double, 7> out{};
        std::copy(p.begin(), p.end(), out.begin());
        return out;
    }
};

TYPED_TEST_SUITE(RtJointMoveTest, AxisCounts);

TYPED_TEST(RtJointMoveTest, CommandsFollowTheProfileToTheTargetThenTheMotionStops) {
    constexpr std::size_t n = TestFixture::kAxes;
    const auto start = TestFixture::startPosition();
    const auto target = TestFixture::targetPosition();
    const double speed = 2;
    this->sim_->clearRequests();
    const auto packets = ownCommands(this->commandsOf([&] { this->rt_->MoveJ(speed, start, target); }));

    // The expected path comes from a second generator, given the same speed, start and target. It
    // must be synchronized with the start before its time or values are read.
    JointMotionGenerator profile(speed, TestFixture::padded(target));
    profile.calculateSynchronizedValues(TestFixture::padded(start));
    ASSERT_FALSE(packets.empty());
    // One command is sent per millisecond, so a profile of 0.5 s gives about 500 packets; the
    // tolerance allows one more or less at the end.
    EXPECT_NEAR(static_cast<double>(packets.size()), profile.getTime() / 0.001, 1.0);
    double t = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& values = packets[k].values;
        ASSERT_EQ(packets[k].type, tandu::sim::RtCommandPacket::Type::joint);
        ASSERT_EQ(values.size(), 7u);
        // Consecutive ids show that no packet was lost, repeated or reordered, which the
        // comparison by index below relies on.
        EXPECT_EQ(packets[k].id, k + 2);
        // Advanced before the evaluation: the first packet already holds the profile at 1 ms, not
        // the start position.
        t += 0.001;
        std::array<double, 7> delta{};
        profile.calculateDesiredValues(t, delta);
        for (std::size_t j = 0; j < 7; ++j) {
            const double expected = j < n ? start[j] + delta[j] : 0.0;  // a robot's missing joints stay 0
            EXPECT_NEAR(values[j], expected, 1e-12) << j;
            if (k == 0 || j >= n) continue;
            const double step = values[j] - packets[k - 1].values[j];
            const double way = target[j] - start[j];
            // The sign turns a backward way into a positive product: joint 2 goes from 0.2 to
            // -0.1, so its steps must be negative or zero. The standing joint has way 0 and passes
            // with steps of 0.
            EXPECT_GE(step * (way < 0 ? -1 : 1), 0) << j;  // never back
        }
    }
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(packets.back().values[j], target[j], 1e-5) << j;
    const auto stops = this->onRt("stop_move");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_GT(stops.front().arrival, packets.back().arrival);
    EXPECT_FALSE(this->rtValues().moving);
}

// Has no SetUp of its own, so its test must call start() before it uses sim_ or rt_.
class RtIndustrialMoveTest : public RtFixture<StandardRobot> {};

class RtMoveExitTest : public RtFixture<VelmoRobot> {
protected:
    using Position = std::array<double, 6>;
    // Leaves the filter at its default, which the blending test below depends on. standAt changes
    // the running simulator's state, so it has to follow start().
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
        // The moves below start at 0 on every joint.
        standAt(std::vector<double>(6, 0.0));
    }
    // After the move, its callback must be gone: a new loop needs a new one.
    void expectNoCallbackLeft() {
        // A loop needs a started motion as well as a callback. Starting one here leaves the
        // missing callback as the reason for the refusal.
        if (!core().motionStarted_) rt_->startMove(RtControllerMode::jointPosition);
        try {
            rt_->startLoop(false);
            ADD_FAILURE() << "a loop started with the move's callback";
            rt_->stopLoop();
        } catch (const RealtimeStateException& e) {
            // The whole text is compared, so a state exception raised for another reason does not
            // pass.
            EXPECT_STREQ(e.what(), RealtimeStateException(internal::getExceptionStr(31)).what());
        }
        // Leaves no motion started, since the next case's MoveJ would be refused on one.
        rt_->stopMove();
    }
};

// Every other move test sends unfiltered commands: with the default filter
// each command is the profile's value blended with the last command sent.
TEST_F(RtMoveExitTest, DefaultFilterBlendsEachCommandWithTheLastAndReachesTheTarget) {
    const Position target{0.2, -0.1, 0.05};
    const auto packets = ownCommands(commandsOf([&] { rt_->MoveJ(2, Position{}, target); }));
    ASSERT_GT(packets.size(), 10u);
    std::array<double, 7> goal{};
    std::copy(target.begin(), target.end(), goal.begin());
    JointMotionGenerator profile(2, goal);
    profile.calculateSynchronizedValues(std::array<double, 7>{});
    // From 0.001 / (0.001 + 1 / (2 * pi * 100)), that is 0.001 / 0.0025915.
    const double a = 0.3858695450950375;  // the gain at 100 Hz and 1 ms
    std::array<double, 7> delta{};
    for (std::size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        profile.calculateDesiredValues(0.001 * static_cast<double>(k + 1), delta);
        for (std::size_t j = 0; j < 6; ++j) {
            // The first command has no predecessor and goes out unblended. Each later one takes
            // about 0.386 of the profile and 0.614 of the previous packet as received, so rounding
            // errors do not add up over the path. The start is 0, so delta alone is the profile's
            // position.
            const double expected = k == 0 ? delta[j] : a * delta[j] + (1 - a) * packets[k - 1].values[j];
            ASSERT_NEAR(packets[k].values[j], expected, 1e-12) << j;
        }
    }
    // Wider than the unfiltered test's 1e-5 because the filter trails the profile: even with the
    // profile at rest, each command leaves about 61 % of the remaining gap.
    for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(packets.back().values[j], target[j], 1e-4) << j;
    EXPECT_EQ(onRt("stop_move").size(), 1u);
}

TEST_F(RtMoveExitTest, StartEqualToTargetSendsNothingAndStops) {
    const Position at{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    Position within = at;
    within[2] += 1e-6;  // at the standstill threshold: standing as well
    rt_->MoveJ(1, at, within);
    EXPECT_TRUE(udp().values().commands.empty());
    // Checked before expectNoCallbackLeft, which starts and stops a motion of its own.
    EXPECT_EQ(onRt("stop_move").size(), 1u);
    EXPECT_FALSE(rtValues().moving);
    expectNoCallbackLeft();
}

TEST_F(RtMoveExitTest, CallbackIsRemovedOnEveryWayOut) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    enum class End { byItself, controllerFault, stopFromAnotherThread };
    struct Case {
        const char* name;
        End end;
    };
    for (const Case c :
         {Case{"normal end", End::byItself}, Case{"fault reported by the controller", End::controllerFault},
          Case{"loop stopped from another thread", End::stopFromAnotherThread}}) {
        SCOPED_TRACE(c.name);
        const bool stopped = c.end != End::byItself;
        const double speed = stopped ? kMoveOutlastingTheTest : 4;
        // Needed in every pass, as the normal end leaves the arm away from 0.
        standAt(std::vector<double>(6, 0.0));  // where the move starts
        // Written by the mover thread and read only after join(). An exception leaving the thread
        // function would end the whole program.
        std::exception_ptr failure;
        // Set up before the thread starts, because the counters and the probe may change only
        // while no loop runs.
        countLoops();
        std::thread mover([&] {
            try {
                rt_->MoveJ(speed, Position{}, Position{0.2});
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (stopped) {
            // While this move's own loop runs (the simulator may still be
            // taking in the previous case's commands).
            EXPECT_TRUE(waitUntil([] { return loopCounts.cycles.load() >= 20; }, kStallDeadline));
            if (c.end == End::controllerFault) {
                std::string fault(20, '\0');
                fault[1] = 1;
                EXPECT_TRUE(udp().sendErrorDatagram(fault));
            } else {
                rt_->stopLoop();
            }
        }
        mover.join();
        stopCounting();
        // A move ended before its target says so.
        if (c.end == End::byItself) {
            EXPECT_FALSE(failure);
        } else {
            EXPECT_TRUE(failure);
            // EXPECT_TRUE lets the test go on, and rethrowing a null exception_ptr is undefined.
            if (failure) {
                EXPECT_THROW(std::rethrow_exception(failure), RealtimeMotionException);
            }
        }
        expectNoCallbackLeft();
    }
}

TEST_F(RtMoveExitTest, MoveOnAStartedMotionRaisesWithoutStartingALoop) {
    rt_->startMove(RtControllerMode::jointPosition);
    try {
        rt_->MoveJ(1, Position{}, Position{0.2});
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeStateException& e) {
        EXPECT_STREQ(e.what(), RealtimeStateException(internal::getExceptionStr(18)).what());
    }
    EXPECT_FALSE(core().loop_.held());
    EXPECT_TRUE(udp().values().commands.empty());
    // The refused MoveJ did not start this motion, so the test ends it itself.
    rt_->stopMove();
}

// The industrial controller offers the same moves through its own start of
// motion.
TEST_F(RtIndustrialMoveTest, IndustrialControllerMovesJointsAndLines) {
    start("StandardRobot");
    // The moves start at joint zeros and at an arbitrary pose, not where the arm stands. The
    // script goes to sim_, so it follows start().
    recordCommandsOnly();
    ASSERT_TRUE(rt_->setFilterLimit(true, 1000));

    const std::array<double, 6> target{0.05, -0.02};
    const auto joints = commandsOf([&] { rt_->MoveJ(4, {}, target); });
    ASSERT_FALSE(joints.empty());
    for (std::size_t j = 0; j < 7; ++j) EXPECT_NEAR(joints.back().values[j], j < 6 ? target[j] : 0, 1e-5) << j;

    CartesianPosition from({0.4, 0, 0.3}, {0, 0, 0});
    // A row-major 4x4 pose without rotation: elements 3, 7 and 11 are x, y and z, here 0.4, 0 and
    // 0.3.
    from.pos = {1, 0, 0, 0.4, 0, 1, 0, 0, 0, 0, 1, 0.3, 0, 0, 0, 1};
    CartesianPosition to = from;
    // Moves 2 mm along x, so the last command must carry 0.402 in element 3.
    to.pos[3] += 0.002;
    const auto lines = commandsOf([&] { rt_->MoveL(1, from, to); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().type, tandu::sim::RtCommandPacket::Type::cartesian);
    EXPECT_NEAR(lines.back().values[3], 0.402, 1e-5);
    // One stop for each of the two moves.
    EXPECT_EQ(rtValues().stops, 2);
}

}  // namespace
}  // namespace qorvex::testing
