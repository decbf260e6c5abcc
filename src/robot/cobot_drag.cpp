// Hand-guiding, rail hand-guiding and path recording of collaborative robots.

#include <cmath>

#include "checks/enum_checks.h"
#include "reply/error_codes.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;

// During real-time control the controller takes hand-guiding on its real-time
// key. A failed state query counts as not real-time.
bool rtControlling(const BaseRobot& robot) {
    // The query's error goes into a local, so a failed state query leaves the caller's ec as it
    // was.
    std::error_code ignored;
    return robot.operationState(ignored) == OperationState::rtControlling;
}

}  // namespace

// All checks come before anything is sent, so a refused call leaves the controller and the stored
// type and space as they were. After the checks, the pair is sent and kept for disableDrag.
void BaseCobot::enableDrag(DragParameter::Space space, DragParameter::Type type, std::error_code& ec, bool quick) {
    impl_->logDebug("enableDrag {}, {}", space, type);
    internal::Refusal why;
    // The checks short-circuit: once space is refused, type is not looked at, and `why` describes
    // the first failure.
    if (!why.require(internal::namedValue(space), "space",
                     fmt::format("{} names no space", static_cast<unsigned>(space))) ||
        !why.require(internal::namedValue(type), "type",
                     fmt::format("{} names no type", static_cast<unsigned>(type)))) {
        return impl_->refuse("enableDrag", why, kArgumentInvalid, ec);
    }
    // Joint space goes with `freely` alone. For example, jointSpace with any other named type
    // passes both checks above and ends here with kArgumentInvalid.
    if (space == DragParameter::jointSpace && type != DragParameter::freely) {
        ec = makeError(kArgumentInvalid);
        impl_->logError("enableDrag not freely in joint space ({})", ec);
        return;
    }
    Json::Value data(Json::objectValue);
    data["enable"] = true;
    data["type"] = static_cast<Json::UInt>(type);
    data["space"] = static_cast<Json::UInt>(space);
    data["quick"] = quick;
    // Read once, so the key chosen below and the closing log line speak of the same state.
    const bool rt = rtControlling(*this);
    Json::Value reply;
    impl_->command(rt ? "eci.drag" : "sys.drag", data, reply, ec);
    // disableDrag sends the type and space again, though its caller passes neither, so they are
    // stored here whatever ec holds.
    impl_->dragType_ = type;
    impl_->dragSpace_ = space;
    internal::applyReplyCode(reply, ec, kProtocolMismatch);
    impl_->logInfo("enableDrag end, rt:{} ({})", rt, ec);
}

// Sends the same four fields as enableDrag with `enable` false. The type and space are those of
// the last enableDrag that passed its checks, while the key follows the robot's state at this
// call.
void BaseCobot::disableDrag(std::error_code& ec, bool quick) {
    Json::Value data(Json::objectValue);
    data["enable"] = false;
    data["type"] = static_cast<Json::UInt>(impl_->dragType_);
    data["space"] = static_cast<Json::UInt>(impl_->dragSpace_);
    data["quick"] = quick;
    const bool rt = rtControlling(*this);
    impl_->commandCode(rt ? "eci.drag" : "sys.drag", data, ec, kProtocolMismatch);
    impl_->logInfo("disableDrag, rt:{}, quick:{} ({})", rt, quick, ec);
}

// Rail hand-guiding has a single key, with no real-time counterpart as in enableDrag, so the call
// is refused during real-time control before anything is sent.
void BaseCobot::enableRailDrag(bool calib, std::error_code& ec) {
    impl_->logDebug("enableRailDrag");
    if (rtControlling(*this)) {
        ec = makeError(kControlModeUnsupported);
        impl_->logError("enableRailDrag does not exist rtControlling");
        return;
    }
    Json::Value data(Json::objectValue);
    data["enable"] = true;
    data["if_calib"] = calib;
    impl_->commandCode("sys.rail_drag", data, ec, kProtocolMismatch);
    // The literal false is accurate: the guard above has already returned if the robot was in
    // real-time control.
    impl_->logInfo("enableRailDrag end, rt:{} ({})", false, ec);
}

// Under the same guard as enabling, so switching off is refused during real-time control too. The
// message carries no `if_calib`.
void BaseCobot::disableRailDrag(std::error_code& ec) {
    if (rtControlling(*this)) {
        ec = makeError(kControlModeUnsupported);
        impl_->logError("disableRailDrag does not exist rtControlling");
        return;
    }
    Json::Value data(Json::objectValue);
    data["enable"] = false;
    impl_->commandCode("sys.rail_drag", data, ec, kProtocolMismatch);
    impl_->logInfo("disableRailDrag, rt:{} ({})", false, ec);
}

