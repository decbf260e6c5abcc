// The controller's task scheduler: eight stations that run projects once
// reserved. Every call, queries included, writes one info line after it.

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

// A command whose integer reply is the result code.
void schedCommand(const BaseRobot::Impl& impl, const char* key, const char* member, const Json::Value& value,
                  std::error_code& ec) {
    // Builds a one-member object, so enableSched(true) sends {"enable": true} under
    // "project.sched.enable". Commands that go through here differ only in key, member name and
    // value.
    Json::Value data(Json::objectValue);
    data[member] = value;
    impl.commandCode(key, data, ec, kResponseUnresolved);
}

// A flag query: false with the code when the controller answers an integer.
bool schedFlag(const BaseRobot::Impl& impl, const char* key, std::error_code& ec) {
    Json::Value reply;
    impl.query(key, reply, ec);
    // A failed query ends here, so the checks below cannot replace the code it left in ec.
    if (ec) return false;
    // An integer is a result code and not a flag: even a reply of 1 returns false and goes to
    // applyReplyCode. This test has to come before the isBool test, which would report such a
    // reply as a protocol mismatch.
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return false;
    }
    // Any other kind, such as the text "true", is a mismatch. False therefore means "off" only
    // while ec is clear, and callers have to look at both.
    if (!reply.isBool()) {
        ec = makeError(kProtocolMismatch);
        return false;
    }
    return reply.asBool();
}

// Writes the form that bindingFromJson reads; a key renamed in one has to be renamed in the other.
Json::Value bindingToJson(const SignalBinding& binding) {
    Json::Value out(Json::objectValue);
    out["type"] = binding.type;
    out["name"] = binding.name;
    return out;
}

// Overwrites both fields of the binding, so nothing of its earlier content is kept.
void bindingFromJson(const Json::Value& value, SignalBinding& binding) {
    binding.type = internal::json::text(member(value, "type"));
    binding.name = internal::json::text(member(value, "name"));
}

// The full record of one station, with its three bindings as nested objects. entryFromJson reads
// the same keys back, except "id", which getSchedSetting uses to pick the station.
Json::Value entryToJson(const SchedEntry& entry) {
    Json::Value out(Json::objectValue);
    out["id"] = entry.id;
    out["enable"] = entry.enable;
    out["name"] = entry.name;
    out["count"] = entry.count;
    out["register"] = bindingToJson(entry.register_binding);
    out["register_cancel"] = bindingToJson(entry.register_cancel);
    out["register_status"] = bindingToJson(entry.register_status);
    return out;
}

// Station `id` keeps its number; the rest comes from the controller.
void entryFromJson(const Json::Value& value, SchedEntry& entry) {
    entry.enable = internal::json::boolean(member(value, "enable"));
    entry.name = internal::json::text(member(value, "name"));
    entry.count = internal::json::integer(member(value, "count"));
    bindingFromJson(member(value, "register"), entry.register_binding);
    bindingFromJson(member(value, "register_cancel"), entry.register_cancel);
    bindingFromJson(member(value, "register_status"), entry.register_status);
}

}  // namespace

void BaseRobot::enableSched(bool enable, std::error_code& ec) {
    schedCommand(*impl_, "project.sched.enable", "enable", enable, ec);
    impl_->logInfo("enableSched, enable: {} ({})", enable, ec);
}

bool BaseRobot::getSchedEnableStatus(std::error_code& ec) {
    // Queries the same key that enableSched commands. The flag is held in a local so that it can
    // be logged together with ec before it is returned.
    const bool enabled = schedFlag(*impl_, "project.sched.enable", ec);
    impl_->logInfo("getSchedEnableStatus, return: {} ({})", enabled, ec);
    return enabled;
}

// Sets a flag of its own: key and member differ from those of enableSched, and neither call
// touches the other's.
void BaseRobot::registerEnableSched(bool enable, std::error_code& ec) {
    schedCommand(*impl_, "project.sched.register_enable", "register_enable", enable, ec);
    impl_->logInfo("registerEnableSched, enable: {} ({})", enable, ec);
}

bool BaseRobot::getSchedRegisterEnableStatus(std::error_code& ec) {
    const bool enabled = schedFlag(*impl_, "project.sched.register_enable", ec);
    impl_->logInfo("getSchedRegisterEnableStatus, return: {} ({})", enabled, ec);
    return enabled;
}

