#pragma once

// How a ready-made move drives the loop: start its motion, install its
// callback, run the loop blocking, and take the callback away again on every
// way out. The callback refers to the move's own state on the caller's
// stack; left installed, a later startLoop would run it on a dead frame.

#include <chrono>
#include <functional>
#include <thread>

#include "motion_control_rt/rt_core.h"

namespace qorvex::internal::rt {

class MoveCallbackScope {
public:
    explicit MoveCallbackScope(MotionControl<MotionControlMode::RtCommand>::Impld& core) : core_(core) {}
    MoveCallbackScope(const MoveCallbackScope&) = delete;
    MoveCallbackScope& operator=(const MoveCallbackScope&) = delete;

    ~MoveCallbackScope() {
        // A stop from another thread may still be joining the loop while the
        // move's own join gave way to it: wait until the loop thread has
        // left the callback before taking it away.
        while (loopMayRun() && !core_.loopEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        core_.sendFunc_ = [] {};
        core_.callbackSet_ = false;
    }

private:
    bool loopMayRun() const {
        const int state = core_.loopState_;
        return state == static_cast<int>(LoopState::running) || state == static_cast<int>(LoopState::stopping);
    }

    MotionControl<MotionControlMode::RtCommand>::Impld& core_;
};

// Priority 0 and no pacing by the state stream: each cycle waits at most the
// receive time-out for an error datagram.
template <class Command, class Controller>
void runMove(Controller& controller, RtControllerMode mode, const std::function<Command()>& callback) {
    controller.startMove(mode);
    controller.template setControlLoop<Command>(callback, 0, false);
    const MoveCallbackScope scope(RtControlAccess::core(controller));
    controller.startLoop(true);
}

}  // namespace qorvex::internal::rt
