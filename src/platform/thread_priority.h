#pragma once

// Raising the thread that starts the real-time loop. Each system's logic runs
// over an interface of the few calls it needs, so both can be checked with a
// stand-in on any host; the host's own calls sit behind raiseThreadPriority.

#include "tanduSDK/export.h"

namespace qorvex {
namespace internal {

/// Linux: FIFO real-time scheduling, on a real-time kernel only.
struct PosixPriorityCalls {
    virtual ~PosixPriorityCalls() = default;
    /// /sys/kernel/realtime begins with a non-zero integer; false when the
    /// file cannot be read.
    virtual bool realtimeKernel() const = 0;
    /// sched_get_priority_max(SCHED_FIFO); negative on failure.
    virtual int maxFifoPriority() const = 0;
    /// pthread_setschedparam of the calling thread; failures are ignored.
    virtual void setFifoPriority(int priority) = 0;
};

/// Windows: the real-time priority class for the process, a thread priority
/// for the calling thread.
struct WindowsPriorityCalls {
    virtual ~WindowsPriorityCalls() = default;
    /// SetPriorityClass(current process, REALTIME_PRIORITY_CLASS) succeeded.
    virtual bool setRealtimePriorityClass() = 0;
    /// SetThreadPriority(current thread, priority) succeeded.
    virtual bool setCurrentThreadPriority(int priority) = 0;
};

/// Windows' THREAD_PRIORITY_TIME_CRITICAL, asked for by priority 0.
inline constexpr int kTimeCriticalThreadPriority = 15;

/// The highest priority an application may ask for, in both systems.
inline constexpr int kHighestRealtimePriority = 90;

/// On a real-time kernel sets the calling thread to FIFO `priority` (0: the
/// system's highest, at most kHighestRealtimePriority); otherwise nothing.
void raiseThreadPriority(int priority, PosixPriorityCalls& calls);

/// Puts the process in the real-time class, then the calling thread at
/// `priority` (0: time-critical; others passed on unchanged). True when both
/// calls succeeded; the process keeps the class when the second fails.
bool raiseThreadPriority(int priority, WindowsPriorityCalls& calls);

/// This host's: raises the calling thread for the real-time loop. `priority`
/// is already checked to lie in 0..90. Failures change nothing and are not
/// reported.
void raiseThreadPriority(int priority);

/// The calling thread's own scheduling, saved before a raise so that the
/// thread can have it back: on Linux its policy and priority, on Windows its
/// thread priority (the process's class is left raised: the loop thread, which
/// does not inherit the creator's thread priority, runs on it).
struct ThreadScheduling {
    bool saved = false;  // false when the system would not tell
    int policy = 0;
    int priority = 0;
};
ThreadScheduling currentThreadScheduling();
/// Puts `saved` back on the calling thread; nothing when it was not saved.
/// Failures change nothing and are not reported.
void restoreThreadScheduling(const ThreadScheduling& saved);

#if defined(_WIN32)
/// Whether raiseThreadPriority(0) makes every caller's thread time-critical:
/// Windows lets any process ask (without the privilege the real-time class
/// becomes the high one), where Linux needs a real-time kernel and the right
/// to use it.
inline constexpr bool kAnyThreadMayRaise = true;
#else
inline constexpr bool kAnyThreadMayRaise = false;
#endif

#if defined(_WIN32)
/// raiseThreadPriority over the Windows calls; true when both succeeded.
TANDU_API bool setRealtimePriority(int priority);
#endif

}  // namespace internal
}  // namespace qorvex
