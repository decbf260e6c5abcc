/*
 * Connects the shared raise logic to the calls of a POSIX host, and saves and restores a thread's
 * scheduling. The one-argument raiseThreadPriority hands a HostPriorityCalls to the overload that
 * decides, which calls back into it. Everything acts on pthread_self(), so a saved state belongs
 * back on the thread that read it.
 */
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <fstream>

namespace qorvex {
namespace internal {

namespace {

class HostPriorityCalls : public PosixPriorityCalls {
public:
    bool realtimeKernel() const override {
        std::ifstream file("/sys/kernel/realtime");
        long flag = 0;
        // A file that is missing or does not start with a number gives false before the
        // comparison.
        return file && (file >> flag) && flag != 0;
    }
    int maxFifoPriority() const override { return sched_get_priority_max(SCHED_FIFO); }
    void setFifoPriority(int priority) override {
        sched_param param{};
        param.sched_priority = priority;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
};

}  // namespace

void raiseThreadPriority(int priority) {
    HostPriorityCalls calls;
    raiseThreadPriority(priority, calls);
}

ThreadScheduling currentThreadScheduling() {
    ThreadScheduling state;
    sched_param param{};
    state.saved = pthread_getschedparam(pthread_self(), &state.policy, &param) == 0;
    state.priority = param.sched_priority;
    return state;
}

void restoreThreadScheduling(const ThreadScheduling& saved) {
    if (!saved.saved) return;
    const ThreadScheduling now = currentThreadScheduling();
    // Spares the system call when the raise changed nothing, as on a kernel that is not real-time.
    if (now.saved && now.policy == saved.policy && now.priority == saved.priority) return;
    sched_param param{};
    param.sched_priority = saved.priority;
    pthread_setschedparam(pthread_self(), saved.policy, &param);
}

}  // namespace internal
}  // namespace qorvex
