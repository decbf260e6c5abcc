/*
 * Answers questions about the robot's identity, power, mode, motion state, joints, pose and
 * kinematic parameters, one controller request per call. Each query fills a JSON reply, which
 * small helpers or the shared converters turn into the public type. The error code runs through
 * the whole chain: once a step has set it, later steps return an empty, zero or unknown value and
 * leave the code alone. Results therefore mean something only while the code is clear. Nothing is
 * cached between calls, so two calls in a row may describe different moments.
 */
#include "checks/enum_checks.h"
#include "common/json_conversions.h"
#include "common/version.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::json::member;
using internal::json::text;

// The reply of a query as text; 257 when the controller sent another kind.
std::string replyText(const Json::Value& reply, std::error_code& ec) {
    // Keeps the code of a failed query, so callers may pass the reply on without testing ec first.
    if (ec) return {};
    if (!reply.isString()) {
        ec = internal::makeError(kResponseUnresolved);
        return {};
    }
    return reply.asString();
}

// Every element of an array reply as a double; 257 when it is not an array
// of numbers.
std::vector<double> replyDoubles(const Json::Value& reply, std::error_code& ec) {
    std::vector<double> values;
    if (ec) return values;
    // A failed conversion sets the code but does not clear the list, so callers go by ec and not
    // by the list being empty.
    if (!internal::json::doubles(reply, values)) ec = internal::makeError(kResponseUnresolved);
    return values;
}

// Only flangeInBase has a key of its own; every other value falls to "sys.posture". Callers reject
// values without a name beforehand, as those would otherwise read as an ordinary pose.
std::string postureKey(CoordinateType ct) {
    return ct == CoordinateType::flangeInBase ? "sys.posture.flan_in_base" : "sys.posture";
}

}  // namespace

Info BaseRobot::robotInfo(std::error_code& ec) const {
    Json::Value reply;
    impl_->query("sys.info", reply, ec);
    if (ec) return {};
    if (!reply.isObject()) {
        ec = internal::makeError(kResponseUnresolved);
        return {};
    }
    Info info;
    info.id = text(member(reply, "id"));
    // An empty id is replaced, so a successful call never returns one.
    if (info.id.empty()) info.id = "default";
    // "version_3.0" wins whenever the reply has it, even if "version" is there too.
    info.version = text(member(reply, reply.isMember("version_3.0") ? "version_3.0" : "version"));
    info.mac = text(member(reply, "mac"));
    info.type = text(member(reply, "type"));
    info.joint_num = internal::json::integer(member(reply, "joint_num"));
    return info;
}

PowerState BaseRobot::powerState(std::error_code& ec) const {
    Json::Value reply;
    impl_->query("sys.power", reply, ec);
    // On failure the text is empty, matches no branch and ends as unknown with ec set. A text not
    // listed here also gives unknown, but with ec clear.
    const std::string state = replyText(reply, ec);
    if (state == "on") return PowerState::on;
    if (state == "off") return PowerState::off;
    if (state == "estop") return PowerState::estop;
    if (state == "gstop") return PowerState::gstop;
    return PowerState::unknown;
}

OperateMode BaseRobot::operateMode(std::error_code& ec) const {
    Json::Value reply;
    impl_->query("sys.mode", reply, ec);
    const std::string mode = replyText(reply, ec);
    if (mode == "auto") return OperateMode::automatic;
    // Manual has to be named by the controller here, while getStateList takes anything but "auto"
    // as manual.
    if (mode == "manual") return OperateMode::manual;
    return OperateMode::unknown;
}

OperationState BaseRobot::operationState(std::error_code& ec) const {
    Json::Value reply;
    impl_->query("sys.state", reply, ec);
    const std::string state = replyText(reply, ec);
    // Keeps the empty text of a failed query away from convertState.
    if (ec) return OperationState::unknown;
    return impl_->convertState(state);
}

std::vector<double> BaseRobot::jointPos(std::error_code& ec) {
    Json::Value reply;
    impl_->query("sys.rt.jnt_pos", reply, ec);
    // The number of values is not compared with the robot's axes; getStateList does that for its
    // own joint list.
    return replyDoubles(reply, ec);
}

std::vector<double> BaseRobot::jointVel(std::error_code& ec) {
    Json::Value reply;
    impl_->query("sys.rt.jnt_vel", reply, ec);
    return replyDoubles(reply, ec);
}

std::array<double, 6> BaseRobot::posture(CoordinateType ct, std::error_code& ec) {
    std::array<double, 6> pose{};
    // Checked before the request, so an invalid frame costs no round trip and returns six zeros
    // with kArgumentInvalid.
    if (!internal::namedValue(ct)) {
        impl_->refuse("posture", "ct", fmt::format("{} names no frame", static_cast<int>(ct)), kArgumentInvalid, ec);
        return pose;
    }
    Json::Value reply;
    impl_->query(postureKey(ct), reply, ec);
    if (ec) return pose;
    try {
        if (internal::jsonToFrameArray(reply, pose) != 0) ec = internal::makeError(kResponseUnresolved);
    } catch (const Json::Exception&) {
        // The converter may have written some elements before it threw; the zeros keep a half-read
        // pose from the caller.
        pose.fill(0.0);
        ec = internal::makeError(kResponseUnresolved);
    }
    return pose;
}

CartesianPosition BaseRobot::cartPosture(CoordinateType ct, std::error_code& ec) {
    if (!internal::namedValue(ct)) {
        impl_->refuse("cartPosture", "ct", fmt::format("{} names no frame", static_cast<int>(ct)), kArgumentInvalid,
                      ec);
        return {};
    }
    Json::Value reply;
    impl_->query(postureKey(ct), reply, ec);
    if (ec) return {};
    try {
        return internal::jsonToCartesianPosition(reply);
    } catch (const Json::Exception&) {
        // A member the converter cannot read surfaces as an exception of the JSON library, which
        // becomes an error code here and does not reach the caller.
        ec = internal::makeError(kResponseUnresolved);
        return {};
    }
}

std::vector<double> BaseRobot::getRobotCfg_DHparam(bool get_nominal, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["key"] = "KINEMATICS.DH_PARAMS";
    data["type"] = "json";
    // "func" is added only for the nominal parameters; without it the request carries just key and
    // type.
    if (get_nominal) data["func"] = "std";
    Json::Value reply;
    impl_->command("cfg.get", data, reply, ec);
    if (ec) return {};
    // A bare integer is a result code and has no "data" member to read, so it is dealt with first.
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return {};
    }
    return replyDoubles(member(reply, "data"), ec);
}

std::string BaseRobot::sdkVersion() { return internal::version::current().asShortStr(); }

}  // namespace qorvex
