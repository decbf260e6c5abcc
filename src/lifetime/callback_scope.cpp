/*
 * Each thread keeps two lists, of the callbacks and of the lifecycle calls it runs, linked through
 * the scope objects themselves, so walking them needs no lock. A LifecycleCall takes a ticket from
 * its target's rule, marks the owners along the callback list, then asks the rule whether it may
 * wait; its destructor takes all of that back. One owner's mutex is held at a time, so calls on
 * different robots impose no lock order.
 */
#include "lifetime/callback_scope.h"

#include <utility>

namespace qorvex::internal {

namespace {

// The innermost callback the calling thread runs, if any.
thread_local CallbackLink* innermostLink = nullptr;
// The innermost lifecycle call the calling thread makes, if any.
thread_local const LifecycleCall* innermostCall = nullptr;

}  // namespace

CallbackScope::CallbackScope(std::shared_ptr<CallbackOwner> owner) noexcept : owner_(std::move(owner)) {
    link_.owner = owner_.get();
    link_.outer = innermostLink;
    innermostLink = &link_;
}

CallbackScope::~CallbackScope() { innermostLink = link_.outer; }

bool insideCallback() noexcept {
    for (const CallbackLink* link = innermostLink; link != nullptr; link = link->outer) {
        if (link->owner != nullptr) return true;
    }
    return false;
}

LifecycleCall::LifecycleCall(const CallbackOwner& target) noexcept : LifecycleCall(target, innermostLink) {
    outerCall_ = innermostCall;
    // Nested in one other call on the same robot this gives 2, so waitsForTurn is false: an outer
    // call that runs still holds a smaller ticket, and waiting behind it would never end.
    for (const LifecycleCall* call = outerCall_; call != nullptr; call = call->outerCall_) {
        if (&call->target_ == &target_) ++ownCallsOnTarget_;
    }
    innermostCall = this;
    look();
    if (!mayWait_) return;
    ran_ = true;
    std::unique_lock<std::mutex> lock(target_.mutex_);
    if (LifecycleRule::waitsForTurn(caller())) {
        target_.turnPassed_.wait(lock, [this] { return target_.rule_.hasTurn(ticket_); });
    }
    target_.rule_.runs();
}

LifecycleCall::LifecycleCall(const CallbackOwner& target, CallbackLink* innermost) noexcept
    : target_(target), innermost_(innermost) {
    {
        std::lock_guard<std::mutex> lock(target_.mutex_);
        ticket_ = target_.rule_.arrives();
    }
    for (CallbackLink* link = innermost_; link != nullptr; link = link->outer) {
        if (link->owner == nullptr) continue;
        {
            std::lock_guard<std::mutex> lock(link->owner->mutex_);
            link->owner->rule_.markedInCallback();
        }
        ++link->marks;
        if (link->owner == &target_) {
            // Includes the marks of this thread's enclosing calls: a second call nested in one
            // callback of the target adds 2 here against 2 in the rule, so they do not refuse it.
            own_ += link->marks;
            inTargetsCallback_ = true;
        }
    }
}

LifecycleRule::Caller LifecycleCall::caller() const noexcept {
    return LifecycleRule::Caller{innermost_ != nullptr, inTargetsCallback_, own_, ownCallsOnTarget_};
}

void LifecycleCall::look() noexcept {
    {
        std::lock_guard<std::mutex> lock(target_.mutex_);
        mayWait_ = target_.rule_.mayWait(caller());
        if (mayWait_) return;
        target_.rule_.givesUpTurn(ticket_);
    }
    target_.turnPassed_.notify_all();
}

LifecycleCall::~LifecycleCall() {
    if (innermostCall == this) innermostCall = outerCall_;
    {
        std::lock_guard<std::mutex> lock(target_.mutex_);
        // Does nothing when look() already gave the ticket up. The call stays under way until its
        // marks are gone and ends() runs.
        target_.rule_.givesUpTurn(ticket_);
    }
    target_.turnPassed_.notify_all();
    for (CallbackLink* link = innermost_; link != nullptr; link = link->outer) {
        if (link->owner == nullptr) continue;
        --link->marks;
        std::lock_guard<std::mutex> lock(link->owner->mutex_);
        link->owner->rule_.unmarkedInCallback();
    }
    std::lock_guard<std::mutex> lock(target_.mutex_);
    target_.rule_.ends(ticket_, ran_);
}

}  // namespace qorvex::internal
