// Queued motion that keeps flowing, for the test programs that end while a
// robot moves: each move that reaches its target lets the program append the
// next from the motion queue's thread.
#pragma once

#include <tanduSDK/robot_types.h>

#include <any>
#include <cstdio>
#include <string>
#include <system_error>

namespace queued_motion {

// Reports a failed step on standard error; false when `ec` holds none.
inline bool failed(const std::error_code& ec, const char* step) {
    if (!ec) return false;
    std::fprintf(stderr, "%s: %s (%d)\n", step, ec.message().c_str(), ec.value());
    return true;
}

inline qorvex::MoveAbsJCommand move() { return qorvex::MoveAbsJCommand({0.0, 0.3, 0.0, 1.2, 0.0, 1.5, 0.0}, 500, 0); }

// Appends the next move. Its refusal is no failure of the program: the robot
// may be ending.
inline void appendNext(qorvex::VelmoHnProRobot& robot) {
    std::string id;
    std::error_code ignored;
    robot.moveAppend(move(), id, ignored);
}

// Sets `robot` moving: `onReached(robot)` runs for each move that reaches
// its target and `onSafety(info)` for each safety event, both on the
// library's threads; three moves are queued, the robot powered and the
// queue started. 0, or 2 when a step failed.
template <class OnReached, class OnSafety>
int startMoving(qorvex::VelmoHnProRobot& robot, OnReached onReached, OnSafety onSafety) {
    std::error_code ec;
    robot.setEventWatcher(
        qorvex::Event::moveExecution,
        [&robot, onReached](const qorvex::EventInfo& info) {
            const auto reached = info.find("reachTarget");
            if (reached == info.end() || !std::any_cast<bool>(reached->second)) return;
            onReached(robot);
        },
        ec);
    if (failed(ec, "watching the execution")) return 2;
    robot.setEventWatcher(qorvex::Event::safety, onSafety, ec);
    if (failed(ec, "watching safety")) return 2;
    std::string id;
    for (int i = 0; i < 3; ++i) {
        robot.moveAppend(move(), id, ec);
        if (failed(ec, "appending")) return 2;
    }
    robot.setPowerState(true, ec);
    if (failed(ec, "powering on")) return 2;
    robot.moveStart(ec);
    if (failed(ec, "starting")) return 2;
    return 0;
}

}  // namespace queued_motion
