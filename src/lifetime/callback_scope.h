#pragma once

// The library's side of a robot's lifecycle rule (lifecycle_rule.h): which
// robots' callbacks each thread runs, and the marks, turn and wait each
// lifecycle call (connection, disconnection, mode change, destruction) holds
// under its robot's mutex.
//
// A lifecycle call waits for the robot's threads that run the application's
// callbacks: its event callback threads, its motion queue's threads, its
// command channel's I/O thread, its real-time loop. Made inside a callback,
// the call runs on such a thread and may be waited for, hence the marks.
// Marks and looks are made under the mutexes of the robots they concern,
// which order them as the rule needs: of two calls that mark and look at
// once, at least one sees the other's mark.
//
// Calls made outside callbacks are never refused. They mark the robot they
// are made on, and nothing else: no library thread waits for the
// application's threads, except for a lifecycle call that the application
// makes on a robot while one of the robot's own callbacks makes another on
// it, which the application must not do (one thread drives a robot's life).

#include <condition_variable>
#include <memory>
#include <mutex>

#include "lifetime/lifecycle_rule.h"

namespace qorvex::internal {

// One per robot, shared with every thread that runs its callbacks: the
// robot's lifecycle rule (lifecycle_rule.h) and what waits on it.
class CallbackOwner {
public:
    CallbackOwner() = default;
    CallbackOwner(const CallbackOwner&) = delete;
    CallbackOwner& operator=(const CallbackOwner&) = delete;

private:
    friend class LifecycleCall;
    // A call holds its target as const: the rule, under the mutex, is all
    // it changes there.
    mutable std::mutex mutex_;
    mutable std::condition_variable turnPassed_;
    mutable LifecycleRule rule_;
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
    // False when the rule refuses the call (LifecycleRule::mayWait):
    // waiting could then wait for ever.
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
    bool ran_ = false;
    LifecycleRule::Ticket ticket_ = 0;

    LifecycleRule::Caller caller() const noexcept;
};

}  // namespace qorvex::internal
