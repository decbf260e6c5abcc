/*
 * Turns a requested priority into system calls, with 0 asking for the highest one, and stops at
 * the first step that fails or does not apply.
 */
#include "platform/thread_priority.h"

#include <algorithm>

namespace qorvex {
namespace internal {

void raiseThreadPriority(int priority, PosixPriorityCalls& calls) {
    if (!calls.realtimeKernel()) return;
    if (priority == 0) {
        const int highest = calls.maxFifoPriority();
        if (highest < 0) return;
        // A system maximum of 99 becomes 90. A non-zero request skips this cap and is passed on as
        // given.
        if (highest > 0) priority = std::min(highest, kHighestRealtimePriority);
    }
    calls.setFifoPriority(priority);
}

bool raiseThreadPriority(int priority, WindowsPriorityCalls& calls) {
    const int threadPriority = priority == 0 ? kTimeCriticalThreadPriority : priority;
    if (!calls.setRealtimePriorityClass()) return false;
    return calls.setCurrentThreadPriority(threadPriority);
}

}  // namespace internal
}  // namespace qorvex
