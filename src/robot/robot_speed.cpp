// Speeds, zones, acceleration, the configuration option and the motion
// cache. Default speed and zone and the cache size belong to the motion
// queue; the rest go to the controller directly.

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;

}  // namespace

void BaseRobot::setMaxCacheSize(int number, std::error_code& ec) {
    // The cache size call below takes no error code, so ec is reset here; otherwise an old error
    // in the caller's ec would be logged and returned as if it came from this call.
    ec = makeError(kSuccess);
    impl_->logDebug("setMaxCacheSize {}", number);
    // Has to stand before any use of nrtControl_. When the motion queue is not ready the call ends
    // here, with the given text as its log line.
    if (!api::motionQueueReady(*impl_, "setMaxCacheSize uninitialized ({})", ec)) return;
    impl_->nrtControl_->setMaxCacheSize(number);
    impl_->logInfo("setMaxCacheSize end ({})", ec);
}

void BaseRobot::setDefaultSpeed(int speed, std::error_code& ec) {
    impl_->logDebug("setDefaultSpeed {}", speed);
    // The same guard as in setMaxCacheSize, but ec is not reset first, because the queue's own
    // call below receives it.
    if (!api::motionQueueReady(*impl_, "setDefaultSpeed uninitialized ({})", ec)) return;
    impl_->nrtControl_->setDefaultSpeed(speed, ec);
    impl_->logInfo("setDefaultSpeed end, speed: {} ({})", speed, ec);
}

void BaseRobot::setDefaultZone(int zone, std::error_code& ec) {
    impl_->logDebug("setDefaultZone {}", zone);
    if (!api::motionQueueReady(*impl_, "setDefaultZone uninitialized ({})", ec)) return;
    impl_->nrtControl_->setDefaultZone(zone, ec);
    impl_->logInfo("setDefaultZone end, zone: {} ({})", zone, ec);
}

void BaseRobot::adjustSpeedOnline(double scale, std::error_code& ec) {
    impl_->logDebug("adjustSpeedOnline {}", scale);
    // NaN and infinity are refused before anything is sent. Finite values are not limited here.
    if (!api::allFinite({scale})) {
        return impl_->refuse("adjustSpeedOnline", "scale", fmt::format("{} not finite", scale), kArgumentInvalid, ec);
    }
    impl_->commandCode("move.override_rate", Json::Value(scale), ec, kResponseUnresolved);
    // Only the log shows a percentage: a scale of 0.5 is sent as 0.5 and logged as 50%.
    impl_->logInfo("adjustSpeedOnline end, scale: {}% ({})", scale * 100, ec);
}

void BaseRobot::adjustAcceleration(double acc, double jerk, std::error_code& ec) {
    impl_->logDebug("adjustAcceleration {}, {}", acc, jerk);
    internal::Refusal why;
    // The || stops at the first bad value, so with both not finite the refusal names "acc" alone.
    // Neither value is sent unless both pass.
    if (!why.finite(acc, "acc") || !why.finite(jerk, "jerk")) {
        return impl_->refuse("adjustAcceleration", why, kArgumentInvalid, ec);
    }
    Json::Value data(Json::objectValue);
    data["acc"] = acc;
    data["jerk"] = jerk;
    impl_->connection_.service()->set("move.acc", data, ec);
    impl_->logInfo("adjustAcceleration end, acc: {}, jerk: {} ({})", acc, jerk, ec);
}

// Both outputs are written only at the very end, so on each error return the caller's acc and jerk
// keep their old values. Unlike the setters here, it writes no log line itself.
void BaseRobot::getAcceleration(double& acc, double& jerk, std::error_code& ec) {
    Json::Value reply;
    impl_->query("move.acc", reply, ec);
    if (ec) return;
    // A bare integer is a result code in place of the object, and has to be handled before the
    // object check would call it a mismatch.
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return;
    }
    const Json::Value& accValue = internal::json::member(reply, "acc");
    const Json::Value& jerkValue = internal::json::member(reply, "jerk");
    // A missing member is accepted, one of the wrong kind is not: {"acc": 0.5} passes, {"acc":
    // "0.5"} gives kProtocolMismatch.
    const auto numberOrMissing = [](const Json::Value& v) { return v.isNull() || v.isNumeric(); };
    if (!reply.isObject() || !numberOrMissing(accValue) || !numberOrMissing(jerkValue)) {
        ec = makeError(kProtocolMismatch);
        return;
    }
    acc = internal::json::real(accValue);
    jerk = internal::json::real(jerkValue);
}

void BaseRobot::setDefaultConfOpt(bool forced, std::error_code& ec) {
    impl_->logDebug("setDefaultConfOpt {}", forced);
    Json::Value reply;
    impl_->command("move.default_conf", Json::Value(forced), reply, ec);
    // A refusal must not pass for success: a negative code is reported. The
    // controller may answer success with any value from 0 up.
    internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isSuccess);
    impl_->logInfo("setDefaultConfOpt end, forced: {} ({})", forced, ec);
}

}  // namespace qorvex
