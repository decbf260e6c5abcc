#include "follow_position/caller_priority.h"

#include <pthread.h>
#include <sched.h>

namespace qorvex::internal::follow {

KeepCallerPriority::KeepCallerPriority() {
    sched_param param{};
    saved_ = pthread_getschedparam(pthread_self(), &policy_, &param) == 0;
    priority_ = param.sched_priority;
}

KeepCallerPriority::~KeepCallerPriority() {
    if (!saved_) return;
    int policy = 0;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy == policy_ &&
        current.sched_priority == priority_) {
        return;
    }
    sched_param param{};
    param.sched_priority = priority_;
    pthread_setschedparam(pthread_self(), policy_, &param);  // best effort, as the raise itself
}

}  // namespace qorvex::internal::follow
