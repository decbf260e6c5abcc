// The loop's life under every way it can be cut short while it runs: the
// robot going away or disconnecting, disconnectNetwork, stopMove or stopLoop,
// the controller lost, asked from another thread or from the loop thread
// itself, during a ready-made move, a blocking loop or a background loop, with
// the application holding the controller or only its weak reference. Then the
// races of a stop with a start or with restarts, and the ways a move can fail
// at its end. Each case is repeated; each must end within a deadline, raise
// what it should, stop the motion on the controller exactly once, and leave
// the controller ready for the next move.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "loopback_source.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace rt_lifecycle_test {

enum class Action { destroyRobot, disconnect, disconnectNetwork, stopMove, stopLoop, killController };
enum class Run { blockingMove, blockingLoop, backgroundLoop };
enum class From { otherThread, loopThread };

struct Case {
    Action action;
    Run run;
    From from;
    // The application keeps only the weak reference the robot hands out: the
    // robot's release is then the last one.
    bool weakHold = false;
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Action action :
         {Action::destroyRobot, Action::disconnect, Action::disconnectNetwork, Action::stopMove, Action::stopLoop}) {
        for (Run run : {Run::blockingMove, Run::blockingLoop, Run::backgroundLoop}) {
            for (From from : {From::otherThread, From::loopThread}) cases.push_back({action, run, from});
        }
    }
    for (From from : {From::otherThread, From::loopThread}) {
        // Every loop ends once its controller is lost: it would command nobody.
        for (Run run : {Run::blockingMove, Run::blockingLoop, Run::backgroundLoop}) {
            cases.push_back({Action::killController, run, from});
        }
        cases.push_back({Action::destroyRobot, Run::backgroundLoop, from, true});
    }
    return cases;
}

const char* actionName(Action action) {
    static const char* const names[] = {"DestroyRobot", "Disconnect", "DisconnectNetwork",
                                        "StopMove",     "StopLoop",   "KillController"};
    return names[static_cast<int>(action)];
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const runs[] = {"BlockingMove", "BlockingLoop", "BackgroundLoop"};
    static const char* const froms[] = {"FromAnotherThread", "FromTheLoopThread"};
    return std::string(actionName(info.param.action)) + "_" + runs[static_cast<int>(info.param.run)] + "_" +
           froms[static_cast<int>(info.param.from)] + (info.param.weakHold ? "_WeakHold" : "");
}

// A ready-made move stopped early says it did not reach its target; a
// blocking loop is told only when the robot cut it off or its controller was
// lost (stopLoop and stopMove are the application's own ways to end it); a
// background loop has nobody waiting to be told.
bool raises(const Case& c) {
    if (c.run == Run::backgroundLoop) return false;
    if (c.run == Run::blockingMove) return true;
    return c.action == Action::destroyRobot || c.action == Action::disconnect ||
           c.action == Action::disconnectNetwork || c.action == Action::killController;
}

// A background loop that lost its controller ended with that failure, which
// the application's stopLoop reports.
bool stopLoopRaises(const Case& c) { return c.run == Run::backgroundLoop && c.action == Action::killController; }

// A lost controller cannot be told to stop.
std::size_t stopsSent(const Case& c) { return c.action == Action::killController ? 0 : 1; }

constexpr int kRepeats = 5;
constexpr int kActingCycle = 20;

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

class LifecycleFixture : public RtFixture<VelmoRobot> {
protected:
    using Position = std::array<double, 6>;

    void SetUp() override {
        // The robot's command socket on 127.0.0.1 and the simulated
        // controller on its own address both bind the real-time port.
        if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
        RtFixture::SetUp();
        start("VelmoRobot");
    }

