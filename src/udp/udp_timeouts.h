#pragma once

#include <atomic>
#include <chrono>

namespace qorvex::internal::testing {

// The real-time channel's fixed waits. Applications cannot change them; tests
// shorten them so that time-out paths run in milliseconds. Each wait reads its
// value when it begins.
struct UdpTimeouts {
    std::atomic<std::chrono::nanoseconds> firstStatePacket{std::chrono::seconds(3)};

    static UdpTimeouts& current();
    void reset();
};

}  // namespace qorvex::internal::testing
