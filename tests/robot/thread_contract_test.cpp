// The robot's thread contract (the "Threads" comment of tanduSDK/robot.h),
// where the other robot tests leave a promise of it unchecked: on which
// thread each callback runs and what becomes of what it throws; the
// lifecycle calls a callback makes while the application ends its robot,
// refused in either form; a callback's request that an end wakes; a wait in
// updateRobotState that stopReceiveRobotState ends; and the connection a
// connection handler is told of, which already answers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "logging/logger.h"
#include "loopback_source.h"
#include "robot_class_fixture.h"
#include "sim/arm/motion_sim.h"
#include "sim/server/udp_sim.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
// Named apart: the robot tests are compiled in batches.
namespace thread_contract {
namespace {

using namespace std::chrono_literals;

// What the callbacks of a row saw, shared with them: they may outlive a
// failed assertion.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;  // one per call

    void record() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    std::size_t calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    bool waitForCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kStallDeadline, [&] { return threads.size() >= count; });
    }
};

MoveLCommand moveL(double x) { return MoveLCommand(CartesianPosition(std::array<double, 6>{x, 0, 0.5, 0, 0, 0}), 500); }

// The controller's word that a queued move ended, which runs the robot's
// moveExecution callback.
void finishMove(tandu::sim::SimController& sim) {
    Json::Value feedback;
    feedback["data"]["id"] = "contract#1";
    feedback["data"]["point"] = 0;
    feedback["data"]["msg"] = "finish";
    sim.notify("move.last_error_with_setting", feedback);
}

// Where a callback is called from.
enum class Site {
    eventUpdate,        // an update of a watched event
    connectionHandler,  // a loss and the channel's own reconnection
    moveFinished,       // the controller's feedback on a queued move
    lossOfTheQueue,     // a move in flight when the controller drops the connection
    disconnection,      // a move in flight when the program disconnects
    connection,         // a move in flight when the program connects again
    modeSwitch,         // a move in flight when the program leaves the queue's modes
};

const char* nameOf(Site site) {
    switch (site) {
        case Site::eventUpdate:
            return "event update";
        case Site::connectionHandler:
            return "connection handler";
        case Site::moveFinished:
            return "moveExecution on the controller's feedback";
        case Site::lossOfTheQueue:
            return "moveExecution on a loss";
        case Site::disconnection:
            return "moveExecution in disconnectFromRobot";
        case Site::connection:
            return "moveExecution in connectToRobot";
        case Site::modeSwitch:
            return "moveExecution in setMotionControlMode";
    }
    return "?";
}

class ThreadContractTest : public RobotClassTest {};

// The threads a callback may run on.
enum class Thread {
    library,  // one of the library's own
    calling,  // the program's, inside the call that reports, before it returns
    either,   // the queue's send thread or the calling one, before the call returns
};

