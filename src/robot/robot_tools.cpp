// Tools and work objects of the loaded project, the tool set of the library's
// motion, and the base frame.

#include <algorithm>

#include "common/json_conversions.h"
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

// The first three numbers of `value`, or zeros when it is not an array of at
// least three. False when one of them is not a number.
bool firstThree(const Json::Value& value, std::array<double, 3>& out) {
    out = {};
    if (!value.isArray() || value.size() < 3) return true;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        if (!value[i].isNumeric()) return false;
        out[i] = value[i].asDouble();
    }
    return true;
}

// One tool or work-object record; false when a member is of the wrong kind.
bool readToolRecord(const std::string& name, const Json::Value& record, WorkToolInfo& out) {
    const Json::Value& load = member(record, "load");
    std::array<double, 3> cog{};
    std::array<double, 3> inertia{};
    if (!firstThree(member(load, "cog"), cog) || !firstThree(member(load, "inertia"), inertia)) return false;
    const Json::Value& mass = member(load, "mass");
    if (!mass.isNull() && !mass.isNumeric()) return false;

    std::array<double, 6> frame{};
    const Json::Value& coord = member(record, "coord");
    const Json::Value& trans = member(coord, "trans");
    if (trans.isArray() && trans.size() >= 3) {
        std::array<double, 3> position{};
        std::array<double, 3> rotation{};
        if (!firstThree(trans, position) || !firstThree(member(coord, "rot"), rotation)) return false;
        std::copy(position.begin(), position.end(), frame.begin());
        std::copy(rotation.begin(), rotation.end(), frame.begin() + 3);
    }
    const Json::Value& held = member(record, "held");
    if (!held.isNull() && !held.isBool()) return false;

    out = WorkToolInfo(name, held.isBool() && held.asBool(), Frame(frame),
                       Load(mass.isNumeric() ? mass.asDouble() : 0.0, cog, inertia));
    return true;
}

}  // namespace

