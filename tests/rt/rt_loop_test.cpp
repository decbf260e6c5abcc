// The control loop: pacing, the end of a motion, failures, and the loop's
// life across starts and the robot's destruction.

#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>

#include "loopback_source.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

class RtLoopTest : public RtFixture<VelmoRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
    }
    static JointPosition hold() { return JointPosition(startJoints(6)); }
    bool loopEnded() { return core().loop_.ended(); }
};

TEST_F(RtLoopTest, StatePacedLoopSendsOneCommandPerStatePacket) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    rt_->startReceiveRobotState({"q_m"});
    // A wait per cycle that only a stall outlasts: every cycle is ended by a
    // packet, never by the time-out.
    core().receiveTimeoutMs_ = std::chrono::milliseconds(kStallDeadline).count();
    std::vector<std::uint64_t> seen;
    seen.reserve(10000);
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(
        [&] {
            std::uint64_t ts = 0;
            rt_->getStateData("ts", ts);
            seen.push_back(ts);
            return hold();
        },
        0, true);
    countLoops();
    rt_->startLoop(false);
    // A few hundred milliseconds' worth of packets; only a stall takes the deadlines.
    ASSERT_TRUE(udp().waitForCommands(100, kStallDeadline));
    rt_->stopLoop();
    stopCounting();
    // One command per cycle, but for the last one when the stop came while
    // its callback ran: a stopped loop sends nothing more.
    const std::size_t handed = loopCounts.handed;
    EXPECT_LE(handed, seen.size());
    EXPECT_GE(handed + 1, seen.size());
    ASSERT_TRUE(udp().waitForCommands(handed, kStallDeadline));
    EXPECT_EQ(udp().values().commands.size(), handed);
    rt_->stopMove();
    rt_->stopReceiveRobotState();
    // Each cycle decoded a newer packet than the one before: none twice. A
    // cycle that came late on a busy machine skips the packets queued behind
    // the newest (the late-callback test below checks that).
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_GT(seen[i], seen[i - 1]) << i;
}

TEST_F(RtLoopTest, PacingByStateDataNeedsTheStateStream) {
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(hold, 0, true);
    EXPECT_THROW(rt_->startLoop(false), RealtimeStateException);
}

TEST_F(RtLoopTest, LoopNeedsAStartedMotionAndACallback) {
    EXPECT_THROW(rt_->startLoop(false), RealtimeStateException);  // no motion
    rt_->startMove(RtControllerMode::jointPosition);
    EXPECT_THROW(rt_->startLoop(false), RealtimeStateException);  // no callback
    EXPECT_NO_THROW(rt_->stopLoop());                             // never started: nothing to report
}

TEST_F(RtLoopTest, FinishedCommandStopsTheMotionAfterItsSettlingTime) {
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>([] {
        JointPosition last = hold();
        last.setFinished();
        return last;
    });
    const auto started = std::chrono::steady_clock::now();
    rt_->startLoop(false);
    ASSERT_TRUE(sim_->waitForRequestCount("stop_move", 1, kStallDeadline));
    const auto stop = sim_->requests("stop_move").front();
    EXPECT_GE(stop.arrival - started, 400ms);
    EXPECT_TRUE(waitUntil([&] { return loopEnded(); }));
    EXPECT_TRUE(udp().values().commands.empty());
    EXPECT_FALSE(rtValues().moving);
    EXPECT_NO_THROW(rt_->stopLoop());
}

TEST_F(RtLoopTest, EndedLoopIsJoinedByTheNextStartWhichRunsANewLoop) {
    int calls = 0;
    auto finishing = [&] {
        JointPosition command = hold();
        if (++calls == 3) command.setFinished();
        return command;
    };
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(finishing);
    countLoops();
    rt_->startLoop(false);
    ASSERT_TRUE(waitUntil([&] { return loopEnded(); }));
    // The finished command is not sent.
    EXPECT_EQ(loopCounts.handed.load(), 2u);
    ASSERT_TRUE(udp().waitForCommands(2, kStallDeadline));
    stopCounting();

    calls = 0;
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->startLoop(false);  // without stopLoop in between
    ASSERT_TRUE(udp().waitForCommands(4, kStallDeadline));
    ASSERT_TRUE(waitUntil([&] { return loopEnded(); }));
    EXPECT_EQ(udp().values().commands[2].id, 2u);  // a new motion numbers from 2 again
    rt_->stopLoop();
}

