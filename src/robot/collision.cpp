// Collision detection, force-sensor calibration, singularity avoidance,
// network tolerance and the real-time interface's client.

#include <algorithm>
#include <cmath>

#include "checks/axis_checks.h"
#include "checks/enum_checks.h"
#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;

// The limit itself is allowed: 100 passes and 101 is refused. The percentage is unsigned, so there
// is no lower bound to test.
constexpr unsigned kMaxLossPercent = 100;
constexpr double kPi = 3.141592653589793;

// Enabling reports an already enabled detection as -1.
void enableCollisionDetection(const BaseRobot::Impl& impl, const Json::Value& data, std::error_code& ec) {
    impl.commandCode("safety.collision_detection", data, ec, kProtocolMismatch);
    // Has to follow commandCode, which fills ec. Other codes reach the caller unchanged, and both
    // the collaborative and the standard robot get this mapping by enabling through here.
    if (ec.value() == kGeneralFailure) ec = makeError(kDuplicateOperation);
}

void disableCollisionDetection(const BaseRobot::Impl& impl, std::error_code& ec) {
    impl.logDebug("disableCollisionDetection");
    Json::Value data(Json::objectValue);
    data["enable"] = false;
    impl.commandCode("safety.collision_detection", data, ec, kProtocolMismatch);
    impl.logInfo("disableCollisionDetection end ({})", ec);
}

// False (with ec set and the error logged) when the tolerance cannot be set.
bool setRtNetworkTolerance(const BaseRobot::Impl& impl, unsigned percent, std::error_code& ec) {
    // The range is tested before the mode, so 150 during RtCommand reports kParameterExceedLimit
    // and not the mode error.
    if (percent > kMaxLossPercent) {
        impl.refuseWithOwnLine(
            spdlog::level::err,
            fmt::format("setRtNetworkTolerance {} over-range ({})", percent, makeError(kParameterExceedLimit)),
            kParameterExceedLimit, ec);
        return false;
    }
    // The tolerance cannot be changed while real-time command mode is active, so it has to be set
    // before entering that mode.
    if (impl.motionControlMode_ == MotionControlMode::RtCommand) {
        ec = makeError(kMotionControlModeError);
        impl.logError("setRtNetworkTolerance control mode error {} ({})", MotionControlMode::RtCommand, ec);
        return false;
    }
    impl.connection_.service()->set("eci.loss_rate", Json::Value(percent), ec);
    // True means that the request was made, not that it succeeded: ec may still hold the error
    // from set().
    return true;
}

// The controller's name of a singularity-avoidance method, when the robot
// offers it; nullptr otherwise.
const char* singularityName(AvoidSingularityMethod method, bool jointWayOffered) {
    switch (method) {
        case AvoidSingularityMethod::lockAxis4:
            return "avoid_singularity";
        case AvoidSingularityMethod::wrist:
            return "avoid_sing_wrist";
        case AvoidSingularityMethod::jointWay:
            // The one method that depends on the robot: VelmoRobot passes false here and
            // StandardRobot passes true.
            return jointWayOffered ? "avoid_sing_joint_way" : nullptr;
    }
    // Reached by a value outside the three enumerators, such as one cast from an integer. Both
    // callers turn the nullptr into kArgumentInvalid.
    return nullptr;
}

// Returns the state, with false also standing for every failure, so the result means something
// just when ec holds no error.
bool getAvoidSingularity(const BaseRobot::Impl& impl, AvoidSingularityMethod method, bool jointWayOffered,
                         std::error_code& ec) {
    const char* name = singularityName(method, jointWayOffered);
    if (name == nullptr) {
        impl.refuse("getAvoidSingularity", "method", fmt::format("{} not offered by this robot", method),
                    kArgumentInvalid, ec);
        return false;
    }
    Json::Value reply;
    impl.query(std::string("move.") + name, reply, ec);
    if (ec) return false;
    // An integer is a result code and not a state, so it is turned into ec and the state is given
    // as false.
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return false;
    }
    // The match is exact: "on" gives true and "off" gives false, while any other string, "ON"
    // included, falls through to kProtocolMismatch.
    if (reply.isString() && (reply.asString() == "on" || reply.asString() == "off")) return reply.asString() == "on";
    if (reply.isBool()) return reply.asBool();
    ec = makeError(kProtocolMismatch);
    return false;
}

