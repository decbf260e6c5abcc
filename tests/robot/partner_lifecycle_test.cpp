// Two partner robots whose callbacks make lifecycle calls on each other, both
// at once: robot A's safety callback (or its connection handler, on a loss)
// connects, disconnects, changes the mode of or destroys robot B while B's
// moveExecution callback does the same to A. Each end waits for the other robot's callbacks, one of which is making
// the other call: every call must return (or be refused) and the robots must
// end all the same.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "loopback_source.h"
#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;

// Each call returns, or is refused, well within this.
constexpr std::chrono::seconds kCallDeadline{15};

enum class Call { connect, disconnect, modeChange, destroy };

const char* nameOf(Call call) {
    switch (call) {
        case Call::connect:
            return "connect";
        case Call::disconnect:
            return "disconnect";
        case Call::modeChange:
            return "mode change";
        case Call::destroy:
            return "destruction";
    }
    return "?";
}

// Shared with the callbacks, which may outlive a failed assertion.
struct Cell {
    std::mutex mutex;
    std::condition_variable changed;
    int met = 0;       // callbacks that reached the meeting point
    int returned = 0;  // calls that returned
    std::string outcome[2];
    std::atomic<bool> fired[2] = {false, false};
    // Each robot is touched only by its own slot's owner: the test before
    // and after the callbacks, and the partner's callback in between.
    std::unique_ptr<VelmoRobot> robot[2];
};

// Makes `call` on the robot in slot `slot`; what came of it.
std::string make(Call call, Cell& cell, int slot) {
    std::error_code ec;
    VelmoRobot& robot = *cell.robot[slot];
    switch (call) {
        case Call::connect:
            robot.connectToRobot(ec);
            break;
        case Call::disconnect:
            robot.disconnectFromRobot(ec);
            break;
        case Call::modeChange:
            // Ends the motion queue, whose threads run moveExecution callbacks.
            robot.setMotionControlMode(MotionControlMode::NrtQLTask, ec);
            break;
        case Call::destroy:
            cell.robot[slot].reset();
            return "destroyed";
    }
    return std::to_string(ec.value());
}

// The callback of the robot in slot `own`: the first time only, meets the
// partner's callback, then makes `call` on the partner.
std::function<void()> partnerCall(const std::shared_ptr<Cell>& cell, int own, Call call) {
    return [cell, own, call] {
        if (cell->fired[own].exchange(true)) return;
        {
            std::unique_lock<std::mutex> lock(cell->mutex);
            ++cell->met;
            cell->changed.notify_all();
            // Both callbacks run at once; after the deadline it goes on alone.
            cell->changed.wait_for(lock, kCallDeadline, [&] { return cell->met == 2; });
        }
        const std::string outcome = make(call, *cell, 1 - own);
        std::lock_guard<std::mutex> lock(cell->mutex);
        cell->outcome[1 - own] = outcome;
        ++cell->returned;
        cell->changed.notify_all();
    };
}

// The controller's word that the partner's queued move "partner#1" ended,
// which runs the partner's moveExecution callback.
void finishPartnerMove(tandu::sim::SimController& sim) {
    Json::Value feedback;
    feedback["data"]["id"] = "partner#1";
    feedback["data"]["point"] = 0;
    feedback["data"]["msg"] = "finish";
    sim.notify("move.last_error_with_setting", feedback);
}

class PartnerLifecycleTest : public RobotClassTest {};

