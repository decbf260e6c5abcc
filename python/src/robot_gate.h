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
// The state stream's calls (updateRobotState, stopReceiveRobotState) skip it
// too: the library stops a stream safely while it is read, and a stop must
// be able to end a read that waits.
//
// The gate is taken and let go with the interpreter lock released, so a call
// waiting at it never holds the lock that the holder needs to return.

#include <memory>
#include <shared_mutex>

#include "robot_holder.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

/// The gate of `robot`, made on first use; it lives until forgetRobotGate.
std::shared_mutex& robotGate(const qorvex::BaseRobot& robot);

/// One call's passage through the gate of its robot.
class RobotCall {
public:
    enum Kind { ordinary, lifecycle };

    RobotCall(const qorvex::BaseRobot& robot, Kind kind) : kind_(kind) {
        if (deliveringEvent()) return;
        gate_ = &robotGate(robot);
        if (kind_ == lifecycle) {
            gate_->lock();
        } else {
            gate_->lock_shared();
        }
    }
    ~RobotCall() {
        if (gate_ == nullptr) return;
        if (kind_ == lifecycle) {
            gate_->unlock();
        } else {
            gate_->unlock_shared();
        }
    }
    RobotCall(const RobotCall&) = delete;
    RobotCall& operator=(const RobotCall&) = delete;

private:
    Kind kind_;
    std::shared_mutex* gate_ = nullptr;
};

}  // namespace pythonBind
