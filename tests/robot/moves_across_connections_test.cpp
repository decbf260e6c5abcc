// The fate of queued moves when the queue stops following them: whichever
// way the connection ends (the controller killed and started again before a
// connection call or the robot's own reconnection, a connection call or a
// disconnection on a running controller, a controller that never comes
// back), every move sent and not finished, and every move still waiting to
// be sent, reaches the program's moveExecution callback exactly once, with
// 256 and not reached; a switch to a motion-control mode the queue does not
// drive (real-time control, the task mode) reports each the same way with
// 262. A program that waits for each move's report never waits for good.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "robot_fixture.h"
#include "sim/arm/motion_sim.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
// Named apart: the robot tests are compiled in batches.
namespace moves_across_connections {
namespace {

// How the connection ends, and how the robot connects again, if it does.
enum class End {
    restartedThenConnectByEc,
    restartedThenConnectByAddresses,
    restartedThenChannelReconnects,
    connectByEcOnRunningController,
    connectByAddressesOnRunningController,
    disconnect,
    killedNeverBack,
    switchToRtCommand,
    switchToNrtQLTask,
};

// The row's name in the test's output.
const char* nameOf(End end) {
    switch (end) {
        case End::restartedThenConnectByEc:
            return "KilledRestartedThenConnectToRobotEc";
        case End::restartedThenConnectByAddresses:
            return "KilledRestartedThenConnectToRobotAddresses";
        case End::restartedThenChannelReconnects:
            return "KilledRestartedThenOwnReconnection";
        case End::connectByEcOnRunningController:
            return "ConnectToRobotEcOnRunningController";
        case End::connectByAddressesOnRunningController:
            return "ConnectToRobotAddressesOnRunningController";
        case End::disconnect:
            return "DisconnectFromRobot";
        case End::killedNeverBack:
            return "KilledNeverBack";
        case End::switchToRtCommand:
            return "SwitchToRtCommand";
        case End::switchToNrtQLTask:
            return "SwitchToNrtQLTask";
    }
    return "?";
}

bool restarts(End end) {
    return end == End::restartedThenConnectByEc || end == End::restartedThenConnectByAddresses ||
           end == End::restartedThenChannelReconnects;
}

bool switchesMode(End end) { return end == End::switchToRtCommand || end == End::switchToNrtQLTask; }

MoveLCommand moveL(double x) { return MoveLCommand(CartesianPosition(std::array<double, 6>{x, 0, 0.5, 0, 0, 0}), 500); }

// The reports the robot's moveExecution callback received, shared with the
// callback, which may still run after a failed assertion has left the test.
// The callback calls back into the robot (the record, and an append on the
// first report of a watched move) as a program waiting for its moves does:
// a report made under one of the queue's locks would never return.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> watched;  // the test's moves
    std::vector<EventInfo> list;
    std::optional<std::string> appendedInside;  // the callback's own append
    std::error_code appendedInsideEc;
    std::error_code readInside;

    std::size_t countOf(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const EventInfo& info) {
            return std::any_cast<std::string>(info.at("cmdID")) == id;
        }));
    }
    // Waits until every watched move has a report.
    bool waitForEach() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kStallDeadline, [&] {
            return std::all_of(watched.begin(), watched.end(), [&](const std::string& id) {
                return std::any_of(list.begin(), list.end(), [&](const EventInfo& info) {
                    return std::any_cast<std::string>(info.at("cmdID")) == id;
                });
            });
        });
    }
};

void watch(BaseRobot& robot, const std::shared_ptr<Reports>& reports) {
    std::error_code ec;
    robot.setEventWatcher(
        Event::moveExecution,
        [&robot, reports](const EventInfo& info) {
            bool callBack = false;
            {
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->list.push_back(info);
                const std::string id = std::any_cast<std::string>(info.at("cmdID"));
                callBack = !reports->appendedInside &&
                           std::find(reports->watched.begin(), reports->watched.end(), id) != reports->watched.end();
                if (callBack) reports->appendedInside = std::string();
            }
            if (callBack) {
                std::error_code inside;
                robot.queryEventInfo(Event::moveExecution, inside);
                std::string id;
                robot.moveAppend(moveL(0.3), id, inside);
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->appendedInside = id;
                reports->appendedInsideEc = inside;
            }
            reports->changed.notify_all();
        },
        ec);
    ASSERT_FALSE(ec) << ec.message();
}

class MovesAcrossConnectionsTest : public RobotTest, public ::testing::WithParamInterface<End> {};

