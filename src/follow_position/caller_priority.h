#pragma once

// Starting a real-time loop raises the calling thread's scheduling so that
// the loop thread it creates inherits it; the caller itself should not stay
// raised. This keeps the caller's scheduling policy and priority for the
// duration of a scope and puts them back when it ends.

namespace qorvex::internal::follow {

class KeepCallerPriority {
public:
    KeepCallerPriority();
    ~KeepCallerPriority();
    KeepCallerPriority(const KeepCallerPriority&) = delete;
    KeepCallerPriority& operator=(const KeepCallerPriority&) = delete;

private:
    bool saved_ = false;
    int policy_ = 0;
    int priority_ = 0;
};

}  // namespace qorvex::internal::follow
