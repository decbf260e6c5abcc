// The loop's life under every way it can be cut short while it runs: the
// robot going away or disconnecting, stopMove or stopLoop, asked from
// another thread or from the loop thread itself, during a ready-made move, a
// blocking loop or a background loop. Each case is repeated; each must end
// within a deadline, raise what it should, stop the motion on the controller
// exactly once, and leave the controller ready for the next move.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_source.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace rt_lifecycle_test {

enum class Action { destroyRobot, disconnect, stopMove, stopLoop };
enum class Run { blockingMove, blockingLoop, backgroundLoop };
enum class From { otherThread, loopThread };

struct Case {
    Action action;
    Run run;
    From from;
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Action action : {Action::destroyRobot, Action::disconnect, Action::stopMove, Action::stopLoop}) {
        for (Run run : {Run::blockingMove, Run::blockingLoop, Run::backgroundLoop}) {
            for (From from : {From::otherThread, From::loopThread}) cases.push_back({action, run, from});
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const actions[] = {"DestroyRobot", "Disconnect", "StopMove", "StopLoop"};
    static const char* const runs[] = {"BlockingMove", "BlockingLoop", "BackgroundLoop"};
    static const char* const froms[] = {"FromAnotherThread", "FromTheLoopThread"};
    return std::string(actions[static_cast<int>(info.param.action)]) + "_" + runs[static_cast<int>(info.param.run)] +
           "_" + froms[static_cast<int>(info.param.from)];
}

// A ready-made move stopped early says it did not reach its target; a
// blocking loop is told only when the robot cut it off (stopLoop and stopMove
// are the application's own ways to end it); a background loop has nobody
// waiting to be told.
bool raises(const Case& c) {
    if (c.run == Run::backgroundLoop) return false;
    if (c.run == Run::blockingMove) return true;
    return c.action == Action::destroyRobot || c.action == Action::disconnect;
}

constexpr int kRepeats = 5;
constexpr int kActingCycle = 20;
constexpr auto kDeadline = std::chrono::seconds(10);

// The ready-made moves run the library's own callback: the loop thread acts
// from the loop's probe instead, as the move's step of a cycle returns.
std::atomic<std::function<void()>*> onCycleHook{nullptr};
void onCycle(internal::LoopMark at) {
    if (at != internal::LoopMark::callbackEnd) return;
    if (std::function<void()>* hook = onCycleHook.load()) (*hook)();
}

std::string textOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "(not a std::exception)";
    }
}

class RtLifecycleTest : public RtFixture<VelmoRobot>, public ::testing::WithParamInterface<Case> {
protected:
    using Position = std::array<double, 6>;

    void SetUp() override {
        // The robot's command socket on 127.0.0.1 and the simulated
        // controller on its own address both bind the real-time port.
        if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
        RtFixture::SetUp();
        start("VelmoRobot");
    }

    void act(Action action) {
        switch (action) {
            case Action::destroyRobot:
                robot_.reset();
                break;
            case Action::disconnect: {
                std::error_code ec;
                robot_->disconnectFromRobot(ec);
                break;
            }
            case Action::stopMove:
                rt_->stopMove();
                break;
            case Action::stopLoop:
                rt_->stopLoop();
                break;
        }
    }

    void runOnce(const Case& c, bool thenMoveAgain) {
        const std::size_t stopsBefore = onRt("stop_move").size();
        const std::size_t commandsBefore = udp().values().commands.size();
        std::atomic<int> cycles{0};
        std::atomic<bool> acted{false};
        std::exception_ptr actFailure;
        const auto actOnce = [&] {
            try {
                act(c.action);
            } catch (...) {
                actFailure = std::current_exception();
            }
            acted = true;
        };
        std::function<void()> onLoopThread = [&] {
            if (++cycles == kActingCycle && c.from == From::loopThread) actOnce();
        };
        const std::function<JointPosition()> hold = [&] {
            onLoopThread();
            return JointPosition(std::vector<double>(6, 0.1));
        };

        std::exception_ptr runFailure;
        std::atomic<bool> runDone{false};
        std::thread runner;
        const auto runBlocking = [&](std::function<void()> body) {
            runner = std::thread([&runFailure, &runDone, body] {
                try {
                    body();
                } catch (...) {
                    runFailure = std::current_exception();
                }
                runDone = true;
            });
        };
        switch (c.run) {
            case Run::blockingMove:
                onCycleHook = &onLoopThread;
                core().probe_ = &onCycle;
                runBlocking([this] { rt_->MoveJ(0.05, Position{}, Position{0.3}); });
                break;
            case Run::blockingLoop:
                rt_->startMove(RtControllerMode::jointPosition);
                rt_->setControlLoop<JointPosition>(hold, 0, false);
                runBlocking([this] { rt_->startLoop(true); });
                break;
            case Run::backgroundLoop:
                rt_->startMove(RtControllerMode::jointPosition);
                rt_->setControlLoop<JointPosition>(hold, 0, false);
                rt_->startLoop(false);
                runDone = true;
                break;
        }
        if (c.from == From::otherThread) {
            EXPECT_TRUE(udp().waitForCommands(commandsBefore + kActingCycle, 5s));
            actOnce();
        }
        if (!waitUntil([&] { return acted.load() && runDone.load(); }, kDeadline)) {
            // A hung loop cannot be recovered from: report and leave.
            ADD_FAILURE() << caseName({c, 0}) << " did not end within its deadline";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        if (runner.joinable()) runner.join();
        // Only the move set the probe, and its loop has been joined once the
        // move returned; a loop that the robot's destruction from its own
        // thread could not join may still be reading the probe.
        if (c.run == Run::blockingMove) core().probe_ = nullptr;
        onCycleHook = nullptr;

        EXPECT_FALSE(actFailure) << textOf(actFailure);
        if (raises(c)) {
            EXPECT_TRUE(runFailure);
            if (runFailure) {
                EXPECT_THROW(std::rethrow_exception(runFailure), RealtimeMotionException);
            }
        } else {
            EXPECT_FALSE(runFailure) << textOf(runFailure);
        }
        // The application's part after its own loop: join it (nothing to
        // report) and, having only stopped the loop, stop the motion.
        if (c.run != Run::blockingMove) {
            EXPECT_NO_THROW(rt_->stopLoop());
            if (c.action == Action::stopLoop) {
                EXPECT_NO_THROW(rt_->stopMove());
            }
        }
        EXPECT_EQ(onRt("stop_move").size() - stopsBefore, 1u);
        EXPECT_FALSE(rtValues().moving);

        if (c.action == Action::destroyRobot) attachRobot();
        if (c.action == Action::disconnect) {
            std::error_code ec;
            robot_->connectToRobot(ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        if (thenMoveAgain) {
            EXPECT_NO_THROW(rt_->MoveJ(4, Position{}, Position{0.02}));
        }
    }
};

TEST_P(RtLifecycleTest, EndsInTimeRaisesWhatItShouldAndStopsTheMotionOnce) {
    for (int i = 0; i < kRepeats && !HasFailure(); ++i) {
        SCOPED_TRACE("repetition " + std::to_string(i));
        runOnce(GetParam(), i == kRepeats - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RtLifecycleTest, ::testing::ValuesIn(allCases()), caseName);

}  // namespace rt_lifecycle_test
}  // namespace qorvex::testing
