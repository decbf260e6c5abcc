#pragma once

#include <condition_variable>
#include <cstdint>

#include <json/value.h>

#include "network/xservice.h"

namespace qorvex {

// Where one waiting request receives its reply. Each waiter has its own
// condition variable, so a reply wakes its caller only.
struct XService::Slot {
    std::condition_variable cv;
    bool filled = false;
    Json::Value message;
    std::uint64_t generation = 0;  // the connection the request was sent on
};

}  // namespace qorvex
