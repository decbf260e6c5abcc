// Lifecycle calls on one robot take their turns: the robot's safety callback
// is inside a mode change or a disconnection, held there by the controller,
// which keeps the answer to its first request back, when the application
// makes one of those calls on the robot. The application's call sends
// nothing until the callback's call has returned, and then both end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "robot_class_fixture.h"

namespace qorvex::testing {
// Named apart: the robot tests are compiled in batches.
namespace lifecycle_turns {
namespace {

using namespace std::chrono_literals;

enum class Call { modeChange, disconnect };

const char* nameOf(Call call) { return call == Call::modeChange ? "mode change" : "disconnection"; }

// Makes `call` on the robot; what came of it.
std::string make(Call call, BaseRobot& robot) {
    std::error_code ec;
    if (call == Call::modeChange) {
        robot.setMotionControlMode(MotionControlMode::NrtQLTask, ec);
    } else {
        robot.disconnectFromRobot(ec);
    }
    return std::to_string(ec.value());
}

// Shared with the callback and the application's thread, which may outlive
// a failed assertion.
struct Cell {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> fired{false};
    int returned = 0;
    std::string callbackOutcome;
    std::string applicationOutcome;
};

class LifecycleTurnsTest : public RobotClassTest {};

TEST_F(LifecycleTurnsTest, ApplicationsCallWaitsForTheCallbacksCallOnTheSameRobot) {
    constexpr int kRuns = 3;
    // Long enough for a call that runs beside the held one to be seen.
    constexpr auto kBesideWindow = 500ms;
    for (const Call inCallback : {Call::modeChange, Call::disconnect}) {
        for (const Call inApplication : {Call::modeChange, Call::disconnect}) {
            for (int run = 0; run < kRuns; ++run) {
                SCOPED_TRACE(std::string("callback: ") + nameOf(inCallback) +
                             "; application: " + nameOf(inApplication) + "; run " + std::to_string(run));
                std::unique_ptr<tandu::sim::SimController> sim = startModel("VelmoRobot");
                VelmoRobot robot;
                useTestTimeouts(robot);
                robot.connectToRobot(sim->address(), sim->address());
                auto cell = std::make_shared<Cell>();
                std::error_code ec;
                robot.setEventWatcher(
                    Event::safety,
                    [cell, inCallback, &robot](const EventInfo&) {
                        if (cell->fired.exchange(true)) return;
                        const std::string outcome = make(inCallback, robot);
                        std::lock_guard<std::mutex> lock(cell->mutex);
                        cell->callbackOutcome = outcome;
                        ++cell->returned;
                        cell->changed.notify_all();
                    },
                    ec);
                ASSERT_FALSE(ec);
                ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
                // Both calls begin by reading the state: the callback's read
                // is held until the test answers it.
                sim->scriptNext("sys.state", tandu::sim::Reply::never());
                const std::size_t readsBefore = sim->requests("sys.state").size();
                sim->notify("safety.event.estop", true);
                ASSERT_TRUE(sim->waitForRequestCount("sys.state", readsBefore + 1, kStallDeadline));
                const tandu::sim::Request held = sim->requests("sys.state").back();
                const std::size_t requests = sim->requestCount();

                std::thread application([cell, inApplication, &robot] {
                    const std::string outcome = make(inApplication, robot);
                    std::lock_guard<std::mutex> lock(cell->mutex);
                    cell->applicationOutcome = outcome;
                    ++cell->returned;
                    cell->changed.notify_all();
                });
                // Nothing from the application's call while the callback's runs.
                EXPECT_FALSE(sim->waitFor([&] { return sim->requestCount() > requests; }, kBesideWindow));
                sim->pushReply(held, Json::Value("idle"));
                {
                    std::unique_lock<std::mutex> lock(cell->mutex);
                    if (!cell->changed.wait_for(lock, kStallDeadline, [&] { return cell->returned == 2; })) {
                        ADD_FAILURE() << cell->returned << " of the two calls returned";
                        std::fflush(nullptr);
                        std::_Exit(1);
                    }
                    EXPECT_EQ(cell->callbackOutcome, "0");
                }
                application.join();
            }
        }
    }
}

}  // namespace
}  // namespace lifecycle_turns
}  // namespace qorvex::testing