    // Every move and hold below starts from 0 on every joint: the arm is
    // stood there first, wherever the last one left it (the controller
    // faults a command that would make a joint jump).
    void standAtZero() { standAt(std::vector<double>(6, 0.0)); }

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
            case Action::disconnectNetwork:
                rt_->disconnectNetwork();
                break;
            case Action::killController:
                // It neither answers nor takes connections any more.
                sim_->stopListening();
                sim_->dropConnections();
                break;
        }
    }

    // Waits for `done`; a hung loop cannot be recovered from: report and leave.
    static void endsInTime(const std::string& what, const std::function<bool()>& done) {
        if (waitUntil(done, kStallDeadline)) return;
        ADD_FAILURE() << what << " did not end within its deadline";
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

class RtLifecycleTest : public LifecycleFixture, public ::testing::WithParamInterface<Case> {
protected:
    void runOnce(const Case& c, bool thenMoveAgain) {
        const std::size_t stopsBefore = onRt("stop_move").size();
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
            return JointPosition(std::vector<double>(6, 0.0));
        };

        std::exception_ptr runFailure;
        std::atomic<bool> runDone{false};
        std::weak_ptr<Controller> weak;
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
        standAtZero();
        switch (c.run) {
            case Run::blockingMove:
                onCycleHook = &onLoopThread;
                core().probe_ = &onCycle;
                runBlocking([this] { rt_->MoveJ(kMoveOutlastingTheTest, Position{}, Position{0.3}); });
                break;
            case Run::blockingLoop:
                rt_->startMove(RtControllerMode::jointPosition);
                rt_->setControlLoop<JointPosition>(hold, 0, false);
                runBlocking([this] { rt_->startLoop(true); });
                break;
            case Run::backgroundLoop: {
                std::shared_ptr<Controller> rt = rt_;
                if (c.weakHold) weak = std::exchange(rt_, nullptr);
                rt->startMove(RtControllerMode::jointPosition);
                rt->setControlLoop<JointPosition>(hold, 0, false);
                rt->startLoop(false);
                runDone = true;
                break;
            }
        }
        if (c.from == From::otherThread) {
            // Counted by this run's own loop: the simulator may still be
            // taking in the previous repetition's commands.
            EXPECT_TRUE(waitUntil([&] { return cycles.load() >= kActingCycle; }, kStallDeadline));
            actOnce();
        }
        endsInTime(caseName({c, 0}), [&] { return acted.load() && runDone.load(); });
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
        if (c.weakHold) {
            // The robot let go of the last reference, here on the loop thread;
            // the loop must not have been freed under it (the sanitizers
            // watch), and the controller goes once the loop has returned.
            EXPECT_TRUE(waitUntil([&] { return weak.expired(); }, kStallDeadline));
        } else if (stopLoopRaises(c)) {
            // The loop ends by itself: the application did not ask it to.
            endsInTime(caseName({c, 0}) + "'s loop", [&] { return core().loop_.ended(); });
            EXPECT_THROW(rt_->stopLoop(), RealtimeMotionException);
        } else if (c.run != Run::blockingMove) {
            // The application's part after its own loop: join it (nothing to
            // report) and, having only stopped the loop, stop the motion.
            EXPECT_NO_THROW(rt_->stopLoop());
            if (c.action == Action::stopLoop) {
                EXPECT_NO_THROW(rt_->stopMove());
            }
        }
        EXPECT_EQ(onRt("stop_move").size() - stopsBefore, stopsSent(c));
        if (stopsSent(c) != 0) {
            EXPECT_FALSE(rtValues().moving);
        }

        if (c.action == Action::killController) {
            ASSERT_TRUE(sim_->resumeListening());
            attachRobot();
        }
        if (c.action == Action::destroyRobot) attachRobot();
        if (c.action == Action::disconnect) {
            std::error_code ec;
            robot_->connectToRobot(ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        if (c.action == Action::disconnectNetwork) {
            std::error_code ec;
            rt_->reconnectNetwork(ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        if (thenMoveAgain) {
            standAtZero();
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

// --- a stop racing a start or restarts -----------------------------------------

enum class Starter {
    restarting,  // another thread starts a blocking loop again whenever it returns
    startOnce,   // another thread starts a background loop at the moment of the stop
    running,     // the loop runs, and stopMove and the robot's destruction come at once
};

struct Race {
    Starter starter;
    Action stop;  // destroyRobot, stopMove or stopLoop; with `running` always stopMove
    // "stop_move" is never answered: each stop of the motion waits its whole time-out.
    bool stopUnanswered = false;
};

std::vector<Race> allRaces() {
    std::vector<Race> races;
    for (Starter starter : {Starter::restarting, Starter::startOnce}) {
        for (Action stop : {Action::destroyRobot, Action::stopMove, Action::stopLoop}) races.push_back({starter, stop});
    }
    races.push_back({Starter::running, Action::stopMove});
    races.push_back({Starter::running, Action::stopMove, true});
    return races;
}

std::string raceName(const ::testing::TestParamInfo<Race>& info) {
    static const char* const starters[] = {"RestartingLoop", "StartingLoop", "RunningLoop"};
    const Race& race = info.param;
    std::string name = std::string(starters[static_cast<int>(race.starter)]) + "_";
    name += race.starter == Starter::running ? "StopMoveBesideDestroyRobot" : actionName(race.stop);
    return name + (race.stopUnanswered ? "_StopUnanswered" : "");
}

constexpr int kRaceRounds = 40;
constexpr auto kRaceBudget = std::chrono::seconds(4);

class RtLifecycleRaceTest : public LifecycleFixture, public ::testing::WithParamInterface<Race> {
protected:
    void raceOnce(const Race& race) {
        const std::size_t stopsBefore = onRt("stop_move").size();
        const std::size_t commandsBefore = udp().values().commands.size();
        const std::function<JointPosition()> hold = [] { return JointPosition(std::vector<double>(6, 0.0)); };
        standAtZero();
        rt_->startMove(RtControllerMode::jointPosition);
        rt_->setControlLoop<JointPosition>(hold, 0, false);
        const auto request = implOf(*robot_).timeouts().request;
        if (race.stopUnanswered) {
            // Only the stop waits out the short time-out: the motion's start
            // above, and the next round's, wait for their answers as long as
            // a busy machine may take.
            changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = 200ms; });
            sim_->script("stop_move", tandu::sim::Reply::never());
        }
        // The application's hold, which outlives the robot's destruction.
        const std::shared_ptr<Controller> rt = rt_;
        const bool destroys = race.stop == Action::destroyRobot || race.starter == Starter::running;

        std::atomic<bool> go{false};
        std::atomic<bool> quit{false};
        std::atomic<int> ended{0};
        std::exception_ptr stopFailure;
        std::exception_ptr besideFailure;
        std::exception_ptr startFailure;
        std::vector<std::thread> threads;
        const auto spawn = [&](std::function<void()> body) {
            threads.emplace_back([&go, &ended, body] {
                while (!go.load()) std::this_thread::yield();
                body();
                ++ended;
            });
        };
        const auto stopper = [&](Action action, std::exception_ptr& failure) {
            return [this, action, &failure, &race] {
                try {
                    act(action);
                } catch (const RealtimeMotionException&) {
                    // Only a stop the controller never answered may fail.
                    if (!race.stopUnanswered) failure = std::current_exception();
                } catch (...) {
                    failure = std::current_exception();
                }
            };
        };

        switch (race.starter) {
            case Starter::restarting:
                spawn([&] {
                    while (!quit.load()) {
                        try {
                            rt->startLoop(true);
                        } catch (const RealtimeMotionException&) {  // cut off: try again
                        } catch (...) {                             // its motion stopped: nothing to restart
                            return;
                        }
                    }
                });
                go = true;
                EXPECT_TRUE(udp().waitForCommands(commandsBefore + 1, kStallDeadline));
                spawn(stopper(race.stop, stopFailure));
                break;
            case Starter::startOnce:
                spawn([&] {
                    try {
                        rt->startLoop(false);
                    } catch (const RealtimeStateException&) {  // the motion was stopped first
                    } catch (...) {
                        startFailure = std::current_exception();
                    }
                });
                spawn(stopper(race.stop, stopFailure));
                go = true;
                break;
            case Starter::running:
                rt->startLoop(false);
                EXPECT_TRUE(udp().waitForCommands(commandsBefore + 1, kStallDeadline));
                spawn(stopper(Action::stopMove, stopFailure));
                spawn(stopper(Action::destroyRobot, besideFailure));
                go = true;
                break;
        }
        const int stoppers = race.starter == Starter::running ? 2 : 1;
        const int starters = race.starter == Starter::running ? 0 : 1;
        if (race.starter == Starter::restarting) {
            endsInTime(raceName({race, 0}), [&] { return ended.load() >= stoppers; });
            if (race.stop == Action::stopLoop) {
                // stopLoop leaves the motion started: the loop restarts until
                // the motion stops.
                quit = true;
                EXPECT_NO_THROW(rt->stopMove());
            }
        }
        endsInTime(raceName({race, 0}), [&] { return ended.load() == stoppers + starters; });
        for (std::thread& thread : threads) thread.join();

        EXPECT_FALSE(stopFailure) << textOf(stopFailure);
        EXPECT_FALSE(besideFailure) << textOf(besideFailure);
        EXPECT_FALSE(startFailure) << textOf(startFailure);
        // Whatever the order, no loop runs on a stopped motion or a closed
        // socket: the last run ended with nothing to report.
        EXPECT_NO_THROW(rt->stopLoop());
        if (race.starter == Starter::startOnce && race.stop == Action::stopLoop) {
            EXPECT_NO_THROW(rt->stopMove());
        }
        EXPECT_EQ(onRt("stop_move").size() - stopsBefore, 1u);
        if (!race.stopUnanswered) {
            EXPECT_FALSE(rtValues().moving);
        }

        if (race.stopUnanswered) {
            sim_->clearScript("stop_move");
            if (robot_) changeTimeouts(*robot_, [request](internal::Timeouts& t) { t.request = request; });
        }
        if (destroys) attachRobot();
    }
};

TEST_P(RtLifecycleRaceTest, NoStopIsLostAndEveryCallEndsInTime) {
    const auto budget = std::chrono::steady_clock::now() + kRaceBudget;
    for (int i = 0; i < kRaceRounds && !HasFailure() && (i < 3 || std::chrono::steady_clock::now() < budget); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        raceOnce(GetParam());
    }
    standAtZero();
    EXPECT_NO_THROW(rt_->MoveJ(4, Position{}, Position{0.02}));
}

INSTANTIATE_TEST_SUITE_P(Table, RtLifecycleRaceTest, ::testing::ValuesIn(allRaces()), raceName);

// --- how a move ends when its end goes wrong -----------------------------------

enum class MoveEnd {
    stopRefused,     // the controller refuses the stop at the target
    stopUnanswered,  // it never answers that stop
    noLoopThread,    // no thread can be made for the loop
};

std::string moveEndName(const ::testing::TestParamInfo<MoveEnd>& info) {
    static const char* const names[] = {"StopRefused", "StopUnanswered", "NoLoopThread"};
    return names[static_cast<int>(info.param)];
}

std::thread noThread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class RtMoveEndTest : public LifecycleFixture, public ::testing::WithParamInterface<MoveEnd> {
protected:
    void moveOnce(MoveEnd end) {
        const std::size_t stopsBefore = onRt("stop_move").size();
        // Only the stop waits out a short time-out: the move's start was
        // answered before its loop's first cycle, and waited as long as a
        // busy machine may take.
        std::function<void()> shortenTheWait = [this] {
            changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = 200ms; });
        };
        switch (end) {
            case MoveEnd::stopRefused:
                sim_->scriptNext("stop_move", tandu::sim::Reply::withCode(-7));
                break;
            case MoveEnd::stopUnanswered:
                sim_->scriptNext("stop_move", tandu::sim::Reply::never());
                onCycleHook = &shortenTheWait;
                core().probe_ = &onCycle;
                break;
            case MoveEnd::noLoopThread:
                core().loop_.setThreadMaker(&noThread);
                break;
        }
        std::exception_ptr failure;
        std::atomic<bool> done{false};
        standAtZero();
        std::thread mover([&] {
            try {
                rt_->MoveJ(4, Position{}, Position{0.02});
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        endsInTime(moveEndName({end, 0}), [&] { return done.load(); });
        mover.join();
        core().probe_ = nullptr;
        onCycleHook = nullptr;

        // Never a failure reported as success, and the stop sent (and waited
        // for) once.
        ASSERT_TRUE(failure);
        if (end == MoveEnd::noLoopThread) {
            EXPECT_THROW(std::rethrow_exception(failure), std::system_error);
        } else {
            EXPECT_THROW(std::rethrow_exception(failure), RealtimeMotionException);
        }
        EXPECT_EQ(onRt("stop_move").size() - stopsBefore, 1u);
        if (end == MoveEnd::noLoopThread) {
            EXPECT_FALSE(rtValues().moving);
            core().loop_.setThreadMaker(nullptr);
        }
        if (end == MoveEnd::stopUnanswered) {
            changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = internal::Timeouts().request; });
        }
        // Nothing of the failed move is left: the next one runs.
        standAtZero();
        EXPECT_NO_THROW(rt_->MoveJ(4, Position{}, Position{0.02}));
    }
};

// Each round runs two moves to their ends, about half a second each.
constexpr int kMoveEndRepeats = 3;

TEST_P(RtMoveEndTest, RaisesItsCauseAndStopsTheMotionOnce) {
    for (int i = 0; i < kMoveEndRepeats && !HasFailure(); ++i) {
        SCOPED_TRACE("repetition " + std::to_string(i));
        moveOnce(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RtMoveEndTest,
                         ::testing::Values(MoveEnd::stopRefused, MoveEnd::stopUnanswered, MoveEnd::noLoopThread),
                         moveEndName);

}  // namespace rt_lifecycle_test
}  // namespace qorvex::testing
