// The control loop: its cycle, and how its end reaches the application. The
// thread itself belongs to the core's LoopRunner.

#include "realtime/rt_core.h"
#include "realtime/rt_requests.h"
#include "realtime/thread_priority.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

using Impld = MotionControl<MotionControlMode::RtCommand>::Impld;
using internal::rt::LoopRunner;
using internal::rt::StopCause;

template <class Command>
void Impld::_sendOrFinish(Command& command) {
    if (loop_.stopRequested()) return;  // stopped while the callback ran
    if (command.isFinished()) {
        // A finished command is not sent: the controller holds the last one.
        // The run has finished only once the controller heard the stop.
        stopMotion(std::chrono::milliseconds(400), true);
        runFinished_ = true;
        return;
    }
    _do_send(command);
}

template <class Command>
void Impld::setCallback(const std::function<Command()>& callback, bool useStateData) {
    const std::chrono::milliseconds timeout(receiveTimeoutMs_);
    if (useStateData) {
        DataReceiver* stateReceiver = &receiver();
        recvFunc_ = [this, stateReceiver, timeout] {
            std::size_t dropped = 0;
            stateReceiver->updateNewest(timeout, dropped, probe_);
            if (dropped == 0) {
                lateStretch_ = false;
            } else if (!lateStretch_) {
                // Once per stretch of late cycles, not once per cycle.
                lateStretch_ = true;
                internal::robotlog::writeGlobalInPlace(spdlog::level::warn,
                                                       "real-time loop late: dropped {} queued state packets", dropped);
            }
        };
    } else {
        recvFunc_ = [this, timeout] { sender_.checkError(timeout); };
    }
    sendFunc_ = [this, callback] {
        // A loop whose controller is gone would command nobody; one that is
        // connected but silent runs on, paced by the receive time-out.
        requireController();
        mark(internal::LoopMark::callbackStart);
        Command command = [&] {
            const internal::CallbackScope scope(callbackOwner_);
            return callback();
        }();
        mark(internal::LoopMark::callbackEnd);
        _sendOrFinish(command);
    };
    useStateData_ = useStateData;
    loopName_ = kRealtimeLoop;
    callbackSet_ = true;
}

template <class Command>
void Impld::setFill(std::function<void(Command&)> fill, Command buffer, const char* loop) {
    sendFunc_ = [this, fill = std::move(fill), command = std::move(buffer)]() mutable {
        mark(internal::LoopMark::callbackStart);
        fill(command);
        mark(internal::LoopMark::callbackEnd);
        _sendOrFinish(command);
    };
    recvFunc_ = [this, timeout = std::chrono::milliseconds(receiveTimeoutMs_)] { sender_.checkError(timeout); };
    useStateData_ = false;
    loopName_ = loop;
    callbackSet_ = true;
}

void Impld::requireNoLoop() const {
    if (loop_.held() && !loop_.ended()) throw RealtimeStateException(internal::getExceptionStr(34));
}

LoopRunner::Run Impld::startLoop() {
    if (loop_.onLoopThread()) return 0;  // its own run is still going
    const std::unique_lock<std::mutex> control = lockControl();
    if (loop_.held()) {
        if (!loop_.ended()) return loop_.current();
        // Ended by itself: join it, and let the application hear why it ended.
        const LoopRunner::End end = loop_.join(loop_.current());
        if (end.collected) reportFailure(end.failure);
    }
    if (useStateData_ && !receiver().isReceiving()) throw RealtimeStateException(receiver().notReceivingText());
    if (!motionStarted_) throw RealtimeStateException(internal::getExceptionStr(19));
    if (!callbackSet_) throw RealtimeStateException(internal::getExceptionStr(31));
    runFinished_ = false;
    lateStretch_ = false;
    try {
        return loop_.start([this] { _do_loop(); }, owner_.lock());
    } catch (const std::system_error& e) {
        throw internal::rt::threadNotStarted(e.code(), loopName_);
    }
}

void Impld::reportFailure(const std::exception_ptr& failure) {
    if (!failure) return;
    // A failed stop of a finished motion has already been sent and waited
    // for: it is not repeated.
    stopMotionIfStarted();
    std::rethrow_exception(failure);
}

void Impld::_do_loop() {
    if (useStateData_ && receiver().isReceiving()) receiver().flush();
    sender_.flush();
    sender_.setProbe(probe_);
    while (!loop_.stopRequested()) {
        recvFunc_();
        if (loop_.stopRequested()) break;
        sendFunc_();
    }
}

// --- the public loop operations ---------------------------------------------------

template <class Command>
void MotionControl<MotionControlMode::RtCommand>::setControlLoop(const std::function<Command()>& callback, int priority,
                                                                 bool useStateDataInLoop) {
    const std::unique_lock<std::mutex> control = d_->lockControl();
    d_->requireNoLoop();
    setThreadPriority(priority);
    d_->setCallback(callback, useStateDataInLoop);
}

void MotionControl<MotionControlMode::RtCommand>::startLoop(bool blocking) {
    internal::rt::logInfo(_service(), "exec startLoop {}", blocking);
    const LoopRunner::Run run = d_->startLoop();
    if (!blocking) return;
    // This run, not one another thread starts after it.
    const LoopRunner::End end = d_->loop_.join(run);
    if (end.failure) {
        const std::unique_lock<std::mutex> control = d_->lockControl();
        d_->reportFailure(end.failure);
    }
    // Ended by stopLoop or stopMove, the application's own ways to end it;
    // cut off by the robot or the connection's end, the caller must hear that
    // it did not end so.
    if (end.cause == StopCause::release || end.cause == StopCause::disconnect) {
        throw RealtimeMotionException(internal::getExceptionStr(35) + internal::rt::stopCauseText(end.cause));
    }
}

void MotionControl<MotionControlMode::RtCommand>::stopLoop() {
    internal::rt::logInfo(_service(), "exec stopLoop");
    const std::unique_lock<std::mutex> control = d_->lockControl();
    // Inside the callback the loop ends once the callback returns.
    const LoopRunner::End end = d_->loop_.join(d_->loop_.requestStop(StopCause::loop));
    if (end.failure) d_->reportFailure(end.failure);
}

template TANDU_API void MotionControl<MotionControlMode::RtCommand>::setControlLoop<JointPosition>(
    const std::function<JointPosition()>&, int, bool);
template TANDU_API void MotionControl<MotionControlMode::RtCommand>::setControlLoop<CartesianPosition>(
    const std::function<CartesianPosition()>&, int, bool);
template TANDU_API void MotionControl<MotionControlMode::RtCommand>::setControlLoop<Torque>(
    const std::function<Torque()>&, int, bool);
template void Impld::setFill<JointPosition>(std::function<void(JointPosition&)>, JointPosition, const char*);
template void Impld::setFill<CartesianPosition>(std::function<void(CartesianPosition&)>, CartesianPosition,
                                                const char*);

}  // namespace qorvex
