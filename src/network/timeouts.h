#pragma once

#include <atomic>
#include <chrono>

namespace qorvex::internal::testing {

// The channel's fixed protocol waits. They are never configurable by
// applications; tests shorten them so that time-out paths run in milliseconds.
// Each wait reads its value when it begins.
struct Timeouts {
    std::atomic<std::chrono::nanoseconds> request{std::chrono::seconds(10)};
    std::atomic<std::chrono::nanoseconds> acknowledgement{std::chrono::seconds(300)};
    std::atomic<std::chrono::nanoseconds> connect{std::chrono::seconds(5)};
    std::atomic<std::chrono::nanoseconds> reconnectDelay{std::chrono::seconds(1)};

    static Timeouts& current();
    void reset();
};

}  // namespace qorvex::internal::testing
