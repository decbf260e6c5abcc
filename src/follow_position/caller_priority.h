#pragma once

// Starting a real-time loop raises the calling thread's scheduling so that
// the loop thread it creates inherits it; the caller itself should not stay
// raised. This keeps the caller's scheduling for the duration of a scope and
// puts it back when the scope ends.

#include "platform/thread_priority.h"

namespace qorvex::internal::follow {

class KeepCallerPriority {
public:
    KeepCallerPriority() : saved_(currentThreadScheduling()) {}
    ~KeepCallerPriority() { restoreThreadScheduling(saved_); }
    KeepCallerPriority(const KeepCallerPriority&) = delete;
    KeepCallerPriority& operator=(const KeepCallerPriority&) = delete;

private:
    ThreadScheduling saved_;
};

}  // namespace qorvex::internal::follow
