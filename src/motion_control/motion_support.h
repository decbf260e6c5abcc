#pragma once

// Helpers shared by the motion controllers' sources.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <json/value.h>
#include <spdlog/logger.h>

#include "formatters.h"
#include "logger.h"
#include "network/timeouts.h"
#include "network/xservice.h"

namespace qorvex::internal::motion {

// Every request of the motion controllers waits at most this long.
inline std::chrono::nanoseconds requestTimeout() { return testing::Timeouts::current().request.load(); }

// Writes a line to the process-wide logger and then to the robot's logger.
// Logging runs on the queue's threads too, so a failing sink must never
// escape.
template <class... Args>
void logBoth(const XService& service, spdlog::level::level_enum level, fmt::format_string<Args...> format,
             Args&&... args) {
    try {
        const std::string line = fmt::format(format, std::forward<Args>(args)...);
        GlobalLogger::get_logger()->log(level, line);
        if (const auto logger = std::atomic_load(&service.logger_)) logger->log(level, line);
    } catch (...) {
    }
}

// The process-wide logger only.
template <class... Args>
void logGlobal(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
    try {
        GlobalLogger::get_logger()->log(level, fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
    }
}

// Replies are untrusted: members of another type read as absent.
inline int intOrZero(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }
inline std::string stringOrEmpty(const Json::Value& value) {
    return value.isString() ? value.asString() : std::string();
}

}  // namespace qorvex::internal::motion