TEST_F(PartnerLifecycleTest, CallbacksMakingLifecycleCallsOnEachOtherAllReturn) {
    // Two simulated controllers, each binding the controller's UDP port.
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    const Call calls[] = {Call::connect, Call::disconnect, Call::modeChange, Call::destroy};
    constexpr int kRuns = 3;
    for (const bool handlerOfA : {false, true}) {
        for (const Call onB : calls) {
            for (const Call onA : calls) {
                for (int run = 0; run < kRuns; ++run) {
                    SCOPED_TRACE(std::string(handlerOfA ? "A's connection handler: " : "A's safety callback: ") +
                                 nameOf(onB) + " of B; B's moveExecution callback: " + nameOf(onA) + " of A; run " +
                                 std::to_string(run));
                    std::unique_ptr<tandu::sim::SimController> sims[2] = {startModel("VelmoRobot"),
                                                                          startModel("VelmoRobot")};
                    auto cell = std::make_shared<Cell>();
                    for (int slot = 0; slot < 2; ++slot) {
                        cell->robot[slot] = std::make_unique<VelmoRobot>();
                        changeTimeouts(*cell->robot[slot], [](internal::Timeouts& t) {
                            t = internal::testing::testTimeouts();
                            t.request = 10s;
                        });
                        cell->robot[slot]->connectToRobot(sims[slot]->address(), sims[slot]->address());
                    }
                    std::error_code ec;
                    const std::function<void()> callOfA = partnerCall(cell, 0, onB);
                    if (handlerOfA) {
                        cell->robot[0]->setConnectionHandler([callOfA](bool) { callOfA(); });
                    } else {
                        cell->robot[0]->setEventWatcher(
                            Event::safety, [callOfA](const EventInfo&) { callOfA(); }, ec);
                        ASSERT_FALSE(ec);
                        ASSERT_TRUE(sims[0]->waitForRequest("safety.event.estop", kStallDeadline));
                    }
                    const std::function<void()> callOfB = partnerCall(cell, 1, onA);
                    cell->robot[1]->setEventWatcher(
                        Event::moveExecution, [callOfB](const EventInfo&) { callOfB(); }, ec);
                    ASSERT_FALSE(ec);
                    ASSERT_TRUE(sims[1]->waitForRequest("move.last_error_with_setting", kStallDeadline));

                    if (handlerOfA) {
                        sims[0]->dropConnections();
                    } else {
                        sims[0]->notify("safety.event.estop", true);
                    }
                    finishPartnerMove(*sims[1]);

                    std::unique_lock<std::mutex> lock(cell->mutex);
                    if (!cell->changed.wait_for(lock, kCallDeadline + kCallDeadline,
                                                [&] { return cell->returned == 2; })) {
                        // Threads waiting for each other cannot be recovered from.
                        ADD_FAILURE() << cell->returned << " of the two calls returned";
                        std::fflush(nullptr);
                        std::_Exit(1);
                    }
                    EXPECT_EQ(cell->met, 2);
                    for (int slot = 0; slot < 2; ++slot) {
                        const Call made = slot == 1 ? onB : onA;
                        const std::string& outcome = cell->outcome[slot];
                        if (made == Call::destroy) {
                            EXPECT_EQ(outcome, "destroyed");
                        } else if (!(handlerOfA && slot == 0)) {
                            // Done, or refused as one of two calls that would
                            // wait for each other. (A, whose connection was
                            // just lost, may also report the loss.)
                            EXPECT_TRUE(outcome == "0" || outcome == "255") << nameOf(made) << ": " << outcome;
                        }
                    }
                    lock.unlock();
                    cell->robot[0].reset();
                    cell->robot[1].reset();
                    // A destruction that went on on a thread of its own ends there.
                    for (auto& sim : sims) EXPECT_TRUE(waitUntil([&] { return sim->openConnections() == 0; }));
                }
            }
        }
    }
}