// Each callback runs on the thread the contract names for it: a library
// thread, or (for the moves a call leaves unfollowed) one the call waits
// for. Whatever it throws is logged and goes no further: the call that ran
// it returns as usual, and the callback is called again for what comes next.
TEST_F(ThreadContractTest, EachCallbackRunsOnItsThreadAndWhatItThrowsIsLoggedAndDropped) {
    struct Row {
        Site site;
        Thread thread;
        const char* logged;
    };
    const Row rows[] = {
        {Site::eventUpdate, Thread::library, "event callback throw: thrown by the callback"},
        {Site::connectionHandler, Thread::library, "Connection handler throw: thrown by the callback"},
        {Site::moveFinished, Thread::library, "motion observer: thrown by the callback"},
        {Site::lossOfTheQueue, Thread::library, "motion observer: thrown by the callback"},
        {Site::disconnection, Thread::either, "motion observer: thrown by the callback"},
        {Site::connection, Thread::either, "motion observer: thrown by the callback"},
        {Site::modeSwitch, Thread::calling, "motion observer: thrown by the callback"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row.site));
        std::unique_ptr<tandu::sim::SimController> sim = startSim();
        standPowered(*sim);
        const ErrorLines log(internal::GlobalLogger::get_logger(), spdlog::level::info);
        TestRobot robot;
        robot.connect(sim->address(), "127.0.0.1");
        ASSERT_TRUE(sim->waitForRequest("move.reset", kStallDeadline));
        auto seen = std::make_shared<Seen>();
        const auto throwing = [seen] {
            seen->record();
            throw std::runtime_error("thrown by the callback");
        };
        std::error_code ec;
        if (row.site == Site::connectionHandler) {
            robot.setConnectionHandler([throwing](bool) { throwing(); });
        } else if (row.site == Site::eventUpdate) {
            robot.setEventWatcher(
                Event::safety, [throwing](const EventInfo&) { throwing(); }, ec);
            ASSERT_FALSE(ec);
            ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
        } else {
            robot.setEventWatcher(
                Event::moveExecution, [throwing](const EventInfo&) { throwing(); }, ec);
            ASSERT_FALSE(ec);
            ASSERT_TRUE(sim->waitForRequest("move.last_error_with_setting", kStallDeadline));
        }
        if (row.site != Site::eventUpdate && row.site != Site::connectionHandler && row.site != Site::moveFinished) {
            // A move sent and not finished: the queue is not started.
            std::string id;
            robot.moveAppend(moveL(0), id, ec);
            ASSERT_FALSE(ec) << ec.message();
            ASSERT_TRUE(sim->extension<tandu::sim::MotionSim>().waitForReceived(1, kStallDeadline));
        }

        // Each site twice where it recurs: the second call shows the first
        // throw dropped.
        std::size_t expected = 2;
        switch (row.site) {
            case Site::eventUpdate:
                sim->notify("safety.event.estop", true);
                sim->notify("safety.event.estop", false);
                break;
            case Site::connectionHandler:
                // Told of the loss, then of the connection made again.
                sim->dropConnections();
                break;
            case Site::moveFinished:
                finishMove(*sim);
                finishMove(*sim);
                break;
            case Site::lossOfTheQueue:
                sim->dropConnections();
                expected = 1;
                break;
            case Site::disconnection:
                robot.disconnectFromRobot(ec);
                EXPECT_FALSE(ec) << ec.message();
                EXPECT_EQ(seen->calls(), 1u) << "not reported before the call returned";
                expected = 1;
                break;
            case Site::connection:
                robot.connect(ec);
                EXPECT_FALSE(ec) << ec.message();
                EXPECT_EQ(seen->calls(), 1u) << "not reported before the call returned";
                expected = 1;
                break;
            case Site::modeSwitch:
                robot.setMotionControlMode(MotionControlMode::NrtQLTask, ec);
                EXPECT_FALSE(ec) << ec.message();
                EXPECT_EQ(seen->calls(), 1u) << "not reported before the call returned";
                expected = 1;
                break;
        }
        ASSERT_TRUE(seen->waitForCalls(expected)) << seen->calls() << " calls";
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            for (const std::thread::id thread : seen->threads) {
                if (row.thread == Thread::library) EXPECT_NE(thread, std::this_thread::get_id());
                if (row.thread == Thread::calling) EXPECT_EQ(thread, std::this_thread::get_id());
            }
        }
        EXPECT_TRUE(waitUntil([&] { return log.text().find(row.logged) != std::string::npos; })) << log.text();
        if (row.site != Site::disconnection) {
            // The robot goes on answering.
            EXPECT_TRUE(waitUntil([&] {
                std::error_code e;
                robot.operationState(e);
                return !e;
            }));
        }
    }
}

