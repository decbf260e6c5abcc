#pragma once

// How a ready-made move drives the loop: start its motion, install its
// in-place step, run the loop and wait for its end, and take the step away
// again on every way out. The step refers to the move's own state on the
// caller's stack; left installed, a later startLoop would run it on a dead
// frame.

#include <functional>
#include <mutex>

#include "realtime/rt_core.h"
#include "realtime/rt_requests.h"
#include "realtime/thread_priority.h"
#include "tanduSDK/exception.h"

namespace qorvex::internal::rt {

class MoveStepScope {
public:
    explicit MoveStepScope(MotionControl<MotionControlMode::RtCommand>::Impld& core) : core_(core) {}
    MoveStepScope(const MoveStepScope&) = delete;
    MoveStepScope& operator=(const MoveStepScope&) = delete;

    // Every way out has joined the loop first (or never started it).
    ~MoveStepScope() {
        core_.sendFunc_ = [] {};
        core_.callbackSet_ = false;
    }

private:
    MotionControl<MotionControlMode::RtCommand>::Impld& core_;
};

// Priority 0 and no pacing by the state stream: each cycle waits at most the
// receive time-out for an error datagram. `fill` writes each cycle's command
// into `buffer`, kept by the loop. Returns only when the move has reached its
// target and the controller has heard its stop; every other way out raises
// with its cause, once the motion this move started has been stopped
// ("stop_move" once, by whoever asked: stopMove, the robot's release,
// disconnectNetwork, or here): a stop from anywhere (RealtimeMotionException),
// the connection to the controller lost (RealtimeMotionException, at the
// next cycle), a failed stop at the end, a failure to start the loop.
template <class Command, class Controller>
void runMove(Controller& controller, RtControllerMode mode, std::function<void(Command&)> fill, Command buffer) {
    auto& core = RtControlAccess::core(controller);
    core.requireNoLoop();
    controller.startMove(mode);
    const MoveStepScope scope(core);
    LoopRunner::Run run = 0;
    try {
        ::qorvex::setThreadPriority(0);
        core.setFill(std::function<void(Command&)>([&core, fill = std::move(fill)](Command& command) {
                         core.requireController();
                         fill(command);
                     }),
                     std::move(buffer));
        logInfo(*RtControlAccess::service(controller), "exec startLoop {}", true);
        run = core.startLoop();
    } catch (...) {
        const std::unique_lock<std::mutex> control = core.lockControl();
        core.reportFailure(std::current_exception());
    }
    const LoopRunner::End end = core.loop_.join(run);
    // Whoever else asked the loop to stop has finished its stop of the motion
    // once this lock is taken.
    const std::unique_lock<std::mutex> control = core.lockControl();
    if (end.failure) core.reportFailure(end.failure);
    if (core.runFinished_) return;
    core.stopMotionIfStarted();
    throw RealtimeMotionException(getExceptionStr(35) + stopCauseText(end.cause));
}

}  // namespace qorvex::internal::rt
