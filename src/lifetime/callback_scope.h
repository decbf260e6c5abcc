#pragma once

// What keeps two robots' lifecycle calls, made inside their callbacks, from
// waiting for each other for ever.
//
// A lifecycle call (connection, disconnection, mode change, destruction)
// waits for the robot's threads that run the application's callbacks: its
// event callback threads, its motion queue's threads, its command channel's
// I/O thread, its real-time loop. Made inside a callback, the call itself
// runs on such a thread, and may be waited for: robot A's callback
// disconnecting B waits for B's threads while B's callback disconnecting A
// waits for A's. Each call therefore marks, for its whole run, every robot
// whose callback its thread is running; a call made inside a callback then
// looks whether a callback of its own robot, on another thread, is inside a
// lifecycle call too. If so the two could wait for each other, and this one
// does not wait: it is refused (or, for a destruction, which cannot be,
// finished on a thread of its own). Marking comes before looking, so of two
// such calls at least one sees the other; a call that looked first and waits
// waits only for callbacks whose own lifecycle calls will see it.
//
// A lifecycle call also waits for another thread's lifecycle call on the
// same robot (they take their turns, in the order of their marks): made
// inside a callback of its own robot while another thread's lifecycle call
// on it is under way, which may be waiting for this very callback (a
// connection waits for the new connection's handler), the call is refused
// as well. A call that looked before another marked took its turn before
// it, so no call waits for the turn of one that waits for it. A call made
// inside another one on the same robot on the same thread runs in that
// one's turn; a refused call gives its turn up at once.
//
// Calls made outside callbacks are never refused. They mark the robot they
// are made on, and nothing else: no library thread waits for the
// application's threads, except for a lifecycle call that the application
// makes on a robot while one of the robot's own callbacks makes another on
// it, which the application must not do (one thread drives a robot's life).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace qorvex::internal {

// One per robot, shared with every thread that runs its callbacks.
class CallbackOwner {
public:
    CallbackOwner() = default;
    CallbackOwner(const CallbackOwner&) = delete;
    CallbackOwner& operator=(const CallbackOwner&) = delete;

private:
    friend class LifecycleCall;
    // Lifecycle calls under way inside this robot's callbacks, counted once
    // per callback that encloses them.
    std::atomic<int> lifecycleCalls_{0};
    // Lifecycle calls under way on this robot, on any thread (a call holds
    // its target as const: this count and the turns are all it changes
    // there).
    mutable std::atomic<int> callsOnIt_{0};
    // The turns: each call's ticket, taken with its mark, is held until the
    // call ends or is refused; the smallest one held has the turn.
    mutable std::mutex turnMutex_;
    mutable std::condition_variable turnPassed_;
    mutable std::set<std::uint64_t> tickets_;
    mutable std::uint64_t nextTicket_ = 0;
};

// One callback a thread runs, in the list of those it runs, innermost first.
struct CallbackLink {
    CallbackOwner* owner = nullptr;  // nullptr: of no robot
    CallbackLink* outer = nullptr;
    // Lifecycle calls of this thread that marked `owner` through this link.
    int marks = 0;
};

// Marks the calling thread as running a callback of `owner` (nullptr: of
// no robot) for the scope's life, which it keeps the owner for: the callback
// may end its own robot and go on to other calls. Scopes nest: a callback
// may run another one (a move sent at once reports its failure on the
// caller's thread).
class CallbackScope {
public:
    explicit CallbackScope(std::shared_ptr<CallbackOwner> owner) noexcept;
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const std::shared_ptr<CallbackOwner> owner_;
    CallbackLink link_;
};

// Whether the calling thread runs a callback of a robot.
bool insideCallback() noexcept;

// Held by a lifecycle call of the robot `target` for its whole run.
class LifecycleCall {
public:
    // Marks and looks for the calling thread's callbacks; when the call may
    // wait, waits for its turn (unless it runs inside another call on the
    // target on this thread).
    explicit LifecycleCall(const CallbackOwner& target) noexcept;
    // The two steps apart, for the callbacks `innermost` stands for (tests
    // go through their interleavings): marks now, and look() decides; it
    // takes no turn.
    LifecycleCall(const CallbackOwner& target, CallbackLink* innermost) noexcept;
    ~LifecycleCall();
    LifecycleCall(const LifecycleCall&) = delete;
    LifecycleCall& operator=(const LifecycleCall&) = delete;

    void look() noexcept;
    // False when the call is made inside a callback while a callback of the
    // target on another thread is inside a lifecycle call as well, or while
    // another thread's lifecycle call on the target is under way and this
    // is a callback of the target: waiting could then wait for ever.
    bool mayWait() const noexcept { return mayWait_; }

private:
    const CallbackOwner& target_;
    CallbackLink* const innermost_;
    // This thread's marks on the target, which do not count against it.
    int own_ = 0;
    // The calling thread runs a callback of the target.
    bool inTargetsCallback_ = false;
    // This thread's lifecycle calls on the target, this one included (the
    // calls it encloses on the calling thread, when made by the one-argument
    // constructor).
    int ownCallsOnTarget_ = 1;
    const LifecycleCall* outerCall_ = nullptr;
    bool mayWait_ = true;
    std::uint64_t ticket_ = 0;

    void giveUpTurn() const noexcept;
};

}  // namespace qorvex::internal