// A callback of a robot whose end the application has begun on another
// thread connects it again: refused in both forms, with nothing sent and no
// connection made (the end waits for that callback, which could otherwise
// wait for the end).
TEST_F(ThreadContractTest, ConnectionMadeInACallbackWhileTheApplicationDisconnectsIsRefused) {
    struct Row {
        const char* name;
        std::function<std::string(VelmoRobot&, const std::string&)> connect;
    };
    const Row rows[] = {
        {"connectToRobot(ec)",
         [](VelmoRobot& robot, const std::string&) {
             std::error_code ec;
             robot.connectToRobot(ec);
             return std::to_string(ec.value());
         }},
        {"connectToRobot(remoteIP, localIP)",
         [](VelmoRobot& robot, const std::string& address) -> std::string {
             try {
                 robot.connectToRobot(address, address);
                 return "returned";
             } catch (const InvalidOperationException&) {
                 return "InvalidOperationException";
             } catch (const std::exception& e) {
                 return std::string("other exception: ") + e.what();
             }
         }},
    };
    const std::string expected[] = {"255", "InvalidOperationException"};
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
        // Shared with the callback, which may outlive a failed assertion.
        struct Cell {
            std::mutex mutex;
            std::condition_variable changed;
            std::atomic<bool> fired{false};
            bool entered = false;
            bool ending = false;
            bool returned = false;
            bool sawClosed = false;
            std::size_t requestsAtClose = 0;
            std::string outcome;
        };
        auto cell = std::make_shared<Cell>();
        VelmoRobot robot;
        useTestTimeouts(robot);
        robot.connectToRobot(sim->address(), sim->address());
        tandu::sim::SimController* controller = sim.get();
        const std::string address = sim->address();
        std::error_code ec;
        robot.setEventWatcher(
            Event::safety,
            [cell, controller, address, &robot, connect = row.connect](const EventInfo&) {
                if (cell->fired.exchange(true)) return;
                std::unique_lock<std::mutex> lock(cell->mutex);
                cell->entered = true;
                cell->changed.notify_all();
                cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->ending; });
                lock.unlock();
                // The disconnection has closed the connection, and waits
                // for this callback.
                const bool sawClosed = waitUntil([&] { return controller->openConnections() == 0; });
                const std::size_t requests = controller->requestCount();
                const std::string outcome = connect(robot, address);
                lock.lock();
                cell->sawClosed = sawClosed;
                cell->requestsAtClose = requests;
                cell->outcome = outcome;
                cell->returned = true;
                cell->changed.notify_all();
            },
            ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
        sim->notify("safety.event.estop", true);
        {
            std::unique_lock<std::mutex> lock(cell->mutex);
            ASSERT_TRUE(cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->entered; }));
            cell->ending = true;
            cell->changed.notify_all();
        }
        const std::size_t accepted = sim->acceptedConnections();
        robot.disconnectFromRobot(ec);
        std::lock_guard<std::mutex> lock(cell->mutex);
        // The disconnection returned only once the callback had.
        ASSERT_TRUE(cell->returned);
        EXPECT_TRUE(cell->sawClosed);
        EXPECT_EQ(cell->outcome, expected[r]);
        EXPECT_EQ(sim->requestCount(), cell->requestsAtClose);
        EXPECT_EQ(sim->acceptedConnections(), accepted);
    }
}

