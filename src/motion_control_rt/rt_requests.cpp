/*
 * Wraps requests on an XService connection and provides the checks and conversions that go with
 * them. The request wrappers clear the error code, and the reply where there is one, before they
 * pass the call on, so results of an earlier request do not linger. commandCode builds on command
 * and leaves its caller only an error code. The pose check works on plain arrays and needs no
 * connection, while the logging helpers use the connection's own logger.
 */
#include "motion_control_rt/rt_requests.h"

#include <cmath>
#include <memory>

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
    // The wait is the connection's request time-out, read anew for each call.
    connection.command(key, value, reply, ec, connection.timeouts().request);
}

void commandCode(XService& connection, const std::string& key, std::error_code& ec) {
    Json::Value reply;
    command(connection, key, Json::Value(), reply, ec);
    // The reply is local: what it says reaches the caller only through ec.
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

// An empty range counts as finite.
bool allFinite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// The matrix is row-major: entry(1, 2) is m[6], and the translation sits in m[3], m[7] and m[11],
// which need only be finite. The last row is compared exactly, the rotation block within a
// tolerance.
bool isHomogeneousMatrix(const std::array<double, 16>& m) {
    if (!allFinite(m.data(), m.size())) return false;
    if (m[12] != 0.0 || m[13] != 0.0 || m[14] != 0.0 || m[15] != 1.0) return false;
    const auto entry = [&m](int row, int column) { return m[static_cast<std::size_t>(4 * row + column)]; };
    const auto unit = [](double a, double b, double c) {
        return std::abs(std::sqrt(a * a + b * b + c * c) - 1.0) <= kRotationTolerance;
    };
    for (int i = 0; i < 3; ++i) {
        if (!unit(entry(i, 0), entry(i, 1), entry(i, 2))) return false;
        if (!unit(entry(0, i), entry(1, i), entry(2, i))) return false;
    }
    // Unit rows and columns still admit a skewed block; the products of two
    // columns deviate twice as much as a length does for the same error.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double dot = entry(0, i) * entry(0, j) + entry(1, i) * entry(1, j) + entry(2, i) * entry(2, j);
            if (std::abs(dot) > 2 * kRotationTolerance) return false;
        }
    }
    // Orthonormal, the determinant is +1 or -1: a mirror is no pose of a rigid body.
    const double determinant = entry(0, 0) * (entry(1, 1) * entry(2, 2) - entry(1, 2) * entry(2, 1)) -
                               entry(0, 1) * (entry(1, 0) * entry(2, 2) - entry(1, 2) * entry(2, 0)) +
                               entry(0, 2) * (entry(1, 0) * entry(2, 1) - entry(1, 1) * entry(2, 0));
    // For example, the diagonal 1, 1, -1 passes the length and product tests above but has
    // determinant -1, so it is refused.
    return determinant > 0.0;
}

// Loaded atomically, so that it can run alongside an atomic replacement of the logger; the
// returned pointer keeps the logger alive while the caller uses it.
std::shared_ptr<spdlog::logger> robotLogger(const XService& service) { return std::atomic_load(&service.logger_); }

void logErrorRobotOnly(const XService& service, const std::string& text) noexcept {
    try {
        // An exception from the logger is dropped, since leaving a noexcept function with one
        // would terminate the process.
        if (auto logger = robotLogger(service)) logger->error(text);
    } catch (...) {
    }
}

}  // namespace qorvex::internal::rt
