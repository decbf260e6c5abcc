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
    for (const LifecycleCall* call = outerCall_; call != nullptr; call = call->outerCall_) {
        if (&call->target_ == &target_) ++ownCallsOnTarget_;
    }
    innermostCall = this;
    look();
    if (!mayWait_ || ownCallsOnTarget_ > 1) return;
    std::unique_lock<std::mutex> lock(target_.turnMutex_);
    target_.turnPassed_.wait(lock, [this] { return *target_.tickets_.begin() == ticket_; });
}

LifecycleCall::LifecycleCall(const CallbackOwner& target, CallbackLink* innermost) noexcept
    : target_(target), innermost_(innermost) {
    {
        // Counted and numbered in one step: a call that did not see this
        // one's count took its ticket earlier.
        std::lock_guard<std::mutex> lock(target_.turnMutex_);
        target_.callsOnIt_.fetch_add(1);
        ticket_ = target_.nextTicket_++;
        target_.tickets_.insert(ticket_);
    }
    for (CallbackLink* link = innermost_; link != nullptr; link = link->outer) {
        if (link->owner == nullptr) continue;
        link->owner->lifecycleCalls_.fetch_add(1);
        ++link->marks;
        if (link->owner == &target_) {
            own_ += link->marks;
            inTargetsCallback_ = true;
        }
    }
}

void LifecycleCall::look() noexcept {
    // After the marks, both sequentially consistent: of two calls that mark
    // and look at once, at least one sees the other's mark.
    if (innermost_ == nullptr) return;
    mayWait_ = target_.lifecycleCalls_.load() <= own_ &&
               (!inTargetsCallback_ || target_.callsOnIt_.load() <= ownCallsOnTarget_);
    if (!mayWait_) giveUpTurn();
}

void LifecycleCall::giveUpTurn() const noexcept {
    {
        std::lock_guard<std::mutex> lock(target_.turnMutex_);
        target_.tickets_.erase(ticket_);
    }
    target_.turnPassed_.notify_all();
}

LifecycleCall::~LifecycleCall() {
    if (innermostCall == this) innermostCall = outerCall_;
    giveUpTurn();
    for (CallbackLink* link = innermost_; link != nullptr; link = link->outer) {
        if (link->owner == nullptr) continue;
        --link->marks;
        link->owner->lifecycleCalls_.fetch_sub(1);
    }
    target_.callsOnIt_.fetch_sub(1);
}

}  // namespace qorvex::internal
