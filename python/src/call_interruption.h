#pragma once

// Ctrl-C during a wait of the module's own: a call waiting at its robot's
// gate (robot_gate.h) behind a lifecycle call, which may itself wait for a
// call that waits for the controller, or a connection waiting for the
// deletion of an earlier robot of its controller (robot_holder.h). Python runs its signal handlers only on
// the main thread and only between bytecodes, so a call that waits with the
// interpreter lock released would see Ctrl-C only once it returns. The gate's
// waits on the main thread therefore look at the signals now and then; when a
// handler raises (KeyboardInterrupt), the wait is given up and the call ends
// with that exception, having held nothing.
//
// Waits inside the library (a request until its reply or time-out) cannot be
// ended from here; the docstrings of the long ones say how long they may take.

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace pythonBind {

/// Thrown by a call whose wait a signal handler's exception ended; that
/// exception is what Python sees (registerCallInterruption).
class CallInterrupted : public std::exception {
public:
    const char* what() const noexcept override { return "call interrupted by a signal"; }
};

/// Records the interpreter's main thread and lets CallInterrupted reach
/// Python as the exception the signal handler raised. At import, with the
/// interpreter lock held.
void registerCallInterruption();

/// On the interpreter's main thread, called with the interpreter lock
/// released: takes the lock for a moment and runs the pending signal
/// handlers; true when one raised, whose exception stays set for the call to
/// report. On any other thread false at once: it never takes the lock, which
/// a daemon thread at exit must not.
bool signalHandlerRaised();

/// Whether the calling thread is the interpreter's main thread, the only one
/// that runs signal handlers.
bool onMainThread();

/// Waits with `awaitUntil(deadline)`, which returns true once what it waits
/// for has come and false at a deadline that came first: true then. On the
/// main thread, a signal handler that raises ends the wait within about
/// 50 ms: false, with the handler's exception set. Call with the interpreter
/// lock released.
template <class AwaitUntil>
bool awaitUnlessInterrupted(AwaitUntil awaitUntil) {
    using Clock = std::chrono::steady_clock;
    if (!onMainThread()) return awaitUntil(Clock::time_point::max());
    while (!awaitUntil(Clock::now() + std::chrono::milliseconds(50))) {
        if (signalHandlerRaised()) return false;
    }
    return true;
}

/// awaitUnlessInterrupted on `changed` (with `lock` held) until `ready()`;
/// `lock` is held again when it returns.
template <class Ready>
bool waitUnlessInterrupted(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready) {
    const bool waited = awaitUnlessInterrupted([&](std::chrono::steady_clock::time_point deadline) {
        if (!lock.owns_lock()) lock.lock();
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            changed.wait(lock, ready);
            return true;
        }
        if (changed.wait_until(lock, deadline, ready)) return true;
        // Not under `lock` while the signals are looked at: the interpreter
        // lock's holder may be on its way to take it.
        lock.unlock();
        return false;
    });
    if (!lock.owns_lock()) lock.lock();
    return waited;
}

}  // namespace pythonBind