struct FailureCase {
    const char* name;
    bool blocking;
    bool byStopMove;  // after the loop ended, stopMove rather than stopLoop
};

TEST_F(RtLoopTest, CallbackFailureReachesTheCallerAfterTheMotionStopped) {
    for (const FailureCase c : {FailureCase{"stopLoop", false, false}, FailureCase{"blocking startLoop", true, false},
                                FailureCase{"stopMove", false, true}}) {
        SCOPED_TRACE(c.name);
        sim_->clearRequests();
        int calls = 0;
        rt_->startMove(RtControllerMode::jointPosition);
        rt_->setControlLoop<JointPosition>([&] {
            if (++calls == 3) throw std::runtime_error("callback gave up");
            return hold();
        });
        try {
            rt_->startLoop(c.blocking);
            if (!c.blocking) {
                ASSERT_TRUE(waitUntil([&] { return loopEnded(); }));
                if (c.byStopMove) {
                    rt_->stopMove();
                } else {
                    rt_->stopLoop();
                }
            }
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "callback gave up");
            EXPECT_EQ(onRt("stop_move").size(), 1u);
            EXPECT_FALSE(rtValues().moving);
        }
        EXPECT_EQ(calls, 3);
    }
}

TEST_F(RtLoopTest, FailureOfAnEndedLoopIsRaisedByTheNextStart) {
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>([]() -> JointPosition { throw 42; });  // not even a std::exception
    rt_->startLoop(false);
    ASSERT_TRUE(waitUntil([&] { return loopEnded(); }));
    EXPECT_THROW(rt_->startLoop(false), int);
    EXPECT_FALSE(rtValues().moving);
}

TEST_F(RtLoopTest, StopMoveWhileTheLoopRunsEndsTheLoopFirst) {
    std::atomic<int> calls{0};
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>([&] {
        ++calls;
        return hold();
    });
    rt_->startLoop(false);
    ASSERT_TRUE(udp().waitForCommands(3, kStallDeadline));
    rt_->stopMove();
    EXPECT_TRUE(loopEnded());
    const int after = calls;
    EXPECT_TRUE(sim_->waitForRequestCount("stop_move", 1, kStallDeadline));
    EXPECT_EQ(calls, after);
}

TEST_F(RtLoopTest, PriorityOutsideTheRangeInstallsNothing) {
    for (int priority : {91, -1}) {
        EXPECT_THROW(rt_->setControlLoop<JointPosition>(hold, priority), ArgumentException) << priority;
    }
    rt_->startMove(RtControllerMode::jointPosition);
    EXPECT_THROW(rt_->startLoop(false), RealtimeStateException);  // still no callback
}

TEST_F(RtLoopTest, CallbackCannotBeReplacedWhileTheLoopRuns) {
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(hold);
    rt_->startLoop(false);
    try {
        rt_->setControlLoop<JointPosition>(hold);
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeStateException& e) {
        // Not the start of motion's "multiple motions": the loop is what runs.
        EXPECT_STREQ(e.what(), RealtimeStateException(internal::getExceptionStr(34)).what());
    }
    rt_->startLoop(false);  // a second start while running does nothing
    rt_->stopLoop();
    rt_->stopMove();
}

TEST_F(RtLoopTest, RobotDestroyedWhileTheLoopRuns) {
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(hold);
    rt_->startLoop(false);
    ASSERT_TRUE(udp().waitForCommands(3, kStallDeadline));
    robot_.reset();  // must neither hang nor crash
    EXPECT_TRUE(loopEnded());
    EXPECT_THROW(rt_->startMove(RtControllerMode::jointPosition), RealtimeStateException);
    EXPECT_NO_THROW(rt_->stopLoop());
}

