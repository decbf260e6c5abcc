#pragma once

// Shared by the robot class templates and the collaborative API: the list of
// template instances, and the reply handling of requests whose answer is an
// integer result code.

#include <string>
#include <system_error>

#include <json/value.h>

#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot_types.h"

// Calls X(work type, axis count) once per instance of Robot_T.
#define TANDU_ROBOT_INSTANCES(X)  \
    X(WorkType::industrial, 3)    \
    X(WorkType::industrial, 4)    \
    X(WorkType::industrial, 6)    \
    X(WorkType::collaborative, 5) \
    X(WorkType::collaborative, 6) \
    X(WorkType::collaborative, 7)

// Calls X(axis count) once per instance of Cobot.
#define TANDU_COBOT_INSTANCES(X) X(5) X(6) X(7)

namespace qorvex::internal::robotclass {

inline constexpr int kProtocolMismatch = -260;

// An integer reply becomes ec unless the channel already failed; a reply the
// controller should not send (not a 32-bit integer) is a protocol mismatch.
inline void applyIntegerReply(const Json::Value& reply, std::error_code& ec) {
    if (ec) return;
    ec = makeError(reply.isInt() ? reply.asInt() : kProtocolMismatch);
}

// A command answered by an integer result code.
inline void commandResult(const BaseRobot::Impl& impl, const std::string& key, const Json::Value& data,
                          std::error_code& ec) {
    Json::Value reply;
    impl.command(key, data, reply, ec);
    applyIntegerReply(reply, ec);
}

}  // namespace qorvex::internal::robotclass
