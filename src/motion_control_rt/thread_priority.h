#pragma once

// The priority logic of setThreadPriority over the system calls it needs, so
// that it can run against a stand-in system on any kernel.

namespace qorvex::internal::rt {

struct PrioritySystem {
    virtual ~PrioritySystem() = default;
    // /sys/kernel/realtime begins with a non-zero integer; false when the
    // file cannot be read.
    virtual bool realtimeKernel() const = 0;
    // sched_get_priority_max(SCHED_FIFO); negative on failure.
    virtual int maxFifoPriority() const = 0;
    // pthread_setschedparam of the calling thread; failures are ignored.
    virtual void setFifoPriority(int priority) = 0;
};

// This host's calls.
PrioritySystem& hostPrioritySystem();

// ArgumentException outside 0..90; otherwise, on a real-time kernel, sets the
// calling thread to SCHED_FIFO `priority` (0: the system's highest, at most 90).
void setThreadPriority(int priority, PrioritySystem& system);

}  // namespace qorvex::internal::rt
