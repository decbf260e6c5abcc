#include "callback_scope.h"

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
}

LifecycleCall::LifecycleCall(const CallbackOwner& target, CallbackLink* innermost) noexcept
    : target_(target), innermost_(innermost) {
    target_.callsOnIt_.fetch_add(1);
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
}

LifecycleCall::~LifecycleCall() {
    if (innermostCall == this) innermostCall = outerCall_;
    for (CallbackLink* link = innermost_; link != nullptr; link = link->outer) {
        if (link->owner == nullptr) continue;
        --link->marks;
        link->owner->lifecycleCalls_.fetch_sub(1);
    }
    target_.callsOnIt_.fetch_sub(1);
}

}  // namespace qorvex::internal
