// The library's way into spdlog's registry, and the periodic flush of the
// loggers registered there.
//
// The registry is a function-local static of spdlog: the process's exit
// destroys it, possibly before robots with static storage that still have
// logs to take out of it. The library reaches it only through
// withLogRegistry, which knows when it is gone: a watch built right after
// the registry is destroyed right before it, and closes the way in.
//
// A fork copies the worker's thread object but not its thread: the child
// forgets the thread, so that its first robot starts a worker of its own
// instead of joining one that does not exist. The fork holds the registry's
// way in and the worker's locks across it (log_fork_gate.h), so that the
// child never inherits them held by a thread it does not have.

#include <condition_variable>
#include <memory>
#include <thread>

#include <spdlog/spdlog.h>

#include "lifetime/exit_time_destructor.h"
#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "logging/log_fork_gate.h"
#include "logging/logger.h"
#include "platform/module_pin.h"

namespace qorvex {
namespace internal {

namespace {

// One worker thread that flushes every registered logger periodically. It
// replaces spdlog's own periodic flusher, whose period is whole seconds. It
// is never destroyed; the registry's watch stops it before the registry goes.
// Its start, through the way in, keeps the library loaded (module_pin.h): an
// unload that ran the watch would join the thread under the loader lock.
class FlushWorker {
public:
    FlushWorker() { holdLogLocksAcrossForks(); }

    void start(std::chrono::milliseconds period) {
        std::lock_guard<std::mutex> control(controlMutex_);
        stopLocked_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = false;
        }
        thread_ = std::make_unique<std::thread>([this, period] { run_(period); });
    }

    void stop() {
        std::lock_guard<std::mutex> control(controlMutex_);
        stopLocked_();
    }

    bool running() {
        std::lock_guard<std::mutex> control(controlMutex_);
        return thread_ != nullptr;
    }

    // Fork handlers. Before the fork the worker is idle between two flushes:
    // not inside spdlog's registry or a sink, whose locks the child would
    // otherwise inherit held by a thread it does not have; and no start or
    // stop is under way.
    void lockForFork() {
        controlMutex_.lock();
        mutex_.lock();
        flushing_.lock();
    }
    void unlockAfterFork() {
        flushing_.unlock();
        mutex_.unlock();
        controlMutex_.unlock();
    }
    // In the child, which has no worker thread: the thread object is
    // abandoned, since joining or detaching a thread of the parent is
    // undefined; its few bytes stay allocated.
    void forgetThreadInChild() {
        static_cast<void>(thread_.release());
        stopping_ = false;
        unlockAfterFork();
    }

private:
    void stopLocked_() {
        if (!thread_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_->join();
        thread_.reset();
    }

    void run_(std::chrono::milliseconds period) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
            lock.unlock();
            try {
                std::lock_guard<std::mutex> flushing(flushing_);
                spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
            } catch (...) {
                // A failed flush is retried on the next period; the thread must live on.
            }
            lock.lock();
        }
    }

    std::mutex controlMutex_;  // serialises start and stop
    std::mutex mutex_;
    std::mutex flushing_;  // held while the worker flushes, which it does without mutex_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unique_ptr<std::thread> thread_;  // null when no worker runs
};

struct RegistryAccess {
    RegistryAccess() { holdLogLocksAcrossForks(); }

    std::mutex mutex;     // held while the library uses the registry
    bool closed = false;  // the registry is gone, or about to go
};

RegistryAccess& registryAccess() {
    static NeverDestroyed<RegistryAccess> access;
    return access.get();
}

FlushWorker& flushWorker() {
    static NeverDestroyed<FlushWorker> worker;
    return worker.get();
}

// Destroyed right before the registry: closes the way in, then stops the
// flush worker, whose thread walks the registry.
struct RegistryWatch {
    RegistryWatch() = default;
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;
    ~RegistryWatch() {
        std::lock_guard<std::mutex> lock(registryAccess().mutex);
        registryAccess().closed = true;
        flushWorker().stop();
    }
};

void watchRegistry() {
    // The registry is complete before the watch is: static destruction, in
    // reverse order, ends the watch first.
    spdlog::details::registry::instance();
    // Destroyed as the process exits, which is its purpose: no thread reaches
    // the watch itself, only the way in it closes, which is never destroyed.
    TANDU_EXIT_TIME_DESTRUCTOR_BEGIN
    static RegistryWatch watch;
    TANDU_EXIT_TIME_DESTRUCTOR_END
}

const MadeAtLoad registryMadeAtLoad{[] {
    registryAccess();
    flushWorker();
    watchRegistry();
}};

}  // namespace

// In the order withLogRegistry takes them: the way in, then the worker's.
void lockLogRegistryForFork() {
    registryAccess().mutex.lock();
    flushWorker().lockForFork();
}
void unlockLogRegistryInParent() {
    flushWorker().unlockAfterFork();
    registryAccess().mutex.unlock();
}
void unlockLogRegistryInChild() {
    flushWorker().forgetThreadInChild();
    registryAccess().mutex.unlock();
}

bool withLogRegistry(const std::function<void()>& use) {
    // What this copy leaves in the registry (its loggers' sinks, its error
    // handlers) runs its code, for another copy of the library in the process
    // too, which shares the registry: the copy stays loaded from its first
    // use on (module_pin.h). Before the lock: pinning takes the loader's
    // lock, under which an unload would wait for this lock to stop the
    // worker.
    keepModuleLoaded();
    RegistryAccess& access = registryAccess();
    std::lock_guard<std::mutex> lock(access.mutex);
    if (access.closed) return false;
    watchRegistry();
    use();
    return true;
}

void startPeriodicFlush(std::chrono::milliseconds period) {
    withLogRegistry([period] { flushWorker().start(period); });
}

void stopPeriodicFlush() { flushWorker().stop(); }

bool periodicFlushRunning() { return flushWorker().running(); }

void shutdownLogRegistry() {
    withLogRegistry([] {
        flushWorker().stop();
        spdlog::shutdown();
    });
}

}  // namespace internal
}  // namespace qorvex