// The duration is in seconds, as the closing log line prints it, and is sent as given.
void BaseCobot::startRecordPath(int duration, std::error_code& ec) {
    impl_->logDebug("startRecordPath {}", duration);
    Json::Value data(Json::objectValue);
    data["type"] = "time";
    data["duration"] = duration;
    // An explicit empty array: a default-constructed Json::Value would go out as null instead.
    data["signals"] = Json::Value(Json::arrayValue);
    impl_->commandCode("move.record.start", data, ec, kProtocolMismatch);
    impl_->logInfo("startRecordPath end, duration: {}s ({})", duration, ec);
}

void BaseCobot::stopRecordPath(std::error_code& ec) {
    impl_->logDebug("stopRecordPath");
    impl_->commandCode("move.record.stop", Json::Value(), ec, kProtocolMismatch);
    impl_->logInfo("stopRecordPath end ({})", ec);
}

void BaseCobot::cancelRecordPath(std::error_code& ec) {
    impl_->commandCode("move.record.cancel", Json::Value(), ec, kProtocolMismatch);
}

void BaseCobot::saveRecordPath(const std::string& name, std::error_code& ec, const std::string& saveAs) {
    impl_->logDebug("saveRecordPath {}, {}", name, saveAs);
    Json::Value data(Json::objectValue);
    data["name"] = name;
    // The field is left out when no second name is given, so the controller is not sent an empty
    // string as a name.
    if (!saveAs.empty()) data["as"] = saveAs;
    impl_->commandCode("move.record.save", data, ec, kProtocolMismatch);
    impl_->logInfo("saveRecordPath end, name: {}, saveAs: {} ({})", name, saveAs, ec);
}

// Hands the replay to the motion queue instead of sending a command itself. The order of the
// checks decides the error: with no nrtControl_, the caller gets kUninitialized even if the mode
// or the rate is wrong too.
void BaseCobot::replayPath(const std::string& name, double rate, std::error_code& ec) {
    impl_->logDebug("replayPath {}, {}", name, rate);
    // Clears an error left over from an earlier call before ec reaches appendReplay.
    ec = makeError(kSuccess);
    Json::Value data(Json::objectValue);
    data["name"] = name;
    data["rate"] = rate;
    // Must come before startRefused and appendReplay, which are both called through this pointer.
    if (!impl_->nrtControl_) {
        ec = makeError(kUninitialized);
        return;
    }
    // Copied once, so the mode tested is the mode logged. Idle is accepted as well as
    // NrtCommandMode, so a replay need not follow an explicit mode change.
    const MotionControlMode mode = impl_->motionControlMode_;
    if (mode != MotionControlMode::Idle && mode != MotionControlMode::NrtCommandMode) {
        ec = makeError(kMotionControlModeError);
        impl_->logError("replayPath control mode error {} ({})", mode, ec);
        return;
    }
    // The queue would drop it silently; the caller learns why here.
    if (!std::isfinite(rate)) {
        return impl_->refuse("replayPath", "rate", fmt::format("{} not finite", rate), kArgumentInvalid, ec);
    }
    // As a move's append: the reset that brings the queue up would drop it.
    if (impl_->nrtControl_->startRefused()) {
        ec = makeError(kUninitialized);
        impl_->logError("replayPath motion queue off ({})", ec);
        return;
    }
    impl_->nrtControl_->appendReplay(data, ec);
    impl_->logInfo("replayPath end, name: {}, rate: {} ({})", name, rate, ec);
}

void BaseCobot::removePath(const std::string& name, std::error_code& ec, bool removeAll) {
    impl_->logDebug("removePath {}, {}", name, removeAll);
    if (removeAll) {
        impl_->commandCode("move.record.remove.all", Json::Value(), ec, kProtocolMismatch);
    } else {
        // The payload is the bare name string, not an object with a `name` field as in
        // saveRecordPath and replayPath. With removeAll set, the name is used just for the log.
        impl_->commandCode("move.record.remove", Json::Value(name), ec, kProtocolMismatch);
    }
    impl_->logInfo("removePath end, name: {}, removeAll: {} ({})", name, removeAll, ec);
}

std::vector<std::string> BaseCobot::queryPathLists(std::error_code& ec) {
    std::vector<std::string> names;
    Json::Value reply;
    impl_->query("move.record.paths", reply, ec);
    if (ec) return names;
    // An empty array passes and gives an empty list without an error, so callers need ec to tell
    // "no paths" from a failed query.
    if (!reply.isArray()) {
        ec = makeError(kResponseUnresolved);
        return names;
    }
    for (const Json::Value& name : reply) {
        if (!name.isString()) {
            ec = makeError(kResponseUnresolved);
            // Drops the names gathered so far, so an error never comes with a partial list: ["a",
            // 5] gives an empty list and kResponseUnresolved.
            return {};
        }
        names.push_back(name.asString());
    }
    return names;
}

}  // namespace qorvex