// A receive on a closed socket returns at once: taken for a time-out, the
// loop would run back to back, and a callback that advances its own time per
// call would run its trajectory many times too fast.
TEST_F(RtLoopTest, ClosedStateSocketEndsAPacedLoopWithNothingMoreSent) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    rt_->startReceiveRobotState({"q_m"});
    constexpr int kClosingCycle = 10;
    std::atomic<int> callbacks{0};
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(
        [&] {
            if (++callbacks == kClosingCycle) rt_->stopReceiveRobotState();
            return hold();
        },
        0, true);
    std::exception_ptr failure;
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        try {
            rt_->startLoop(true);
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
    });
    const bool endedByItself = waitUntil([&] { return ended.load(); }, kStallDeadline);
    EXPECT_TRUE(endedByItself);
    if (!endedByItself) {
        EXPECT_NO_THROW(rt_->stopLoop());
    }
    runner.join();
    EXPECT_TRUE(failure);
    if (failure) {
        EXPECT_THROW(std::rethrow_exception(failure), RealtimeStateException);
    }
    EXPECT_EQ(callbacks.load(), kClosingCycle);
    // The loop had ended before its failure stopped the motion: whatever it
    // sent was sent before "stop_move".
    ASSERT_TRUE(sim_->waitForRequestCount("stop_move", 1, kStallDeadline));
    EXPECT_TRUE(udp().waitForCommands(kClosingCycle, kStallDeadline));
    EXPECT_EQ(udp().values().commands.size(), static_cast<std::size_t>(kClosingCycle));
}

// A callback late by a few cycles finds the newest state packet, not the
// ones that queued up meanwhile, and the loop does not make up the lost
// cycles with a burst of commands. The late callbacks last as long as the
// controller takes to publish 20 packets, counted by the controller itself:
// a sleep would let a starved publisher send fewer.
TEST_F(RtLoopTest, LateCallbackGetsTheNewestStateAndNeverBursts) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    rt_->startReceiveRobotState({"q_m"});
    // Every cycle is ended by a packet: only a stall outlasts the wait.
    core().receiveTimeoutMs_ = std::chrono::milliseconds(kStallDeadline).count();
    constexpr std::size_t kCycles = 400;
    constexpr std::uint64_t kPacketsLate = 20;
    const std::set<std::size_t> lateCycles{100, 101, 102, 250};
    std::vector<std::uint64_t> seen;
    seen.reserve(kCycles + 100);
    std::atomic<std::size_t> cycles{0};
    std::atomic<bool> publisherStalled{false};
    rt_->startMove(RtControllerMode::jointPosition);
    rt_->setControlLoop<JointPosition>(
        [&] {
            std::uint64_t ts = 0;
            rt_->getStateData("ts", ts);
            if (seen.size() < seen.capacity()) seen.push_back(ts);
            if (lateCycles.count(seen.size()) != 0) {
                // The fault under test, not synchronisation. The packet this
                // cycle answers may be sent and not yet counted: one more.
                const std::uint64_t sent = udp().read([](const tandu::sim::UdpValues& v) { return v.packetsSent; });
                if (!udp().waitForPackets(sent + kPacketsLate + 1, kStallDeadline)) publisherStalled = true;
            }
            ++cycles;
            return hold();
        },
        0, true);
    rt_->startLoop(false);
    EXPECT_TRUE(waitUntil([&] { return cycles.load() >= kCycles; }, kStallDeadline));
    rt_->stopLoop();
    rt_->stopMove();
    rt_->stopReceiveRobotState();
    ASSERT_FALSE(publisherStalled);

    for (std::size_t late : lateCycles) {
        SCOPED_TRACE(late);
        ASSERT_GT(seen.size(), late);
        // Cycle `late` (1-based) was late; the next one must see the packets
        // published meanwhile, of which the newest. A loop that drained the
        // queued packets would see the one after, then the one after that:
        // a burst of commands answering old states.
        EXPECT_GE(seen[late] - seen[late - 1], kPacketsLate);
    }
    // Each cycle answered a newer packet than the last: at most one command
    // per state packet, so no cycles made up for the late ones.
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_GT(seen[i], seen[i - 1]) << i;
}

}  // namespace
}  // namespace qorvex::testing
