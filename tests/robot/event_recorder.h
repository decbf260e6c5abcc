/*
 * Keeps a copy of each event record handed to the callback, so a test can block until enough have
 * arrived and then inspect them.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tanduSDK/robot.h"
#include "test_timeouts.h"

namespace qorvex::testing {

// Collects the records the callback receives.
class Recorder {
public:
    // The lambda captures this, so the recorder must outlive its last call.
    EventCallback callback() {
        return [this](const EventInfo& info) {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(info);
            cond_.notify_all();
        };
    }
    // Counts from construction, as nothing is erased: after waitFor(1), the next record needs
    // waitFor(2). False means timeout.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = internal::testing::kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
    }
    // Returns a copy, so callers can index it unlocked while callbacks append.
    std::vector<EventInfo> records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<EventInfo> records_;
};

}  // namespace qorvex::testing
