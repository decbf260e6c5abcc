#pragma once

// Every request real-time control makes, and its reading of the reply, goes
// through here; so do its log lines (the robot's logger, then the
// process-wide one).

#include <array>
#include <cstddef>
#include <string>
#include <system_error>

#include <json/value.h>
#include <spdlog/logger.h>

#include "errors/refusal.h"
#include "robot_impl/robot_logger.h"

namespace qorvex {

class XService;

namespace internal::rt {

// {"s": {key: value}}; ec = the channel's failure or the controller's code
// (257 for a reply that is not an integer).
void set(XService& connection, const std::string& key, const Json::Value& value, std::error_code& ec);
// {"c": {key: value}}; reply = the result, ec = the channel's failure only.
void command(XService& connection, const std::string& key, const Json::Value& value, Json::Value& reply,
             std::error_code& ec);
// A command answered by an integer code: ec = the channel's failure, else the
// code; 257 for a reply that is not an integer.
void commandCode(XService& connection, const std::string& key, std::error_code& ec);
// {"g": {key: null}}; reply = the result.
void get(XService& connection, const std::string& key, Json::Value& reply, std::error_code& ec);

// A JSON array of `count` reals.
Json::Value arrayToJson(const double* values, std::size_t count);
template <std::size_t N>
Json::Value arrayToJson(const std::array<double, N>& values) {
    return arrayToJson(values.data(), N);
}

// 16 values as a row-major rigid transform: all finite, last row exactly
// 0 0 0 1, and a proper rotation block (isProperRotation). Every call that
// takes a pose or a frame checks it here.
bool isHomogeneousMatrix(const std::array<double, 16>& m);

bool allFinite(const double* values, std::size_t count);

// The robot's logger (held by the command channel).
std::shared_ptr<spdlog::logger> robotLogger(const XService& service);

// "uid: <uid> | " + the text, to the robot's logger and then the process-wide one.
template <class... Args>
void logInfo(const XService& service, fmt::format_string<Args...> format, Args&&... args) {
    robotlog::writeBoth(robotLogger(service), spdlog::level::info, robotlog::line(format, std::forward<Args>(args)...));
}
template <class... Args>
void logError(const XService& service, fmt::format_string<Args...> format, Args&&... args) {
    robotlog::writeBoth(robotLogger(service), spdlog::level::err, robotlog::line(format, std::forward<Args>(args)...));
}
// The refusal of `call` before anything is sent (robotlog::refuse): ec =
// `code` and one error line naming the call, the field and the reason.
inline void refuse(const XService& service, const char* call, const Refusal& why, int code,
                   std::error_code& ec) noexcept {
    internal::refuse(robotLogger(service), call, why, code, ec);
}
// Lines without the uid go to the robot's logger only.
void logErrorRobotOnly(const XService& service, const std::string& text) noexcept;

}  // namespace internal::rt
}  // namespace qorvex
