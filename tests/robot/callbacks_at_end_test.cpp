// The application ends a robot (destroys or disconnects it) while one of the
// robot's callbacks (its safety callback, its moveExecution callback on the
// motion queue's thread, its connection handler on the command channel's I/O
// thread, or its real-time loop's callback) calls it: a read, a mode change,
// a disconnection. Every call
// returns and nothing crashes (run under the sanitizers). The end closes the
// connection before it waits for the callback, with everything the callback
// may reach still there: the callback's call fails, and reaches the
// controller neither on the closed connection nor on a new one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_source.h"
#include "robot_class_fixture.h"

namespace qorvex::testing {
// Named apart: the robot tests are compiled in batches.
namespace callbacks_at_end {
namespace {

using namespace std::chrono_literals;

enum class End { destroy, disconnect };
enum class Callback { safety, moveExecution, connectionHandler, realtimeLoop };
enum class Call { read, modeChange, disconnect };

const char* nameOf(End end) { return end == End::destroy ? "destruction" : "disconnection"; }
const char* nameOf(Callback callback) {
    switch (callback) {
        case Callback::safety:
            return "safety";
        case Callback::moveExecution:
            return "moveExecution";
        case Callback::connectionHandler:
            return "connection handler";
        case Callback::realtimeLoop:
            return "real-time loop";
    }
    return "?";
}
const char* nameOf(Call call) {
    switch (call) {
        case Call::read:
            return "read";
        case Call::modeChange:
            return "mode change";
        case Call::disconnect:
            return "disconnection";
    }
    return "?";
}

// Shared with the callback, which may outlive a failed assertion.
struct Cell {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> fired{false};
    bool entered = false;  // the callback runs
    bool ending = false;   // the application's end has begun
    bool returned = false;
    // The callback saw the connection closed before its call.
    bool sawClosed = false;
    std::size_t requestsAtClose = 0;
    std::string outcome;
    std::unique_ptr<VelmoRobot> robot;
    // The robot as its callback reaches it: unique_ptr::reset empties the
    // pointer before the destruction begins. Through its base, whose members
    // the callback reaches without the vtable that the robot class's
    // destructors rewrite meanwhile.
    BaseRobot* reached = nullptr;
    // The connection handler runs only once the test has reconnected the robot.
    std::atomic<bool> armed{false};
};

// Whether the robot's command channel has begun to close. A connection
// handler holds the channel's I/O thread, which closes the socket only once
// the handler has returned, and a real-time loop keeps the real-time
// connection until it has ended: the controller cannot see it earlier.
bool channelClosing(BaseRobot& robot) { return implOf(robot).connection_.service()->state() != 1; }

// The requests that reached the controller over the command channel: the
// real-time controller's stop goes over its own connection.
std::size_t commandRequests(const tandu::sim::SimController& sim) {
    std::size_t count = 0;
    for (const tandu::sim::Request& request : sim.requests()) {
        if (request.channel == tandu::sim::Channel::command) ++count;
    }
    return count;
}

// Makes `call` on the robot; what came of it.
std::string make(Call call, BaseRobot& robot) {
    std::error_code ec;
    switch (call) {
        case Call::read:
            robot.jointPos(ec);
            break;
        case Call::modeChange:
            robot.setMotionControlMode(MotionControlMode::NrtQLTask, ec);
            break;
        case Call::disconnect:
            robot.disconnectFromRobot(ec);
            break;
    }
    return std::to_string(ec.value());
}

// The controller's word that a queued move ended, which runs the robot's
// moveExecution callback.
void finishMove(tandu::sim::SimController& sim) {
    Json::Value feedback;
    feedback["data"]["id"] = "end#1";
    feedback["data"]["point"] = 0;
    feedback["data"]["msg"] = "finish";
    sim.notify("move.last_error_with_setting", feedback);
}

class CallbacksAtEndTest : public RobotClassTest {};

TEST_F(CallbacksAtEndTest, CallbackCallingItsRobotWhileTheApplicationEndsIt) {
    constexpr int kRuns = 5;
    // Each shape repeats until its runs are done or this has passed.
    constexpr auto kShapeBudget = 4s;
    for (const End end : {End::destroy, End::disconnect}) {
        for (const Callback kind :
             {Callback::safety, Callback::moveExecution, Callback::connectionHandler, Callback::realtimeLoop}) {
            for (const Call call : {Call::read, Call::modeChange, Call::disconnect}) {
                const auto budget = std::chrono::steady_clock::now() + kShapeBudget;
                for (int run = 0; run < kRuns && (run == 0 || std::chrono::steady_clock::now() < budget); ++run) {
                    SCOPED_TRACE(std::string(nameOf(end)) + " while the " + nameOf(kind) + " callback makes a " +
                                 nameOf(call) + "; run " + std::to_string(run));
                    std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
                    auto cell = std::make_shared<Cell>();
                    cell->robot = std::make_unique<VelmoRobot>();
                    cell->reached = cell->robot.get();
                    useTestTimeouts(*cell->robot);
                    cell->robot->connectToRobot(sim->address(), sim->address());
                    tandu::sim::SimController* controller = sim.get();
                    // Both ends close the connection before they wait for the
                    // callback, which calls only then.
                    const std::function<void()> callback = [cell, call, controller, kind] {
                        if (cell->fired.exchange(true)) return;
                        std::unique_lock<std::mutex> lock(cell->mutex);
                        cell->entered = true;
                        cell->changed.notify_all();
                        cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->ending; });
                        lock.unlock();
                        const bool connectionKept =
                            kind == Callback::connectionHandler || kind == Callback::realtimeLoop;
                        cell->sawClosed = connectionKept
                                              ? waitUntil([&] { return channelClosing(*cell->reached); })
                                              : waitUntil([&] { return controller->openConnections() == 0; });
                        cell->requestsAtClose = commandRequests(*controller);
                        const std::string outcome = make(call, *cell->reached);
                        lock.lock();
                        cell->outcome = outcome;
                        cell->returned = true;
                        cell->changed.notify_all();
                    };
                    std::error_code ec;
                    std::size_t open = 0;
                    switch (kind) {
                        case Callback::safety:
                            cell->robot->setEventWatcher(
                                Event::safety, [callback](const EventInfo&) { callback(); }, ec);
                            ASSERT_FALSE(ec);
                            ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
                            sim->notify("safety.event.estop", true);
                            break;
                        case Callback::moveExecution:
                            cell->robot->setEventWatcher(
                                Event::moveExecution, [callback](const EventInfo&) { callback(); }, ec);
                            ASSERT_FALSE(ec);
                            ASSERT_TRUE(sim->waitForRequest("move.last_error_with_setting", kStallDeadline));
                            finishMove(*sim);
                            break;
                        case Callback::connectionHandler:
                            // The handler of the connection the robot makes again
                            // by itself after a loss.
                            cell->robot->setConnectionHandler([cell, callback](bool connected) {
                                if (connected && cell->armed) callback();
                            });
                            open = sim->openConnections();
                            cell->armed = true;
                            sim->dropConnections();
                            break;
                        case Callback::realtimeLoop: {
                            cell->robot->setMotionControlMode(MotionControlMode::RtCommand, ec);
                            ASSERT_FALSE(ec) << ec.message();
                            state(*sim).change([](tandu::sim::RobotStateValues& v) {
                                v.power = "on";
                                v.rtEnabled = true;
                                v.state = "rci";
                            });
                            const auto rt = cell->robot->getRtMotionController().lock();
                            ASSERT_TRUE(rt);
                            rt->startMove(RtControllerMode::jointPosition);
                            rt->setControlLoop<JointPosition>([callback] {
                                callback();
                                return JointPosition(std::vector<double>(6, 0.0));
                            });
                            rt->startLoop(false);
                            break;
                        }
                    }
                    {
                        std::unique_lock<std::mutex> lock(cell->mutex);
                        ASSERT_TRUE(cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->entered; }));
                    }
                    if (kind == Callback::connectionHandler) {
                        // The robot's connections are back, and what it sends by
                        // itself on the new one (its watches, the motion queue's
                        // reset) has reached the controller: a reply read after it.
                        ASSERT_TRUE(waitUntil([&] { return sim->openConnections() == open; }));
                        ASSERT_TRUE(sim->waitForRequestCount("move.reset", 2, kStallDeadline));
                        ASSERT_EQ(make(Call::read, *cell->robot), "0");
                    }
                    {
                        std::lock_guard<std::mutex> lock(cell->mutex);
                        cell->ending = true;
                        cell->changed.notify_all();
                    }
                    const std::size_t accepted = sim->acceptedConnections();
                    if (end == End::destroy) {
                        cell->robot.reset();
                        // The destruction returned only once the callback had.
                        std::lock_guard<std::mutex> lock(cell->mutex);
                        EXPECT_TRUE(cell->returned);
                    } else {
                        cell->robot->disconnectFromRobot(ec);
                        std::unique_lock<std::mutex> lock(cell->mutex);
                        if (!cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->returned; })) {
                            ADD_FAILURE() << "the callback's call did not return";
                            std::fflush(nullptr);
                            std::_Exit(1);
                        }
                    }
                    std::unique_lock<std::mutex> lock(cell->mutex);
                    EXPECT_TRUE(cell->sawClosed);
                    // Refused as a lifecycle call beside another, or failed
                    // on the closed connection.
                    EXPECT_EQ(cell->outcome, call == Call::read ? "256" : "255");
                    EXPECT_EQ(commandRequests(*sim), cell->requestsAtClose);
                    EXPECT_EQ(sim->acceptedConnections(), accepted);
                    lock.unlock();
                    cell->robot.reset();
                    EXPECT_TRUE(waitUntil([&] { return sim->openConnections() == 0; }));
                }
            }
        }
    }
}

