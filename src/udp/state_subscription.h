#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

/// What a start of the state stream asked the controller to publish, to ask
/// again on a new connection (the controller forgets it with the old one).
struct StateSubscription {
    std::vector<std::string> fields;  ///< as sent with "eci.fields.out"
    std::int32_t intervalMs = 0;      ///< as sent with "eci.pub.start"
};

}  // namespace qorvex
