// Time synchronisation, reboot, recovery after an emergency stop and the
// controller's own log.

#include <algorithm>

#include "checks/enum_checks.h"
#include "platform/text_encoding.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;
using internal::json::member;

constexpr unsigned kMaxLogEntries = 10;
// The controller answers a time synchronisation only once it has finished.
constexpr int kSyncTimeoutTenths = 12;

const char* levelName(LogInfo::Level level) {
    switch (level) {
        case LogInfo::info:
            return "info";
        case LogInfo::warning:
            return "warning";
        case LogInfo::error:
            return "error";
    }
    return nullptr;
}

// A log text of the controller (UTF-8) as this system shows it: a Chinese
// Windows console reads code page 936. Characters that code page lacks become
// '?', so a text never makes the query fail.
std::string logText(const Json::Value& value) {
    std::string text = internal::json::text(value);
    if (internal::kControllerLogInCodePage936 && internal::LangIndex == 0) {
        return internal::EncodingConverter::ToGBK(text);
    }
    return text;
}

// Lines to the robot's own log only, without the uid prefix.
template <class... Args>
void robotLogInfo(const BaseRobot::Impl& impl, fmt::format_string<Args...> format, Args&&... args) {
    if (auto logger = impl.logger()) {
        try {
            logger->info(fmt::format(format, std::forward<Args>(args)...));
        } catch (...) {
        }
    }
}

}  // namespace

namespace internal::api {

int rebootSys(const BaseRobot::Impl& impl, std::error_code& ec) {
    Json::Value reply;
    // The controller expects the text "null" here, not a JSON null.
    impl.command("utils.reboot", Json::Value("null"), reply, ec);
    internal::applyReplyCode(reply, ec, kProtocolMismatch);
    return ec.value();
}

}  // namespace internal::api

void BaseRobot::configNtp(const std::string& server_ip, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["server"] = server_ip;
    Json::Value reply;
    std::string message;
    impl_->command("sys.ntp.config", data, reply, ec);
    api::decodeTwoPart(reply, ec, message);
    robotLogInfo(*impl_, "configNtp {} ({}{})", server_ip, ec, message);
}

void BaseRobot::syncTimeWithServer(std::error_code& ec) {
    Json::Value reply;
    std::string message;
    api::commandWaiting(*impl_, "sys.ntp.sync", Json::Value(), reply, ec, kSyncTimeoutTenths);
    api::decodeTwoPart(reply, ec, message);
    robotLogInfo(*impl_, "syncTimeWithServer ({}{})", ec, message);
}

void BaseRobot::rebootSystem(std::error_code& ec) {
    impl_->logDebug("rebootSystem");
    ec = makeError(api::rebootSys(*impl_, ec));
    impl_->logInfo("rebootSystem({})", ec);
}

void BaseRobot::recoverState(int item, std::error_code& ec) {
    if (item == 1) {
        Json::Value reply;
        impl_->command("rsc.emer_stop.reset", Json::Value(), reply, ec);
        // A refusal must not pass for success: a negative code is reported.
        // The controller may answer success with any value from 0 up.
        internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isSuccess);
    } else {
        ec = makeError(kArgumentInvalid);
    }
    robotLogInfo(*impl_, "recover state, item: {}, id: {}", item, ec);
}

std::vector<LogInfo> BaseRobot::queryControllerLog(unsigned int count, const std::set<LogInfo::Level>& level,
                                                   std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["limit"] = std::clamp(count, 1u, kMaxLogEntries);
    data["offset"] = 0;
    data["order"] = "time DESC";
    Json::Value& levels = data["filter"]["level"] = Json::Value(Json::arrayValue);
    for (LogInfo::Level l : level) {
        // Dropped, it would leave a list that asks for every level.
        if (!internal::namedValue(l)) {
            impl_->refuse("queryControllerLog", "level", fmt::format("{} names no level", static_cast<unsigned>(l)),
                          kArgumentInvalid, ec);
            return {};
        }
        levels.append(levelName(l));
    }
    Json::Value reply;
    impl_->command("user_log.query", data, reply, ec);
    // The channel's own failure keeps its code; a reply of another shape is a
    // protocol mismatch.
    if (ec) return {};
    if (!reply.isObject()) {
        ec = makeError(kProtocolMismatch);
        return {};
    }
    const Json::Value& logs = member(member(reply, "data"), "logs");
    std::vector<LogInfo> entries;
    if (!logs.isArray()) return entries;
    for (const Json::Value& entry : logs) {
        entries.emplace_back(internal::json::integer(member(entry, "err_code")), logText(member(entry, "time")),
                             logText(member(entry, "content")), logText(member(entry, "repair")));
    }
    return entries;
}

}  // namespace qorvex