// The payload has two shapes: lockAxis4 takes a bare boolean, while wrist and jointWay take an
// object with `enable` and `threshold`. The key is the name from singularityName behind "move.",
// such as "move.avoid_sing_wrist".
void setAvoidSingularity(const BaseRobot::Impl& impl, AvoidSingularityMethod method, bool enable, double threshold,
                         bool jointWayOffered, std::error_code& ec) {
    impl.logDebug("setAvoidSingularity {}, {}, {}", method, enable, threshold);
    const char* name = singularityName(method, jointWayOffered);
    if (name == nullptr) {
        return impl.refuseWithOwnLine(
            spdlog::level::err,
            fmt::format("setAvoidSingularity unsupported method {} ({})", method, makeError(kArgumentInvalid)),
            kArgumentInvalid, ec);
    }
    // Stays as it is for lockAxis4, whose threshold is neither checked nor sent.
    Json::Value data(enable);
    if (method != AvoidSingularityMethod::lockAxis4) {
        // JSON has no form for NaN or infinity. The test does not look at `enable`, so a finite
        // threshold is needed to switch these methods off as well.
        if (!std::isfinite(threshold)) {
            return impl.refuse("setAvoidSingularity", "threshold", fmt::format("{} not finite", threshold),
                               kArgumentInvalid, ec);
        }
        data = Json::Value(Json::objectValue);
        data["enable"] = enable;
        // The controller takes the wrist's permitted error in degrees.
        data["threshold"] = method == AvoidSingularityMethod::wrist ? 180.0 * threshold / kPi : threshold;
    }
    impl.commandCode(std::string("move.") + name, data, ec, kProtocolMismatch);
    impl.logInfo("setAvoidSingularity end, method: {}, enable: {}, threshold: {} ({})", method, enable, threshold, ec);
}

}  // namespace

// --- collaborative robots ----------------------------------------------------------

template <unsigned short N>
void Cobot<N>::enableCollisionDetection(const std::array<double, N>& sensitivity, StopLevel behaviour,
                                        double fallback_compliance, std::error_code& ec) {
    const auto& impl = *this->impl_;
    impl.logDebug("enableCollisionDetection {}, {}, {}", sensitivity, behaviour, fallback_compliance);
    internal::Refusal why;
    // The checks stop at the first failure, and nothing has been sent by then. Finite values are
    // needed because they are written as JSON numbers below.
    if (!why.allFinite(sensitivity, "sensitivity") || !why.finite(fallback_compliance, "fallback_compliance") ||
        !why.require(internal::namedValue(behaviour), "behaviour",
                     fmt::format("{} names no stop level", static_cast<int>(behaviour)))) {
        return impl.refuse("enableCollisionDetection", why, kArgumentInvalid, ec);
    }
    Json::Value data(Json::objectValue);
    data["enable"] = true;
    data["sensitivity"] = internal::doublesToJson(sensitivity.data(), N);
    // The default for a named level other than the two below. Those are sent under the
    // controller's own words, so stop2 becomes "pause" and suppleStop becomes "fcimpedstop".
    const char* reaction = "stop1";
    if (behaviour == StopLevel::stop2) reaction = "pause";
    if (behaviour == StopLevel::suppleStop) reaction = "fcimpedstop";
    data["action"]["behaviour"] = reaction;
    // fallback_compliance has two uses. For suppleStop it is a compliance, sent at the top level
    // and capped at 1.0, so 1.7 goes out as 1.0 and 0.4 as 0.4. For the other levels it is sent
    // uncapped as the action's fallback.
    if (behaviour == StopLevel::suppleStop) {
        data["compliance"] = std::min(fallback_compliance, 1.0);
    } else {
        data["action"]["fallback"] = fallback_compliance;
    }
    // The qualification is needed: inside this member, the unqualified name would find the member
    // function itself and hide the helper in the namespace.
    qorvex::enableCollisionDetection(impl, data, ec);
    impl.logInfo("enableCollisionDetection end, sensitivity: {}, behaviour: {}, fallback: {} ({})", sensitivity,
                 behaviour, fallback_compliance, ec);
}

template <unsigned short N>
void Cobot<N>::calibrateForceSensor(bool all_axes, int axis_index, std::error_code& ec) {
    const auto& impl = *this->impl_;
    impl.logDebug("calibrateForceSensor {}, {}", all_axes, axis_index);
    // Stays null when all axes are calibrated, so a missing index is what asks for all of them.
    // axis_index is then not checked, and its value goes no further than the log.
    Json::Value data;
    if (!all_axes) {
        if (!internal::namesAxis(axis_index, N)) {
            return impl.refuseWithOwnLine(spdlog::level::err,
                                          fmt::format("calibrateForceSensor index:{} over-range | ({})", axis_index,
                                                      makeError(kParameterExceedLimit)),
                                          kParameterExceedLimit, ec);
        }
        // Assigning a member turns the null value into an object. The index is sent as the caller
        // numbered it, with no shift.
        data["index"] = axis_index;
    }
    impl.commandCode("utils.calibrate_force_sensor", data, ec, kProtocolMismatch);
    impl.logInfo("calibrateForceSensor end {}, {}, ({})", all_axes, axis_index, ec);
}

