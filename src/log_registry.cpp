// The library's way into spdlog's registry, and the periodic flush of the
// loggers registered there.
//
// The registry is a function-local static of spdlog: the process's exit
// destroys it, possibly before robots with static storage that still have
// logs to take out of it. The library reaches it only through
// withLogRegistry, which knows when it is gone: a watch built right after
// the registry is destroyed right before it, and closes the way in.

#include <condition_variable>
#include <thread>

#include <spdlog/spdlog.h>

#include "logger.h"
#include "never_destroyed.h"
#include "platform/module_pin.h"

namespace qorvex {
namespace internal {

namespace {

// One worker thread that flushes every registered logger periodically. It
// replaces spdlog's own periodic flusher, whose period is whole seconds. It
// is never destroyed; the registry's watch stops it before the registry goes.
// Its start keeps the library loaded (module_pin.h): an unload that ran the
// watch would join the thread under the loader lock.
class FlushWorker {
public:
    void start(std::chrono::milliseconds period) {
        // Before the lock: pinning takes the loader's lock, under which an
        // unload would stop the worker.
        keepModuleLoaded();
        std::lock_guard<std::mutex> control(controlMutex_);
        stopLocked_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = false;
        }
        thread_ = std::thread([this, period] { run_(period); });
    }

    void stop() {
        std::lock_guard<std::mutex> control(controlMutex_);
        stopLocked_();
    }

    bool running() {
        std::lock_guard<std::mutex> control(controlMutex_);
        return thread_.joinable();
    }

private:
    void stopLocked_() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void run_(std::chrono::milliseconds period) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
            lock.unlock();
            try {
                spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
            } catch (...) {
                // A failed flush is retried on the next period; the thread must live on.
            }
            lock.lock();
        }
    }

    std::mutex controlMutex_;  // serialises start and stop
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

FlushWorker& flushWorker() {
    static NeverDestroyed<FlushWorker> worker;
    return worker.get();
}

struct RegistryAccess {
    std::mutex mutex;     // held while the library uses the registry
    bool closed = false;  // the registry is gone, or about to go
};

RegistryAccess& registryAccess() {
    static NeverDestroyed<RegistryAccess> access;
    return access.get();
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
    static RegistryWatch watch;
}

}  // namespace

bool withLogRegistry(const std::function<void()>& use) {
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
