#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/xservice.h"

namespace qorvex::fuzzing {

// Hands the bytes to the channel's receive path as the connection cuts them:
// each line ends with its carriage return, the last one may have none.
inline void feedLines(XService& channel, const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        const auto end = bytes.find('\r');
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        channel._receive(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
}

}  // namespace qorvex::fuzzing