// A callback waits for the reply to its request when the application
// disconnects or destroys the robot: the request gives up at once with 263,
// long before its own time-out, and the end, which waits for the callback,
// returns.
TEST_F(ThreadContractTest, AnEndWakesACallbacksRequestWaitingForItsReply) {
    enum class End { disconnect, destroy };
    enum class Callback { safety, moveExecution };
    for (const End end : {End::disconnect, End::destroy}) {
        for (const Callback kind : {Callback::safety, Callback::moveExecution}) {
            SCOPED_TRACE(std::string(end == End::destroy ? "destruction" : "disconnection") + " while the " +
                         (kind == Callback::safety ? "safety" : "moveExecution") + " callback waits");
            std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
            // Shared with the callback and the ending thread, which may
            // outlive a failed assertion.
            struct Cell {
                std::mutex mutex;
                std::condition_variable changed;
                std::atomic<bool> fired{false};
                bool returned = false;
                bool ended = false;
                std::string outcome;
                std::unique_ptr<VelmoRobot> robot;
                // The robot as its callback reaches it, through its base: a
                // destruction empties the pointer first.
                BaseRobot* reached = nullptr;
            };
            auto cell = std::make_shared<Cell>();
            cell->robot = std::make_unique<VelmoRobot>();
            cell->reached = cell->robot.get();
            changeTimeouts(*cell->robot, [](internal::Timeouts& t) {
                t = internal::testing::testTimeouts();
                // Only a request that nothing wakes waits this long.
                t.request = 10 * kStallDeadline;
            });
            cell->robot->connectToRobot(sim->address(), sim->address());
            const auto callback = [cell] {
                if (cell->fired.exchange(true)) return;
                std::error_code ec;
                cell->reached->operationState(ec);
                std::lock_guard<std::mutex> lock(cell->mutex);
                cell->outcome = std::to_string(ec.value());
                cell->returned = true;
                cell->changed.notify_all();
            };
            std::error_code ec;
            sim->scriptNext("sys.state", tandu::sim::Reply::never());
            const std::size_t reads = sim->requests("sys.state").size();
            if (kind == Callback::safety) {
                cell->robot->setEventWatcher(
                    Event::safety, [callback](const EventInfo&) { callback(); }, ec);
                ASSERT_FALSE(ec);
                ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
                sim->notify("safety.event.estop", true);
            } else {
                cell->robot->setEventWatcher(
                    Event::moveExecution, [callback](const EventInfo&) { callback(); }, ec);
                ASSERT_FALSE(ec);
                ASSERT_TRUE(sim->waitForRequest("move.last_error_with_setting", kStallDeadline));
                finishMove(*sim);
            }
            ASSERT_TRUE(sim->waitForRequestCount("sys.state", reads + 1, kStallDeadline));

            std::thread ending([cell, end] {
                if (end == End::destroy) {
                    cell->robot.reset();
                } else {
                    std::error_code ignored;
                    cell->robot->disconnectFromRobot(ignored);
                }
                std::lock_guard<std::mutex> lock(cell->mutex);
                cell->ended = true;
                cell->changed.notify_all();
            });
            std::unique_lock<std::mutex> lock(cell->mutex);
            if (!cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->ended; })) {
                // A request nothing woke holds the end far beyond this.
                ADD_FAILURE() << "the end did not return; the callback's request "
                              << (cell->returned ? "returned" : "still waits");
                std::fflush(nullptr);
                std::_Exit(1);
            }
            EXPECT_TRUE(cell->returned);
            EXPECT_EQ(cell->outcome, "263");
            lock.unlock();
            ending.join();
            // The cell holds the robot, whose watcher holds the cell.
            cell->robot.reset();
            EXPECT_TRUE(waitUntil([&] { return sim->openConnections() == 0; }));
        }
    }
}

#if defined(__linux__)
// The calling thread's id as the system knows it.
long systemThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Whether the thread `tid` of this process sleeps (in the kernel: a wait).
bool sleeps(long tid) {
    const std::string stat = readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}
#endif