namespace internal::api {

// The tool ("tool") or work-object ("wobj") records of the loaded project,
// ordered by name as the JSON library orders an object's members.
std::vector<WorkToolInfo> getToolWobjInfo(const BaseRobot::Impl& impl, const std::string& kind, std::error_code& ec) {
    Json::Value reply;
    impl.query("project." + kind + ".info", reply, ec);
    if (ec) return {};
    const Json::Value& records = member(reply, kind.c_str());
    if (!records.isObject()) {
        // The controller answers a code when it has no list to give.
        internal::applyReplyCode(reply, ec, kProtocolMismatch);
        return {};
    }
    std::vector<WorkToolInfo> list;
    for (const std::string& name : records.getMemberNames()) {
        WorkToolInfo info;
        if (!readToolRecord(name, records[name], info)) {
            ec = makeError(kProtocolMismatch);
            return {};
        }
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace internal::api

namespace {

// The tool set as the controller takes it; both frame names given.
Json::Value toolsetToJson(const Toolset& toolset, const std::string& endName, const std::string& refName) {
    Json::Value out(Json::objectValue);
    out["load"]["mass"] = toolset.load.mass;
    out["load"]["cog"] = api::numbers(toolset.load.cog);
    out["load"]["inertia"] = api::numbers(toolset.load.inertia);
    out["end"] = api::frameTransRot(toolset.end);
    out["end"]["name"] = endName;
    out["ref"] = api::frameTransRot(toolset.ref);
    out["ref"]["name"] = refName;
    return out;
}

// Whether every number of the tool set is finite; else `why` names the first
// field that is not.
bool finiteToolset(const Toolset& t, internal::Refusal& why) {
    return why.finite(t.load.mass, "toolset.load.mass") && why.allFinite(t.load.cog, "toolset.load.cog") &&
           why.allFinite(t.load.inertia, "toolset.load.inertia") && why.allFinite(t.end.trans, "toolset.end.trans") &&
           why.allFinite(t.end.rpy, "toolset.end.rpy") && why.allFinite(t.ref.trans, "toolset.ref.trans") &&
           why.allFinite(t.ref.rpy, "toolset.ref.rpy");
}

// jsonToToolset that reports a member it cannot convert as a failure.
bool decodeToolset(const Json::Value& value, Toolset& out) {
    try {
        return internal::jsonToToolset(value, out) == 0;
    } catch (const Json::Exception&) {
        out = Toolset();
        return false;
    }
}

}  // namespace

std::vector<WorkToolInfo> BaseRobot::toolsInfo(std::error_code& ec) {
    return internal::api::getToolWobjInfo(*impl_, "tool", ec);
}

std::vector<WorkToolInfo> BaseRobot::wobjsInfo(std::error_code& ec) {
    return internal::api::getToolWobjInfo(*impl_, "wobj", ec);
}

Toolset BaseRobot::toolset(std::error_code& ec) const {
    Json::Value reply;
    impl_->query("ix.coord.toolset", reply, ec);
    if (ec) return {};
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return {};
    }
    Toolset result;
    if (!decodeToolset(reply, result)) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    return result;
}

void BaseRobot::setToolset(const Toolset& toolset, std::error_code& ec) {
    impl_->logDebug("setToolset {}", toolset);
    if (internal::Refusal why; !finiteToolset(toolset, why)) {
        return impl_->refuse("setToolset", why, kArgumentInvalid, ec);
    }
    impl_->connection_.service()->set("ix.coord.toolset", toolsetToJson(toolset, "", ""), ec);
    impl_->logInfo("setToolset end, Set toolset to {} ({})", toolset, ec);
}

Toolset BaseRobot::setToolset(const std::string& toolName, const std::string& wobjName, std::error_code& ec) {
    impl_->logDebug("setToolset {}, {}", toolName, wobjName);
    Json::Value names(Json::objectValue);
    names["tool"] = toolName;
    names["wobj"] = wobjName;
    Json::Value reply;
    impl_->command("sys.toolset.query", names, reply, ec);
    if (!ec && (!reply.isObject() || !member(reply, "data").isObject())) ec = makeError(kProtocolMismatch);
    if (!ec && reply.isMember("error")) ec = makeError(kToolWobjFailure);
    if (ec) {
        impl_->logError("setToolset end, setToolset query failed ({})", ec);
        return {};
    }
    Json::Value data = reply["data"];
    Toolset result;
    decodeToolset(data, result);
    // The controller's own members of the tool set travel back unchanged.
    if (!data["end"].isObject()) data["end"] = Json::Value(Json::objectValue);
    if (!data["ref"].isObject()) data["ref"] = Json::Value(Json::objectValue);
    data["end"]["name"] = toolName;
    data["ref"]["name"] = wobjName;
    impl_->connection_.service()->set("ix.coord.toolset", data, ec);
    impl_->logInfo("setToolset end, Set toolset to {}, {}, ({})", toolName, wobjName, ec);
    return result;
}

std::array<double, 6> BaseRobot::baseFrame(std::error_code& ec) const {
    std::array<double, 6> frame{};
    Json::Value reply;
    impl_->query("ix.coord.base_in_world", reply, ec);
    if (ec) return frame;
    try {
        if (!reply.isObject() || internal::jsonToFrameArray(reply, frame) != 0) ec = makeError(kResponseUnresolved);
    } catch (const Json::Exception&) {
        frame.fill(0.0);
        ec = makeError(kResponseUnresolved);
    }
    return frame;
}

void BaseRobot::setBaseFrame(const Frame& frame, std::error_code& ec) {
    impl_->logDebug("setBaseFrame {}", frame);
    if (!api::allFiniteIn(frame.trans) || !api::allFiniteIn(frame.rpy)) {
        return impl_->refuse("setBaseFrame", "frame", fmt::format("{} holds a value that is not finite", frame),
                             kArgumentInvalid, ec);
    }
    impl_->connection_.service()->set("ix.coord.base_in_world", api::frameTransRot(frame), ec);
    impl_->logInfo("setBaseFrame end, Set base frame to {} ({})", frame, ec);
}

}  // namespace qorvex
