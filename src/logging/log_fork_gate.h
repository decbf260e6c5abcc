#pragma once

// The locks of the library's logging, held across each fork of the process.
//
// The child of a fork has one thread, the one that forked. A lock that
// another thread of the parent held at that moment stays held in the child
// for good, and the child's first robot, which logs as it is made and as it
// connects, would wait on it forever. The parent's threads log at any time
// (connection handlers, receive threads, the periodic flush), so right before
// each fork the forking thread takes every lock that a log write or a
// registry call of the library may hold, and right after it releases them,
// in the parent and in the child, which then finds them all free and what
// they guard whole.
//
// The locks, in the one order in which every path nests them (a thread
// holding one takes only locks further down), which is the order the fork
// takes them in:
//   1. the making of a logger the library shares (MadeOnce): the
//      process-wide one (logger.cpp), which opens its file, registers it and
//      starts the flush, and the "model" logger (model_log.cpp);
//   2. the table of robots' file logs (robot_logger.cpp), held while a file
//      log is made, registered or dropped; a later area of the library, it
//      has handlers of its own (holdBeforeLogLocks), which run first;
//   3. the library's way into spdlog's registry, then the periodic flush's
//      locks (log_registry.cpp): with both held no library thread is inside
//      spdlog's registry, whose own mutex spdlog gives no way to take;
//   4. the leaves: every ForkHeldMutex (the mutex of each file sink the
//      library makes, the console mutex its console sinks share, the robots'
//      uid, the slots through which robots reach their logger and their
//      connection's session: shared_slot.h). A thread holding a leaf takes
//      no other lock, so the leaves are taken in any order.
// A thread holding any of them waits for nothing the forking thread holds,
// so the fork only waits for the writes under way to end. No log may be
// written from inside a fork's handlers.
//
// Nothing is added to a log line: a sink locks its mutex anyway, and a
// ForkHeldMutex enlists itself only when it is made and leaves when it is
// destroyed.
//
// Not covered: the host's own sinks and loggers (a sink it adds to the
// "model" logger, the loggers it registers, whose sinks a robot's pattern
// reaches too) and the host's own calls into spdlog's registry. Those locks
// are the host's to hold across the forks it makes. On Windows, where
// processes do not fork, the handlers are never called.

#include <atomic>
#include <mutex>

namespace qorvex {
namespace internal {

/// A mutex that every fork of the process holds across it. For leaves only:
/// whoever holds one must take no other lock before releasing it. Meets the
/// Lockable requirements, as spdlog's sinks ask of their mutex.
class ForkHeldMutex {
public:
    ForkHeldMutex();
    ~ForkHeldMutex();
    ForkHeldMutex(const ForkHeldMutex&) = delete;
    ForkHeldMutex& operator=(const ForkHeldMutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    friend struct ForkHeldList;
    std::mutex mutex_;
    ForkHeldMutex* previous_ = nullptr;  // links of the process-wide list the fork walks
    ForkHeldMutex* next_ = nullptr;
};

/// The console mutex of the library's console sinks (spdlog's ConsoleMutex),
/// in place of spdlog's, which the library cannot reach: lines of the host's
/// own spdlog console sinks are not kept apart from the library's.
struct ForkHeldConsoleMutex {
    using mutex_t = ForkHeldMutex;
    static ForkHeldMutex& mutex();
};

/// A value made on its first use under a lock of its own, which a fork holds
/// (its owner hands `making()` to the fork handlers), in place of a
/// function-local static: a static being made on another thread at a fork
/// stays half made in the child for good, and the child's first use waits
/// on it. A make that throws leaves it unmade; the next use tries again. A
/// use once it is made costs one load.
template <class T>
class MadeOnce {
public:
    template <class Make>
    T& get(Make&& make) {
        if (!made_.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(making_);
            if (!made_.load(std::memory_order_relaxed)) {
                value_ = make();
                made_.store(true, std::memory_order_release);
            }
        }
        return value_;
    }
    /// The value when made; null while it is not, without making it.
    T* ifMade() { return made_.load(std::memory_order_acquire) ? &value_ : nullptr; }
    /// Held while the value is made.
    std::mutex& making() { return making_; }

private:
    std::mutex making_;
    std::atomic<bool> made_{false};
    T value_{};  // set once, before made_
};

/// Installs the fork handlers that hold the locks above, once per process.
/// Each lock's owner calls it before the lock can first be taken; the
/// library's own owners are made as it is loaded (made_at_load.h), so that no
/// thread is still adding handlers, or making an owner, when another forks.
void holdLogLocksAcrossForks();

/// Holds a lock of a later area across each fork, taken before any lock
/// above (for a lock its holders keep while they take those): `lock` runs
/// right before each fork, `unlock` right after it in the parent and in the
/// child. Call once per lock, before the lock can first be taken.
void holdBeforeLogLocks(void (*lock)(), void (*unlock)());

// Each owner's part, called by the handlers only, in the order above.
void lockLogCreationForFork();  // the process-wide logger's making
void unlockLogCreationAfterFork();
void lockLogRegistryForFork();
void unlockLogRegistryInParent();
void unlockLogRegistryInChild();  // also forgets the parent's flush thread

}  // namespace internal
}  // namespace qorvex
