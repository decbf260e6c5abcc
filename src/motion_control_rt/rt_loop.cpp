// The control loop: its thread, its cycle, and how its failures reach the
// application.

#include <cxxabi.h>

#include "motion_control_rt/rt_core.h"
#include "motion_control_rt/rt_requests.h"
#include "motion_control_rt/thread_priority.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

using Impld = MotionControl<MotionControlMode::RtCommand>::Impld;
using internal::LoopState;

// Builds the two steps that _do_loop runs in each cycle: a receive step that paces it and a send
// step that asks the callback for the next command. The time-out is copied here, so a later change
// of receiveTimeoutMs_ takes effect only at the next setCallback.
template <class Command>
void Impld::setCallback(const std::function<Command()>& callback, bool useStateData) {
    const std::chrono::milliseconds timeout(receiveTimeoutMs_);
    if (useStateData) {
        // Looked up on the caller's thread, so a cut-off controller throws here and not in the
        // loop. The step keeps the bare pointer and uses it in each cycle.
        DataReceiver* stateReceiver = &receiver();
        recvFunc_ = [stateReceiver, timeout] { stateReceiver->updateOnce(timeout); };
    } else {
        recvFunc_ = [this, timeout] { sender_.checkError(timeout); };
    }
    sendFunc_ = [this, callback] {
        Command command = callback();
        if (command.isFinished()) {
            // A finished command is not sent: the controller holds the last one.
            stopMotion(std::chrono::milliseconds(400));
            // This runs on the loop thread, which cannot join itself: the flag ends _do_loop at
            // its next test, and joinLoop is left to another thread.
            loopStop_ = true;
            return;
        }
        _do_send(std::move(command));
    };
    useStateData_ = useStateData;
    callbackSet_ = true;
}

void Impld::startLoop() {
    if (loopThread_.joinable()) {
        if (!loopEnded_) return;  // still running
        // Ended by itself: join it, and let the application hear why it ended.
        if (!joinLoop()) return;
        // After a failed loop this throws, so that call starts nothing. The thread is joined and
        // the state is stopped by then, so the next startLoop goes past this block and starts
        // afresh.
        reportFailure();
    }
    int state = loopState_;
    if (state == static_cast<int>(LoopState::running) || state == static_cast<int>(LoopState::stopping)) return;
    if (useStateData_ && !receiver().isReceiving()) throw RealtimeStateException(internal::getExceptionStr(7));
    if (!motionStarted_) throw RealtimeStateException(internal::getExceptionStr(19));
    if (!callbackSet_) throw RealtimeStateException(internal::getExceptionStr(31));
    // Of several threads that read idle or stopped above, the exchange lets one through; for the
    // others the state has changed and they return.
    if (!loopState_.compare_exchange_strong(state, static_cast<int>(LoopState::running))) return;
    loopFailure_ = nullptr;
    // The flags are reset before the thread exists; done afterwards, the reset could wipe out the
    // end or failure of a very short loop.
    loopEnded_ = false;
    loopStop_ = false;
    try {
        loopThread_ = std::thread([this] { _do_loop(); });
    } catch (...) {
        loopStop_ = true;
        // Without a thread the state must not stay running, or later starts would be turned away.
        loopState_ = static_cast<int>(LoopState::stopped);
        throw;
    }
}

// The exchange from running to stopping picks one joiner; other callers get false at once, without
// waiting. It does not ask the loop to stop, so the joiner blocks until the loop ends for some
// other reason.
bool Impld::joinLoop() {
    int expected = static_cast<int>(LoopState::running);
    if (!loopState_.compare_exchange_strong(expected, static_cast<int>(LoopState::stopping))) return false;
    if (loopThread_.joinable()) loopThread_.join();
    // Set only after the join: a start let in earlier would assign to a thread object that is
    // still joinable, which terminates the process.
    loopState_ = static_cast<int>(LoopState::stopped);
    return true;
}

void Impld::reportFailure() {
    if (!loopFailure_) return;
    const std::exception_ptr failure = loopFailure_;
    stopMotion(std::chrono::nanoseconds(0));
    std::rethrow_exception(failure);
}

void Impld::_do_loop() {
    loopThreadId_ = std::this_thread::get_id();
    try {
        if (useStateData_ && receiver().isReceiving()) receiver().flush();
        sender_.flush();
        // The flag is tested between cycles only, so a stop lets the current receive and send
        // steps finish first.
        while (!loopStop_) {
            recvFunc_();
            if (probe_ == nullptr) {
                sendFunc_();
            } else {
                const auto received = std::chrono::steady_clock::now();
                sendFunc_();
                probe_(received, std::chrono::steady_clock::now());
            }
        }
    } catch (abi::__forced_unwind&) {
        loopStop_ = true;
        loopThreadId_ = std::thread::id();
        loopEnded_ = true;
        // Thread cancellation unwinds the stack this way under glibc, which aborts the process if
        // the exception is swallowed. The flags are set in this handler because the lines after
        // the try block are not reached.
        throw;
    } catch (...) {
        loopStop_ = true;
        // An exception leaving the thread function would call std::terminate, so it is kept for
        // reportFailure to rethrow on the joining thread.
        loopFailure_ = std::current_exception();
    }
    // Cleared because the system may give the id of a finished thread to a new one, which
    // onLoopThread would then mistake for the loop.
    loopThreadId_ = std::thread::id();
    loopEnded_ = true;
}

// --- the public loop operations ---------------------------------------------------

template <class Command>
void MotionControl<MotionControlMode::RtCommand>::setControlLoop(const std::function<Command()>& callback, int priority,
                                                                 bool useStateDataInLoop) {
    // The step functions are plain members the loop thread reads.
    if (d_->loopThread_.joinable() && !d_->loopEnded_) {
        throw RealtimeStateException(internal::getExceptionStr(18));
    }
    // Applies to the calling thread. A new thread on Linux inherits its creator's scheduling by
    // default, so the loop gets this priority when startLoop is called from the same thread. A
    // priority out of range throws before the old callback is replaced.
    setThreadPriority(priority);
    d_->setCallback(callback, useStateDataInLoop);
}

void MotionControl<MotionControlMode::RtCommand>::startLoop(bool blocking) {
    internal::rt::logInfo(_service(), "exec startLoop {}", blocking);
    d_->startLoop();
    if (!blocking) return;
    // Waits until the callback finishes, the loop fails or another thread stops it. If that other
    // thread wins the join, it reports the failure and this call just returns.
    if (d_->joinLoop()) d_->reportFailure();
}

// Called from the callback, this only raises the flag; the thread stays joinable until a later
// startLoop or stopLoop joins it and reports any failure.
void MotionControl<MotionControlMode::RtCommand>::stopLoop() {
    internal::rt::logInfo(_service(), "exec stopLoop");
    d_->stopLoop();
    if (d_->onLoopThread()) return;  // the callback cannot join its own thread
    if (d_->joinLoop()) d_->reportFailure();
}

// The template's body is in this source file, so other sources can link only against the command
// types instantiated here.
template void MotionControl<MotionControlMode::RtCommand>::setControlLoop<JointPosition>(
    const std::function<JointPosition()>&, int, bool);
template void MotionControl<MotionControlMode::RtCommand>::setControlLoop<CartesianPosition>(
    const std::function<CartesianPosition()>&, int, bool);
template void MotionControl<MotionControlMode::RtCommand>::setControlLoop<Torque>(const std::function<Torque()>&, int,
                                                                                  bool);

}  // namespace qorvex
