#pragma once

// Request helpers shared by the robot-wide API (I/O, registers, rail, tools,
// speeds, path checks, projects, scheduler, publisher, maintenance). Replies
// are untrusted: they are read with the checked readers of reply/json_read.h
// and turned into codes by reply/reply_code.h, never letting the JSON
// library throw.

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <json/value.h>

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::api {

// A get whose request carries data ({"g": {key: data}}); reply = the value
// under the key.
inline void queryWith(const BaseRobot::Impl& impl, const std::string& key, const Json::Value& data, Json::Value& reply,
                      std::error_code& ec) {
    reply = Json::Value();
    impl.connection_.service()->get(key, data, reply, ec);
}

// A command with its own wait, for the few requests the controller answers
// later than usual; `tenths` of the standard request time-out, so that tests
// shortening it shorten this one too.
inline void commandWaiting(const BaseRobot::Impl& impl, const std::string& key, const Json::Value& data,
                           Json::Value& reply, std::error_code& ec, int tenths) {
    impl.connection_.service()->command(key, data, reply, ec, impl.requestTimeout() * tenths / 10);
}

// The motion queue is made at connection: before that, ec = 255, the
// `uninitialized` line (formatted with ec) is logged and false returned.
inline bool motionQueueReady(const BaseRobot::Impl& impl, fmt::format_string<std::error_code&> uninitialized,
                             std::error_code& ec) {
    if (impl.nrtControl_) return true;
    ec = makeError(kUninitialized);
    impl.logError(uninitialized, ec);
    return false;
}

// The two-part reply decoder, with a reply too odd to decode (an "error" that
// is no integer) reported as a protocol mismatch.
void decodeTwoPart(const Json::Value& reply, std::error_code& ec, std::string& message);

// Every element of `values` finite: nothing non-finite is sent to the arm.
inline bool allFinite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}
template <class Range>
bool allFiniteIn(const Range& values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// An array of the numbers of `values`, in order.
template <class Range>
Json::Value numbers(const Range& values) {
    Json::Value out(Json::arrayValue);
    for (const auto& v : values) out.append(v);
    return out;
}

// {"trans": [...], "rot": [...]} of a frame (its matrix is not sent).
Json::Value frameTransRot(const Frame& frame);

// The file-name part of `path` as the system's path library gives it: after
// the last "/" (on Windows "\\" or "/", or after the drive of "Z:proj.zip");
// empty for a path ending in a separator or, on Windows, not UTF-8.
std::string getFileName(const std::string& path);

// The controller's key and unit scale of a rail parameter's library name;
// 259, an empty key and scale 0 for a name outside the table.
std::pair<std::string, double> railParameterKey(const std::string& name, std::error_code& ec);

// The tool ("tool") or work-object ("wobj") records of the loaded project,
// in the order the JSON library keeps an object's members (by name).
std::vector<WorkToolInfo> getToolWobjInfo(const BaseRobot::Impl& impl, const std::string& kind, std::error_code& ec);

// Asks the controller to reboot; the channel's code, or the controller's.
int rebootSys(const BaseRobot::Impl& impl, std::error_code& ec);

}  // namespace qorvex::internal::api
