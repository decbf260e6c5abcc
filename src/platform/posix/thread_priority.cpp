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

}  // namespace internal
}  // namespace qorvex
