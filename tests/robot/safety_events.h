#pragma once

// A simulated controller's safety events, notified every few milliseconds,
// so that programs watching them have callbacks under way when they exit.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace qorvex::testing {

// Notifies "safety.event.collision" every 2 ms while it exists.
class SafetyEvents {
public:
    explicit SafetyEvents(tandu::sim::SimController& sim)
        : thread_([this, &sim] {
              std::unique_lock<std::mutex> lock(mutex_);
              for (int n = 0; !stopping_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; }); ++n) {
                  sim.notify("safety.event.collision", Json::Value(n % 2 == 0));
              }
          }) {}
    SafetyEvents(const SafetyEvents&) = delete;
    SafetyEvents& operator=(const SafetyEvents&) = delete;
    ~SafetyEvents() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopping_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members it uses exist
};

}  // namespace qorvex::testing
