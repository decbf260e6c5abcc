/*
 * Wraps the connection's set, command and get so that each request starts with a cleared error
 * code and, where a result is returned, an empty reply, leaving nothing stale from an earlier
 * call. commandCode builds on command and then reads the reply as the outcome. The array and
 * matrix helpers prepare and check numbers before they are sent, and the log helpers fetch the
 * logger from the connection.
 */
#include "realtime/rt_requests.h"

#include <cmath>
#include <memory>

#include "checks/rotation_check.h"
#include "network/xservice.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::rt {

void set(XService& connection, const std::string& key, const Json::Value& value, std::error_code& ec) {
    ec = makeError(0);
    connection.set(key, value, ec);
}

void command(XService& connection, const std::string& key, const Json::Value& value, Json::Value& reply,
             std::error_code& ec) {
    ec = makeError(0);
    reply = Json::Value();
    connection.command(key, value, reply, ec, connection.timeouts().request);
}

void commandCode(XService& connection, const std::string& key, std::error_code& ec) {
    Json::Value reply;
    command(connection, key, Json::Value(), reply, ec);
    applyReplyCode(reply, ec, kResponseUnresolved);
}

void get(XService& connection, const std::string& key, Json::Value& reply, std::error_code& ec) {
    ec = makeError(0);
    reply = Json::Value();
    connection.get(key, reply, ec);
}

Json::Value arrayToJson(const double* values, std::size_t count) {
    Json::Value array(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) array.append(values[i]);
    return array;
}

bool allFinite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

bool isHomogeneousMatrix(const std::array<double, 16>& m) {
    if (!allFinite(m.data(), m.size())) return false;
    // Compared exactly, so even 1e-12 here is refused. A column-major matrix with a translation
    // fails too, since its offsets land in elements 12 to 14.
    if (m[12] != 0.0 || m[13] != 0.0 || m[14] != 0.0 || m[15] != 1.0) return false;
    return isProperRotation(m.data(), 4);
}

std::shared_ptr<spdlog::logger> robotLogger(const XService& service) { return service.logger_.load(); }

// Being noexcept, it must swallow whatever logging throws, or the process would terminate.
void logErrorRobotOnly(const XService& service, const std::string& text) noexcept {
    try {
        if (auto logger = robotLogger(service)) logger->error(text);
    } catch (...) {
    }
}

}  // namespace qorvex::internal::rt