void BaseRobot::setSched(const SchedSetting& scheds, std::error_code& ec) {
    Json::Value stations(Json::arrayValue);
    // Every entry goes out in container order, disabled ones included, as one array under
    // "setting".
    for (const SchedEntry& entry : scheds.schedEntrys) stations.append(entryToJson(entry));
    schedCommand(*impl_, "project.sched.setting", "setting", stations, ec);
    impl_->logInfo("setSched, ({})", ec);
}

SchedSetting BaseRobot::getSchedSetting(std::error_code& ec) {
    SchedSetting setting;
    Json::Value reply;
    impl_->query("project.sched.setting", reply, ec);
    internal::applyReplyCode(reply, ec, kSuccess);
    // Records are decoded only when both the query and the reply code left ec clear; otherwise the
    // default-made setting is returned.
    if (!ec) {
        const Json::Value& stations = member(reply, "setting");
        if (stations.isArray()) {
            for (const Json::Value& station : stations) {
                // The record's own "id" picks the station, not its place in the array: a first
                // element with id 3 fills the entry that get(3) refers to. Stations without a
                // record keep their defaults.
                entryFromJson(station, setting.get(internal::json::integer(member(station, "id"))));
            }
        } else if (!stations.isNull() || !reply.isObject()) {
            // Reached when "setting" is present but no array, or when the reply is no object at
            // all. An object without "setting" is accepted and leaves the defaults.
            ec = makeError(kProtocolMismatch);
        }
    }
    impl_->logInfo("getSchedSetting, ({})", ec);
    return setting;
}

std::vector<SchedStatus> BaseRobot::getSchedStatus(std::error_code& ec) {
    Json::Value reply;
    impl_->query("project.sched.status", reply, ec);
    internal::applyReplyCode(reply, ec, kSuccess);
    // Failure of the query or a refusing reply code gives an empty list, so ec tells it from a
    // scheduler with nothing to report.
    if (ec) {
        impl_->logInfo("getSchedStatus, ({})", ec);
        return {};
    }
    const Json::Value& states = member(reply, "data");
    if (states.isNull()) return {};
    std::vector<SchedStatus> list;
    if (states.isArray()) {
        for (const Json::Value& state : states) {
            // Made anew for each record, so no field carries over from the one before and the move
            // below leaves nothing in use. The list keeps the controller's order.
            SchedStatus status;
            status.id = internal::json::integer(member(state, "id"));
            status.state = internal::json::text(member(state, "state"));
            status.rank = internal::json::integer(member(state, "rank"));
            status.count = internal::json::integer(member(state, "count"));
            list.push_back(std::move(status));
        }
    } else {
        // "data" is present but is no array; the list goes back empty with the mismatch in ec.
        ec = makeError(kProtocolMismatch);
    }
    impl_->logInfo("getSchedStatus, ({})", ec);
    return list;
}

// The id is sent as given, with no range check here; the reply code ends up in ec.
void BaseRobot::registerSched(int sched_id, std::error_code& ec) {
    schedCommand(*impl_, "project.sched.register", "register", sched_id, ec);
    impl_->logInfo("registerSched, sched_id: {} ({})", sched_id, ec);
}

void BaseRobot::unregisterSched(int sched_id, std::error_code& ec) {
    schedCommand(*impl_, "project.sched.unregister", "unregister", sched_id, ec);
    impl_->logInfo("unregisterSched, sched_id: {} ({})", sched_id, ec);
}

// Shares its key with unregisterSched, where the kind of the value makes the difference: 3 sends
// {"unregister": 3}, while this call sends {"unregister": "all"}.
void BaseRobot::unregisterAllSched(std::error_code& ec) {
    schedCommand(*impl_, "project.sched.unregister", "unregister", "all", ec);
    impl_->logInfo("unregisterAllSched ({})", ec);
}

void BaseRobot::clearSchedCount(std::error_code& ec) {
    schedCommand(*impl_, "project.sched.clear", "clear", "all", ec);
    impl_->logInfo("clearSchedCount ({})", ec);
}

void BaseRobot::schedAdvancedSetting(const std::string& cancelBehavior, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["cancel_behavior"] = cancelBehavior;
    // Goes through the service's set and not through schedCommand. The text is passed on
    // unchecked.
    impl_->connection_.service()->set("project.sched.advanced_setting", data, ec);
    impl_->logInfo("schedAdvancedSetting, cancelBehavior: {} ({})", cancelBehavior, ec);
}

}  // namespace qorvex
