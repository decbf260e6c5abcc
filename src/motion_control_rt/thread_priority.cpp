/*
 * Sets the calling thread's real-time priority on hosts whose kernel reports itself as real-time,
 * and does nothing on others. The public function passes the host's system calls to the version
 * that takes a PrioritySystem, which holds the range check and the choice of value.
 */
#include "motion_control_rt/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {
namespace internal::rt {

namespace {

constexpr int kHighestPriority = 90;

class HostPrioritySystem : public PrioritySystem {
public:
    bool realtimeKernel() const override {
        std::ifstream file("/sys/kernel/realtime");
        long flag = 0;
        // A missing or unreadable file makes this false, the same as a flag of zero.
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

PrioritySystem& hostPrioritySystem() {
    static HostPrioritySystem system;
    return system;
}

void setThreadPriority(int priority, PrioritySystem& system) {
    // The cast lets one comparison cover both ends: -1 becomes a huge unsigned number and is
    // refused just like 91. The check comes before the kernel test, so a bad value throws on every
    // host.
    if (static_cast<unsigned>(priority) > static_cast<unsigned>(kHighestPriority)) {
        throw ArgumentException(apiErrorCategory().message(258) + " " + std::to_string(priority));
    }
    if (!system.realtimeKernel()) return;
    if (priority == 0) {
        const int highest = system.maxFifoPriority();
        if (highest < 0) return;
        // Linux reports 99 for SCHED_FIFO, so a priority of 0 becomes min(99, 90) = 90.
        if (highest > 0) priority = std::min(highest, kHighestPriority);
    }
    system.setFifoPriority(priority);
}

}  // namespace internal::rt

void setThreadPriority(int priority) { internal::rt::setThreadPriority(priority, internal::rt::hostPrioritySystem()); }

}  // namespace qorvex
