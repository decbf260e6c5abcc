// A first robot program: connect to a 6-axis collaborative arm, look at it,
// switch it on, and run a short path of a joint, a linear and a circular
// move while printing what the controller reports and where the joints stand
// before and after it.
//
//   first_robot_program <controller address> [<this computer's address>]

#include <tanduSDK/error_code.h>
#include <tanduSDK/exception.h>
#include <tanduSDK/robot_types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

namespace {

const char* powerText(qorvex::PowerState state) {
    switch (state) {
        case qorvex::PowerState::on:
            return "on";
        case qorvex::PowerState::off:
            return "off";
        case qorvex::PowerState::estop:
            return "emergency stop";
        case qorvex::PowerState::gstop:
            return "safeguard stop";
        default:
            return "unknown";
    }
}

const char* operationText(qorvex::OperationState state) {
    switch (state) {
        case qorvex::OperationState::idle:
            return "idle";
        case qorvex::OperationState::moving:
            return "moving";
        case qorvex::OperationState::drag:
            return "hand-guided";
        case qorvex::OperationState::rtControlling:
            return "real-time control";
        default:
            return "busy";
    }
}

// Ends the program when a call failed.
void check(const std::error_code& ec, const char* what) {
    if (!ec) return;
    std::fprintf(stderr, "%s failed: %s (%d)\n", what, ec.message().c_str(), ec.value());
    std::exit(1);
}

// Prints the robot's joint positions under a heading.
template <class Robot>
void printJoints(Robot& robot, const char* heading) {
    std::error_code ec;
    const auto joints = robot.jointPos(ec);
    check(ec, "reading the joint positions");
    std::printf("%s [rad]:", heading);
    for (double q : joints) std::printf(" %.3f", q);
    std::printf("\n");
}

template <class T>
T infoValue(const qorvex::EventInfo& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end()) return T{};
    const T* value = std::any_cast<T>(&found->second);
    return value ? *value : T{};
}

// What the execution feedback tells about the path, shared with the
// callback, which runs on a thread of the library.
struct PathProgress {
    std::mutex mutex;
    std::condition_variable changed;
    std::string lastCommand;  // id of the path's last move
    bool done = false;
    std::error_code error;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string controller = argc > 1 ? argv[1] : "192.168.0.160";
    const std::string local = argc > 2 ? argv[2] : "";
    std::error_code ec;

    try {
        qorvex::VelmoRobot robot(controller, local);

        const qorvex::Info info = robot.robotInfo(ec);
        check(ec, "reading the robot information");
        std::printf("Connected to %s (%s, %d axes, controller %s)\n", info.id.c_str(), info.type.c_str(),
                    info.joint_num, info.version.c_str());
        std::printf("Power: %s\n", powerText(robot.powerState(ec)));
        check(ec, "reading the power state");
        std::printf("Operation: %s\n", operationText(robot.operationState(ec)));
        check(ec, "reading the operation state");
        printJoints(robot, "Joints");

        // Queued moves run in the non-real-time mode; automatic mode lets them
        // run without the teach pendant's enabling switch.
        robot.setMotionControlMode(qorvex::MotionControlMode::NrtCommandMode, ec);
        check(ec, "choosing non-real-time motion");
        robot.setOperateMode(qorvex::OperateMode::automatic, ec);
        check(ec, "switching to automatic mode");
        robot.setPowerState(true, ec);
        check(ec, "switching the power on");
        std::printf("Power: %s\n", powerText(robot.powerState(ec)));

        PathProgress progress;
        robot.setEventWatcher(
            qorvex::Event::moveExecution,
            [&progress](const qorvex::EventInfo& feedback) {
                const auto command = infoValue<std::string>(feedback, "cmdID");
                const auto point = infoValue<int>(feedback, "wayPointIndex");
                const auto reached = infoValue<bool>(feedback, "reachTarget");
                const auto error = infoValue<std::error_code>(feedback, "error");
                std::printf("  %s point %d: %s\n", command.c_str(), point,
                            error     ? error.message().c_str()
                            : reached ? "reached"
                                      : "under way");
                std::lock_guard<std::mutex> lock(progress.mutex);
                if (error) progress.error = error;
                if (error || (reached && command == progress.lastCommand)) progress.done = true;
                progress.changed.notify_all();
            },
            ec);
        check(ec, "watching the execution");

        // Speeds in mm/s, zones (blending radii) in mm, positions in m and rad.
        qorvex::MoveAbsJCommand home({0.0, 0.3, 1.2, 0.0, 1.5, 0.0}, 500, 0);
        qorvex::MoveLCommand down(qorvex::CartesianPosition({0.45, 0.10, 0.40, 3.14159, 0.0, 1.5708}), 200, 5);
        qorvex::MoveCCommand arc(qorvex::CartesianPosition({0.45, -0.10, 0.40, 3.14159, 0.0, 1.5708}),
                                 qorvex::CartesianPosition({0.55, 0.0, 0.40, 3.14159, 0.0, 1.5708}), 200, 0);
        std::string id;
        robot.moveAppend(home, id, ec);
        check(ec, "queuing the joint move");
        robot.moveAppend(down, id, ec);
        check(ec, "queuing the linear move");
        robot.moveAppend(arc, id, ec);
        check(ec, "queuing the circular move");
        {
            // Nothing moves before moveStart, so no feedback can miss this.
            std::lock_guard<std::mutex> lock(progress.mutex);
            progress.lastCommand = id;
        }

        std::printf("Running the path\n");
        robot.moveStart(ec);
        check(ec, "starting the path");
        {
            std::unique_lock<std::mutex> lock(progress.mutex);
            if (!progress.changed.wait_for(lock, std::chrono::seconds(30), [&] { return progress.done; })) {
                std::fprintf(stderr, "the path did not finish within 30 s\n");
                return 1;
            }
            check(progress.error, "running the path");
        }
        std::printf("Path finished\n");
        printJoints(robot, "Joints after the path");

        robot.disconnectFromRobot(ec);
        check(ec, "disconnecting");
    } catch (const qorvex::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        // The logging library's and the JSON reader's errors: a log file or
        // folder that cannot be made, a configuration file that is not JSON.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
