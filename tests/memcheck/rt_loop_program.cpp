// A real-time control loop as a user writes it, linked to the shared library
// as users link it: connect, switch the arm on, stream its state, hold the
// joints where they stand for a number of cycles, finish the motion, and
// return from main, which destroys the robot. scripts/test-all runs it under
// valgrind's memcheck, where every error of the library fails the run.
//
//   rt_loop_program <controller address> [<cycles>]
//
// Exits with 0 once the loop finished, with 1 when a step failed (and says
// which).

#include <tanduSDK/exception.h>
#include <tanduSDK/robot_types.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

void check(const std::error_code& ec, const char* step) {
    if (ec) throw std::runtime_error(std::string(step) + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rt_loop_program <controller address> [<cycles>]\n");
        return 1;
    }
    const long cycles = argc > 2 ? std::stol(argv[2]) : 200;
    try {
        std::error_code ec;
        qorvex::VelmoRobot robot(argv[1], "127.0.0.1");
        robot.setOperateMode(qorvex::OperateMode::automatic, ec);
        check(ec, "switching to automatic mode");
        robot.setPowerState(true, ec);
        check(ec, "switching the power on");
        const std::array<double, 6> joints = robot.jointPos(ec);
        check(ec, "reading the joints");
        robot.setMotionControlMode(qorvex::MotionControlMode::RtCommand, ec);
        check(ec, "choosing real-time control");

        auto rt = robot.getRtMotionController().lock();
        rt->startReceiveRobotState({"q_m"});
        std::atomic<long> ran{0};
        rt->startMove(qorvex::RtControllerMode::jointPosition);
        rt->setControlLoop<qorvex::JointPosition>(
            [&] {
                std::array<double, 6> measured{};
                rt->getStateData("q_m", measured);
                qorvex::JointPosition command(std::vector<double>(joints.begin(), joints.end()));
                if (++ran >= cycles) command.setFinished();
                return command;
            },
            0, true);
        rt->startLoop(true);
        rt->stopReceiveRobotState();
        std::printf("real-time loop finished after %ld cycles\n", ran.load());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rt_loop_program: %s\n", e.what());
        return 1;
    }
    return 0;
}
