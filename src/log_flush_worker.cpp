#include <condition_variable>
#include <thread>

#include <spdlog/spdlog.h>

#include "logger.h"

namespace qorvex {
namespace internal {

namespace {

// One worker thread that flushes every registered logger periodically. It
// replaces spdlog's own periodic flusher, whose period is whole seconds, and
// it is joined by its destructor so no flush runs during static destruction.
class FlushWorker {
public:
    ~FlushWorker() { stop(); }

    void start(std::chrono::milliseconds period) {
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
    // The registry is created first so that it is destroyed after the worker.
    spdlog::details::registry::instance();
    static FlushWorker worker;
    return worker;
}

}  // namespace

void startPeriodicFlush(std::chrono::milliseconds period) { flushWorker().start(period); }

void stopPeriodicFlush() { flushWorker().stop(); }

bool periodicFlushRunning() { return flushWorker().running(); }

void shutdownLogRegistry() {
    stopPeriodicFlush();
    spdlog::shutdown();
}

}  // namespace internal
}  // namespace qorvex
