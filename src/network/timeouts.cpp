/*
 * Keeps one process-wide set of waits, built on first use.
 */
#include "network/timeouts.h"

namespace qorvex::internal::testing {

Timeouts& Timeouts::current() {
    static Timeouts instance;
    return instance;
}

void Timeouts::reset() {
    // These values repeat the header's initialisers, so change both together.
    request = std::chrono::seconds(10);
    acknowledgement = std::chrono::seconds(300);
    connect = std::chrono::seconds(5);
    reconnectDelay = std::chrono::seconds(1);
}

}  // namespace qorvex::internal::testing
