/*
 * Raises, reads and restores the calling thread's priority. The system calls sit behind
 * WindowsPriorityCalls, and the two-argument raiseThreadPriority is handed them to work with.
 */
#include "platform/thread_priority.h"

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

namespace {

// Checked while compiling, so the platform-neutral constant cannot drift from the system's.
static_assert(kTimeCriticalThreadPriority == THREAD_PRIORITY_TIME_CRITICAL);

class HostPriorityCalls : public WindowsPriorityCalls {
public:
    bool setRealtimePriorityClass() override {
        return SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS) != 0;
    }
    bool setCurrentThreadPriority(int priority) override {
        return SetThreadPriority(GetCurrentThread(), priority) != 0;
    }
};

}  // namespace

bool setRealtimePriority(int priority) {
    HostPriorityCalls calls;
    return raiseThreadPriority(priority, calls);
}

void raiseThreadPriority(int priority) { setRealtimePriority(priority); }

ThreadScheduling currentThreadScheduling() {
    ThreadScheduling state;
    state.priority = GetThreadPriority(GetCurrentThread());
    // GetThreadPriority reports failure as a special value; saved is then false and
    // restoreThreadScheduling leaves the thread as it is.
    state.saved = state.priority != THREAD_PRIORITY_ERROR_RETURN;
    return state;
}

void restoreThreadScheduling(const ThreadScheduling& saved) {
    if (saved.saved) SetThreadPriority(GetCurrentThread(), saved.priority);
}

}  // namespace internal
}  // namespace qorvex