TEST_P(MovesAcrossConnectionsTest, EveryMoveInFlightIsReportedLostExactlyOnce) {
    const End end = GetParam();
    std::unique_ptr<tandu::sim::SimController> sim = startSim();
    standPowered(*sim);
    const std::string address = sim->address();
    TestRobot robot;
    changeTimeouts(robot, [&](internal::Timeouts& t) {
        // Where the test connects again itself, only its call does.
        if (end != End::restartedThenChannelReconnects) t.reconnectDelay = kStallDeadline;
    });
    robot.connect(address, "127.0.0.1");
    ASSERT_TRUE(sim->waitForRequest("move.reset", kStallDeadline));
    auto reports = std::make_shared<Reports>();
    watch(robot, reports);

    // Three points in flight (one move, then one of two points), and a move
    // waiting behind them; the queue is not started, so none finishes.
    std::error_code ec;
    robot.setMaxCacheSize(3, ec);
    ASSERT_FALSE(ec);
    std::string single;
    std::string pair;
    std::string waiting;
    robot.moveAppend(moveL(0), single, ec);
    ASSERT_FALSE(ec) << ec.message();
    robot.moveAppend({moveL(0.1), moveL(0.2)}, pair, ec);
    ASSERT_FALSE(ec) << ec.message();
    robot.moveAppend(moveL(0.3), waiting, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(sim->extension<tandu::sim::MotionSim>().waitForReceived(2, kStallDeadline));
    ASSERT_EQ(robot.impl().nrtControl_->inFlight(), 3);
    {
        std::lock_guard<std::mutex> lock(reports->mutex);
        reports->watched = {single, pair, waiting};
    }

    std::optional<tandu::sim::AddressClaim> claim;
    if (restarts(end) || end == End::killedNeverBack) {
        claim.emplace(tandu::sim::SimController::kill(std::move(sim)));
    }
    if (restarts(end)) sim = std::make_unique<tandu::sim::SimController>(tandu::sim::SimOptions{}, std::move(*claim));
    switch (end) {
        case End::restartedThenConnectByEc:
        case End::connectByEcOnRunningController:
            robot.connect(ec);
            EXPECT_FALSE(ec) << ec.message();
            break;
        case End::restartedThenConnectByAddresses:
        case End::connectByAddressesOnRunningController:
            EXPECT_NO_THROW(robot.connect(address, "127.0.0.1"));
            break;
        case End::restartedThenChannelReconnects: {
            // The queue resets the new controller's queue once the channel
            // is back; a move appended then leaves after the lost ones were
            // reported, so its arrival ends what could still report them.
            ASSERT_TRUE(sim->waitForRequest("move.reset", kStallDeadline));
            std::string after;
            robot.moveAppend(moveL(0.4), after, ec);
            EXPECT_FALSE(ec) << ec.message();
            EXPECT_TRUE(sim->waitFor(
                [&] {
                    const auto& received = sim->extension<tandu::sim::MotionSim>().values().received;
                    return std::find(received.begin(), received.end(), after) != received.end();
                },
                kStallDeadline));
            break;
        }
        case End::disconnect:
            robot.disconnectFromRobot(ec);
            EXPECT_FALSE(ec) << ec.message();
            break;
        case End::killedNeverBack:
            // Reported without any call of the program's; a disconnection
            // after that reports nothing more.
            EXPECT_TRUE(reports->waitForEach());
            robot.disconnectFromRobot(ec);
            break;
        case End::switchToRtCommand:
        case End::switchToNrtQLTask:
            robot.setMotionControlMode(
                end == End::switchToRtCommand ? MotionControlMode::RtCommand : MotionControlMode::NrtQLTask, ec);
            EXPECT_FALSE(ec) << ec.message();
            // Reported before the switch returns, on this thread; neither
            // the queue's return nor a disconnection reports them again.
            for (const std::string& id : {single, pair, waiting}) EXPECT_EQ(reports->countOf(id), 1u) << id;
            robot.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
            EXPECT_FALSE(ec) << ec.message();
            robot.disconnectFromRobot(ec);
            EXPECT_FALSE(ec) << ec.message();
            break;
    }

    ASSERT_TRUE(reports->waitForEach());
    std::lock_guard<std::mutex> lock(reports->mutex);
    for (const std::string& id : reports->watched) {
        SCOPED_TRACE(id);
        std::vector<EventInfo> mine;
        std::copy_if(reports->list.begin(), reports->list.end(), std::back_inserter(mine),
                     [&](const EventInfo& info) { return std::any_cast<std::string>(info.at("cmdID")) == id; });
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(std::any_cast<std::error_code>(mine.front().at("error")),
                  internal::makeError(switchesMode(end) ? 262 : 256));
        EXPECT_FALSE(std::any_cast<bool>(mine.front().at("reachTarget")));
    }
    // The callback's calls into the robot returned. After a mode switch the
    // robot is in its new mode when the moves are reported: a move appended
    // there is refused, not sent where no queue follows it.
    ASSERT_TRUE(reports->appendedInside.has_value());
    if (switchesMode(end)) {
        EXPECT_EQ(reports->appendedInsideEc, internal::makeError(262));
        EXPECT_TRUE(reports->appendedInside->empty());
    } else {
        EXPECT_FALSE(reports->appendedInside->empty());
    }
}

// A destruction ends the connection too, but reports nothing of its own: the
// program that destroys its robot hears of it no more.
TEST_F(RobotTest, DestroyingTheRobotReportsNoMoveInFlight) {
    std::unique_ptr<tandu::sim::SimController> sim = startSim();
    standPowered(*sim);
    auto reports = std::make_shared<Reports>();
    {
        TestRobot robot;
        robot.connect(sim->address(), "127.0.0.1");
        watch(robot, reports);
        std::error_code ec;
        std::string id;
        robot.moveAppend(moveL(0), id, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(sim->extension<tandu::sim::MotionSim>().waitForReceived(1, kStallDeadline));
        ASSERT_EQ(robot.impl().nrtControl_->inFlight(), 1);
    }
    std::lock_guard<std::mutex> lock(reports->mutex);
    EXPECT_TRUE(reports->list.empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, MovesAcrossConnectionsTest,
                         ::testing::Values(End::restartedThenConnectByEc, End::restartedThenConnectByAddresses,
                                           End::restartedThenChannelReconnects, End::connectByEcOnRunningController,
                                           End::connectByAddressesOnRunningController, End::disconnect,
                                           End::killedNeverBack, End::switchToRtCommand, End::switchToNrtQLTask),
                         [](const ::testing::TestParamInfo<End>& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace moves_across_connections
}  // namespace qorvex::testing
