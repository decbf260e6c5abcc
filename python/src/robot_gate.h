#pragma once

// Orders one robot's lifecycle calls (connectToRobot, disconnectFromRobot,
// setMotionControlMode) against its other calls. The library lets one thread
// drive a robot's life while no other call runs on it; Python threads reach
// a robot at once since the adapters release the interpreter lock. So every
// call that releases the lock holds the robot's gate while it runs: shared
// for an ordinary call, alone for a lifecycle call.
//
// Calls made while an event is delivered skip the gate: a lifecycle call may
// be joining the very thread that delivers (the motion queue's), and a call
// on a Python thread may be delivering from inside its own library call.
// For the same reason, while one of the robot's event callbacks runs, the
// gate admits ordinary calls from every thread even beside a lifecycle call:
// a lifecycle call cannot get past the end of the threads that deliver (the
// motion queue's, the event callback threads) while the callback runs, and
// the callback may wait for a call that it hands to another thread (a
// pool's). Such calls run beside the lifecycle call's
// first part, as the callback's own calls do: the requests and the stop that
// precede the join.
// The state stream's calls (updateRobotState, stopReceiveRobotState) skip it
// too: the library stops a stream safely while it is read, and a stop must
// be able to end a read that waits.
//
// The gate is taken and let go with the interpreter lock released, so a call
// waiting at it never holds the lock that the holder needs to return.
//
// Each robot's gate also keeps the controller address the robot was last
// given, so that the robot's deletion on a thread of its own can hold back
// new connections to that controller (robot_holder.h).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "robot_holder.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

class RobotGate {
public:
    /// Waits while a lifecycle call holds the gate, unless an event callback
    /// of the robot is running.
    void enterShared();
    void leaveShared();
    /// Waits until no other call holds the gate.
    void enterAlone();
    void leaveAlone();

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins();
    void deliveryEnds();

    void setAddress(const std::string& address);
    std::string address() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int shared_ = 0;
    bool alone_ = false;
    int deliveries_ = 0;
    int waiting_ = 0;  // calls waiting in enterShared or enterAlone
    std::string address_;
};

/// The gate of `robot`, made on first use; it lives until forgetRobotGate
/// and as long as a call or a callback holds it.
std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot);

/// One call's passage through the gate of its robot.
class RobotCall {
public:
    enum Kind { ordinary, lifecycle };

    RobotCall(const qorvex::BaseRobot& robot, Kind kind) : kind_(kind) {
        if (deliveringEvent()) return;
        gate_ = robotGate(robot);
        if (kind_ == lifecycle) {
            gate_->enterAlone();
        } else {
            gate_->enterShared();
        }
    }
    ~RobotCall() {
        if (!gate_) return;
        if (kind_ == lifecycle) {
            gate_->leaveAlone();
        } else {
            gate_->leaveShared();
        }
    }
    RobotCall(const RobotCall&) = delete;
    RobotCall& operator=(const RobotCall&) = delete;

private:
    Kind kind_;
    std::shared_ptr<RobotGate> gate_;
};

}  // namespace pythonBind