void BaseCobot::disableCollisionDetection(std::error_code& ec) { qorvex::disableCollisionDetection(*impl_, ec); }

void BaseCobot::setRtNetworkTolerance(unsigned int percent, std::error_code& ec) {
    impl_->logDebug("setRtNetworkTolerance {}", percent);
    // A refusal has been logged by the helper already, so the closing line is skipped.
    if (!qorvex::setRtNetworkTolerance(*impl_, percent, ec)) return;
    impl_->logInfo("setRtNetworkTolerance end, percent: {}% ({})", percent, ec);
}

void BaseCobot::useRciClient(bool use, std::error_code& ec) {
    impl_->logDebug("useRciClient {}", use);
    Json::Value data(Json::objectValue);
    // The switch is made through the protocol version and not through a flag: with `use` false,
    // the field holds "sdk" followed by this library's version.
    data["protocol_version"] = use ? std::string() : "sdk" + sdkVersion();
    impl_->connection_.service()->set("eci.rci.cfg", data, ec);
    impl_->logInfo("useRciClient end, use: {} ({})", use, ec);
}

bool VelmoRobot::getAvoidSingularity(AvoidSingularityMethod method, std::error_code& ec) {
    // The false marks jointWay as not offered here, so asking for it ends in kArgumentInvalid
    // without a query.
    return qorvex::getAvoidSingularity(*impl_, method, false, ec);
}

void VelmoRobot::setAvoidSingularity(AvoidSingularityMethod method, bool enable, double threshold,
                                     std::error_code& ec) {
    qorvex::setAvoidSingularity(*impl_, method, enable, threshold, false, ec);
}

// --- the standard industrial robot -------------------------------------------------

bool StandardRobot::getAvoidSingularity(AvoidSingularityMethod method, std::error_code& ec) {
    // The true makes all three methods available on this robot.
    return qorvex::getAvoidSingularity(*impl_, method, true, ec);
}

void StandardRobot::setAvoidSingularity(AvoidSingularityMethod method, bool enable, double threshold,
                                        std::error_code& ec) {
    qorvex::setAvoidSingularity(*impl_, method, enable, threshold, true, ec);
}

// Unlike the collaborative version, this takes no stop level: the reaction is fixed to "stop1",
// and the fallback goes out uncapped in the action. A detection that is already on is reported as
// kDuplicateOperation by the shared helper.
void StandardRobot::enableCollisionDetection(const std::array<double, 6>& sensitivity, double fallback,
                                             std::error_code& ec) {
    impl_->logDebug("enableCollisionDetection {}, {}", sensitivity, fallback);
    internal::Refusal why;
    if (!why.allFinite(sensitivity, "sensitivity") || !why.finite(fallback, "fallback")) {
        return impl_->refuse("enableCollisionDetection", why, kArgumentInvalid, ec);
    }
    Json::Value data(Json::objectValue);
    data["enable"] = true;
    data["sensitivity"] = internal::doublesToJson(sensitivity.data(), sensitivity.size());
    data["action"]["behaviour"] = "stop1";
    data["action"]["fallback"] = fallback;
    qorvex::enableCollisionDetection(*impl_, data, ec);
    impl_->logInfo("enableCollisionDetection end, sensitivity: {}, fallback: {} ({})", sensitivity, fallback, ec);
}

void StandardRobot::disableCollisionDetection(std::error_code& ec) { qorvex::disableCollisionDetection(*impl_, ec); }

void StandardRobot::setRtNetworkTolerance(unsigned int percent, std::error_code& ec) {
    // The helper's result is dropped because nothing follows that depends on it: the caller learns
    // the outcome from ec.
    qorvex::setRtNetworkTolerance(*impl_, percent, ec);
}

#define TANDU_INSTANTIATE(N)                                                                          \
    template void Cobot<N>::enableCollisionDetection(const std::array<double, N>&, StopLevel, double, \
                                                     std::error_code&);                               \
    template void Cobot<N>::calibrateForceSensor(bool, int, std::error_code&);
// The template bodies live in this source file, so each axis count in use has to be instantiated
// here. A count missing from the list would compile in the caller's code and then fail to link.
TANDU_COBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