// A moveExecution callback destroys its own robot A, whose end goes on on a
// thread of its own, and goes on to call robot B. The application waits for
// that end before it destroys B: the wait returns once the callback has
// returned (and A's connection is closed), and refuses inside a callback,
// which such an end waits for.
TEST_F(CallbacksAtEndTest, WaitingForAnEndOnAThreadOfItsOwn) {
    // Two controllers side by side, each streaming to its own address.
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<bool> fired{false};
        bool destroyed = false;
        bool waiting = false;
        bool returned = false;
        bool waitedInside = true;
        std::string outcome;
        std::unique_ptr<VelmoRobot> a;
        std::unique_ptr<VelmoRobot> b;
    };
    std::unique_ptr<tandu::sim::SimController> simA = startModel("VelmoRobot");
    std::unique_ptr<tandu::sim::SimController> simB = startModel("VelmoRobot");
    auto shared = std::make_shared<Shared>();
    shared->a = std::make_unique<VelmoRobot>();
    shared->b = std::make_unique<VelmoRobot>();
    for (VelmoRobot* robot : {shared->a.get(), shared->b.get()}) {
        useTestTimeouts(*robot);
    }
    shared->a->connectToRobot(simA->address(), simA->address());
    shared->b->connectToRobot(simB->address(), simB->address());
    std::error_code ec;
    shared->a->setEventWatcher(
        Event::moveExecution,
        [shared](const EventInfo&) {
            if (shared->fired.exchange(true)) return;
            const bool waitedInside = BaseRobot::waitForRobotEnds();
            shared->a.reset();
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->waitedInside = waitedInside;
            shared->destroyed = true;
            shared->changed.notify_all();
            shared->changed.wait_for(lock, kStallDeadline, [&] { return shared->waiting; });
            lock.unlock();
            std::error_code callEc;
            shared->b->jointPos(callEc);
            lock.lock();
            shared->outcome = std::to_string(callEc.value());
            shared->returned = true;
        },
        ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(simA->waitForRequest("move.last_error_with_setting", kStallDeadline));
    finishMove(*simA);
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ASSERT_TRUE(shared->changed.wait_for(lock, kStallDeadline, [&] { return shared->destroyed; }));
        EXPECT_FALSE(shared->waitedInside);
        shared->waiting = true;
        shared->changed.notify_all();
    }
    EXPECT_TRUE(BaseRobot::waitForRobotEnds());
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        EXPECT_TRUE(shared->returned);
        EXPECT_EQ(shared->outcome, "0");
    }
    // A's end has closed its connection; the controller sees the close when
    // its own I/O thread reads it, a moment later on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return simA->openConnections() == 0; }));
    shared->b.reset();
    EXPECT_TRUE(waitUntil([&] { return simB->openConnections() == 0; }));
}

}  // namespace
}  // namespace callbacks_at_end
}  // namespace qorvex::testing