// stopReceiveRobotState on one thread while another waits in
// updateRobotState for a packet that does not come and a third reads the
// fields: the wait ends at once with RealtimeStateException, as every later
// updateRobotState does until the stream starts again.
TEST_F(ThreadContractTest, StopReceiveRobotStateEndsAWaitInUpdateRobotState) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    // Packets a second apart: the one read below is the last before the
    // controller stops sending, unless the test stalls for that second.
    constexpr auto kInterval = 1s;
    std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
    auto& udp = sim->extension<tandu::sim::UdpSim>();
    VelmoRobot robot;
    useTestTimeouts(robot);
    robot.connectToRobot(sim->address(), sim->address());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        robot.startReceiveRobotState(kInterval, {"q_m"});
        EXPECT_GT(robot.updateRobotState(kStallDeadline), 0u);
        udp.stopPublishing();
        // Shared with the threads, which may outlive a failed assertion.
        struct Cell {
            std::mutex mutex;
            std::condition_variable changed;
            long tid = 0;
            bool returned = false;
            std::string outcome;
            std::atomic<bool> stopped{false};
        };
        auto cell = std::make_shared<Cell>();
        std::thread reader([cell, &robot] {
            std::string outcome = "returned";
            {
                std::lock_guard<std::mutex> lock(cell->mutex);
#if defined(__linux__)
                cell->tid = systemThreadId();
#endif
                cell->changed.notify_all();
            }
            try {
                // Only a wait that nothing ends lasts this long.
                outcome = "returned " + std::to_string(robot.updateRobotState(10 * kStallDeadline));
            } catch (const RealtimeStateException&) {
                outcome = "RealtimeStateException";
            } catch (const std::exception& e) {
                outcome = std::string("other exception: ") + e.what();
            }
            std::lock_guard<std::mutex> lock(cell->mutex);
            cell->outcome = outcome;
            cell->returned = true;
            cell->changed.notify_all();
        });
        std::thread fields([cell, &robot] {
            std::vector<double> q;
            while (!cell->stopped) {
                try {
                    robot.getStateData("q_m", q);
                } catch (const RealtimeStateException&) {
                    // The stream stopped under it.
                }
            }
        });
        {
            std::unique_lock<std::mutex> lock(cell->mutex);
            ASSERT_TRUE(cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->tid != 0 || cell->returned; }));
        }
#if defined(__linux__)
        // The reader is inside its wait (a stop before it would be seen at
        // its start).
        EXPECT_TRUE(waitUntil([&] { return sleeps(cell->tid); }));
#endif
        robot.stopReceiveRobotState();
        std::unique_lock<std::mutex> lock(cell->mutex);
        if (!cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->returned; })) {
            ADD_FAILURE() << "updateRobotState went on waiting after the stop";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        EXPECT_EQ(cell->outcome, "RealtimeStateException");
        lock.unlock();
        cell->stopped = true;
        reader.join();
        fields.join();
        EXPECT_THROW(robot.updateRobotState(1ms), RealtimeStateException);
    }
}

// A connection handler told of a connection (true) may use it at once: on
// the first connection, while connectToRobot waits for the handler, and on
// the one the channel makes again by itself after a loss.
TEST_F(ThreadContractTest, TheConnectionAHandlerIsToldOfAlreadyAnswers) {
    for (const bool afterALoss : {false, true}) {
        SCOPED_TRACE(afterALoss ? "the channel's own reconnection" : "the first connection");
        std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
        // Shared with the handler, which may outlive a failed assertion.
        struct Cell {
            std::mutex mutex;
            std::condition_variable changed;
            std::atomic<bool> armed{false};
            std::atomic<bool> fired{false};
            bool returned = false;
            std::string outcome;
            BaseRobot* robot = nullptr;
        };
        auto cell = std::make_shared<Cell>();
        VelmoRobot robot;
        cell->robot = &robot;
        useTestTimeouts(robot);
        robot.setConnectionHandler([cell](bool connected) {
            if (!connected || !cell->armed || cell->fired.exchange(true)) return;
            std::error_code ec;
            cell->robot->operationState(ec);
            std::lock_guard<std::mutex> lock(cell->mutex);
            cell->outcome = std::to_string(ec.value());
            cell->returned = true;
            cell->changed.notify_all();
        });
        cell->armed = !afterALoss;
        robot.connectToRobot(sim->address(), sim->address());
        if (afterALoss) {
            cell->armed = true;
            sim->dropConnections();
        }
        std::unique_lock<std::mutex> lock(cell->mutex);
        ASSERT_TRUE(cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->returned; }));
        EXPECT_EQ(cell->outcome, "0");
    }
}

}  // namespace
}  // namespace thread_contract
}  // namespace qorvex::testing
