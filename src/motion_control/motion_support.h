#pragma once

// Helpers shared by the motion controllers' sources.

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <json/value.h>
#include <spdlog/logger.h>

#include "logging/formatters.h"
#include "logging/logger.h"
#include "network/xservice.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"

namespace qorvex::internal::motion {

// Writes a line to the process-wide logger and then to the robot's logger.
// Logging runs on the queue's threads too, so a failing sink must never
// escape; and a process-wide logger that cannot be made (its file cannot be
// opened) costs the robot's line nothing.
template <class... Args>
void logBoth(const XService& service, spdlog::level::level_enum level, fmt::format_string<Args...> format,
             Args&&... args) {
    const std::shared_ptr<spdlog::logger>* global = nullptr;
    try {
        global = &GlobalLogger::get_logger();
    } catch (...) {
    }
    try {
        const auto robot = service.logger_.load();
        const bool toGlobal = global != nullptr && (*global)->should_log(level);
        const bool toRobot = robot && robot->should_log(level);
        if (!toGlobal && !toRobot) return;
        // Formatted once for both loggers, on the stack: an append writes a
        // line per point, and none of them needs an allocation of its own.
        fmt::basic_memory_buffer<char, 512> line;
        fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
        const spdlog::string_view_t text(line.data(), line.size());
        if (toGlobal) {
            try {
                (*global)->log(level, text);
            } catch (...) {
            }
        }
        if (toRobot) robot->log(level, text);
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

// The controller's answer to a motion request: an integer of 0 or less is
// its result, an object may carry an "error"; anything else counts as taken.
inline std::error_code motionReplyCode(const Json::Value& reply) {
    std::error_code ec;
    if (const Json::Value* error = json::find(reply, "error")) {
        applyReplyCode(*error, ec, kResponseUnresolved);
    } else {
        applyReplyCode(reply, ec, kSuccess, PositiveReply::isSuccess);
    }
    return ec;
}

}  // namespace qorvex::internal::motion