// A moveExecution callback that destroys its own robot and goes on to a
// lifecycle call on its partner: the robot's end cannot wait for that
// callback, whose queue thread and call must find what they use still there
// (run under AddressSanitizer), and the call, with nothing else under way,
// is made.
TEST_F(PartnerLifecycleTest, CallbackEndingItsOwnRobotThenItsPartner) {
    // Two simulated controllers, each binding the controller's UDP port.
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    for (const Call onA : {Call::connect, Call::disconnect, Call::modeChange, Call::destroy}) {
        SCOPED_TRACE(nameOf(onA));
        std::unique_ptr<tandu::sim::SimController> sims[2] = {startModel("VelmoRobot"), startModel("VelmoRobot")};
        auto cell = std::make_shared<Cell>();
        for (int slot = 0; slot < 2; ++slot) {
            cell->robot[slot] = std::make_unique<VelmoRobot>();
            useTestTimeouts(*cell->robot[slot]);
            cell->robot[slot]->connectToRobot(sims[slot]->address(), sims[slot]->address());
        }
        std::error_code ec;
        cell->robot[1]->setEventWatcher(
            Event::moveExecution,
            [cell, onA](const EventInfo&) {
                if (cell->fired[1].exchange(true)) return;
                cell->robot[1].reset();
                const std::string outcome = make(onA, *cell, 0);
                std::lock_guard<std::mutex> lock(cell->mutex);
                cell->outcome[0] = outcome;
                ++cell->returned;
                cell->changed.notify_all();
            },
            ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(sims[1]->waitForRequest("move.last_error_with_setting", kStallDeadline));
        finishPartnerMove(*sims[1]);

        std::unique_lock<std::mutex> lock(cell->mutex);
        if (!cell->changed.wait_for(lock, kCallDeadline, [&] { return cell->returned == 1; })) {
            ADD_FAILURE() << "the call did not return";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        EXPECT_EQ(cell->outcome[0], onA == Call::destroy ? "destroyed" : "0");
        lock.unlock();
        cell->robot[0].reset();
        // The robot destroyed in its own callback ends on a thread of its own.
        for (auto& sim : sims) EXPECT_TRUE(waitUntil([&] { return sim->openConnections() == 0; }));
    }
}

// A connection handler connects again, ends or changes its own robot: on a
// loss, on the connection made again by itself, and on the first connection
// while the application's connectToRobot waits for that handler. Each call
// returns (or is refused: the last, whose connection waits for it) and the
// robot can be ended; the handler runs on the command channel's own thread,
// which the end stops.
TEST_F(PartnerLifecycleTest, ConnectionHandlerMakingALifecycleCallOnItsOwnRobotReturns) {
    enum class When { onLoss, onReconnection, onFirstConnection };
    for (const When when : {When::onLoss, When::onReconnection, When::onFirstConnection}) {
        for (const Call call : {Call::connect, Call::disconnect, Call::modeChange, Call::destroy}) {
            // Destroyed while the application's connectToRobot runs on it:
            // the application's own mistake.
            if (when == When::onFirstConnection && call == Call::destroy) continue;
            SCOPED_TRACE(std::string(nameOf(call)) + (when == When::onLoss           ? " on a loss"
                                                      : when == When::onReconnection ? " on reconnection"
                                                                                     : " on the first connection"));
            std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
            auto cell = std::make_shared<Cell>();
            cell->robot[0] = std::make_unique<VelmoRobot>();
            useTestTimeouts(*cell->robot[0]);
            const bool actWhenConnected = when != When::onLoss;
            const auto setHandler = [&] {
                cell->robot[0]->setConnectionHandler([cell, call, actWhenConnected](bool connected) {
                    if (connected != actWhenConnected || cell->fired[0].exchange(true)) return;
                    const std::string outcome = make(call, *cell, 0);
                    std::lock_guard<std::mutex> lock(cell->mutex);
                    cell->outcome[0] = outcome;
                    ++cell->returned;
                    cell->changed.notify_all();
                });
            };
            if (when == When::onFirstConnection) setHandler();
            cell->robot[0]->connectToRobot(sim->address(), sim->address());
            if (when != When::onFirstConnection) {
                setHandler();
                sim->dropConnections();
            }

            std::unique_lock<std::mutex> lock(cell->mutex);
            if (!cell->changed.wait_for(lock, kCallDeadline, [&] { return cell->returned == 1; })) {
                ADD_FAILURE() << "the call did not return";
                std::fflush(nullptr);
                std::_Exit(1);
            }
            lock.unlock();
            if (when == When::onFirstConnection) {
                // The connection it was called for waits for the handler.
                EXPECT_EQ(cell->outcome[0], "255");
            } else if (call == Call::connect) {
                // Connected again: the robot answers on its new connection.
                EXPECT_EQ(cell->outcome[0], "0");
            }
            if (call == Call::connect || when == When::onFirstConnection) {
                std::error_code ec;
                cell->robot[0]->operationState(ec);
                EXPECT_FALSE(ec) << ec.message();
            }
            cell->robot[0].reset();
            EXPECT_TRUE(waitUntil([&] { return sim->openConnections() == 0; }));
        }
    }
}

}  // namespace
}  // namespace qorvex::testing
