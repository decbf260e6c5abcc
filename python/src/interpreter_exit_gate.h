#pragma once

// Lets threads into the interpreter only while it is not shutting down, and
// lets the shutdown wait for those already inside (interpreter_exit.h): the
// library's threads that deliver events, and the threads that take the
// interpreter lock back after a call.
//
// At exit the interpreter ends every foreign thread that waits for its lock,
// wherever that thread is, by unwinding it; by then it has freed the thread's
// state, so an object released on the way out touches freed memory. A thread
// that finishes its delivery before the interpreter finalises is never ended
// that way.
//
// Built from atomics alone, so that it has nothing to destroy: the library's
// detached threads may still pass it while the process destroys its statics.

#include <atomic>
#include <chrono>
#include <thread>

namespace pythonBind {

class InterpreterExitGate {
public:
    /// One library thread's passage, from before it asks for the interpreter
    /// lock until it has let go of every Python object.
    class Pass {
    public:
        explicit Pass(InterpreterExitGate& gate) : gate_(gate) {
            // Counted before the test: the closing side sets the flag before it
            // reads the count, so one of the two sees the other.
            gate_.inside_.fetch_add(1);
            admitted_ = !gate_.closed_.load();
            if (!admitted_) gate_.inside_.fetch_sub(1);
        }
        ~Pass() {
            if (admitted_) gate_.inside_.fetch_sub(1);
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        /// False once the gate is closed: the thread must not touch Python.
        bool admitted() const { return admitted_; }

    private:
        InterpreterExitGate& gate_;
        bool admitted_ = false;
    };

    /// Admits no new passage from now on.
    void close() { closed_.store(true); }

    bool closed() const { return closed_.load(); }

    /// Waits until every admitted passage has ended: true then; false as
    /// soon as `interrupted()`, asked every 50 ms or so, is true. Call without
    /// the interpreter lock, which the threads inside may need in order to
    /// finish. Runs once, at exit, and usually finds nobody inside; polling
    /// keeps the gate free of a condition variable that would be destroyed
    /// under the threads' feet.
    template <class Interrupted>
    bool waitUntilEmpty(Interrupted interrupted) const {
        constexpr int kPollsBetweenAsks = 50;
        for (int polls = 1; inside_.load() != 0; ++polls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (polls % kPollsBetweenAsks == 0 && interrupted()) return false;
        }
        return true;
    }

private:
    std::atomic<int> inside_{0};
    std::atomic<bool> closed_{false};
};

}  // namespace pythonBind
