#include <thread>

#include "checks/enum_checks.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// Time the controller needs to bring real-time control up.
constexpr std::chrono::milliseconds kRtEnableSettle{300};

const char* onOff(bool on) { return on ? "on" : "off"; }

// The disconnection keys answer {"error": code} or a bare integer code; an
// "error" that is no integer is unreadable (257), any other reply counts as
// `nonInteger`.
void applyErrorOrCode(const Json::Value& reply, std::error_code& ec, int nonInteger) {
    const Json::Value& error = internal::json::member(reply, "error");
    if (!error.isNull()) {
        internal::applyReplyCode(error, ec, kResponseUnresolved);
    } else {
        internal::applyReplyCode(reply, ec, nonInteger);
    }
}

}  // namespace

void BaseRobot::setPowerState(bool on, std::error_code& ec) {
    impl_->logDebug("setPowerState {}", on);
    impl_->commandCode(std::string("sys.power.") + onOff(on), Json::Value(), ec, kResponseUnresolved);
    impl_->logInfo("setPowerState end, switch motor {} ({})", on, ec);
}

void BaseRobot::setOperateMode(OperateMode mode, std::error_code& ec) {
    impl_->logDebug("setOperateMode {}", mode);
    if (!internal::namedValue(mode)) {
        return impl_->refuse("setOperateMode", "mode", fmt::format("{} names no mode", static_cast<int>(mode)),
                             kArgumentInvalid, ec);
    }
    ec = internal::makeError(impl_->setMode(mode, ec));
    impl_->logInfo("setOperationMode end, switch to {} ({})", mode, ec);
}

void BaseRobot::setMotionControlMode(MotionControlMode mode, std::error_code& ec) {
    impl_->logDebug("setMotionControlMode {}", mode);
    if (!internal::namedValue(mode)) {
        return impl_->refuse("setMotionControlMode", "mode",
                             fmt::format("{} names no mode", static_cast<unsigned>(mode)), kArgumentInvalid, ec);
    }
    Impl& impl = *impl_;
    const internal::LifecycleCall call(*impl.callbackOwner());
    if (impl.refusedInCallback(call, "setMotionControlMode", ec)) return;
    // The motion queue's start-up reset, which the controller may refuse.
    std::error_code queueStart;
    // The queue no longer follows the moves in flight, which are reported
    // (262) here. The new mode is recorded first (when it will be), so that a
    // report's callback appending a move is refused instead of sending one
    // that no queue follows.
    const auto leaveQueue = [&] {
        if (!ec) impl.motionControlMode_ = mode;
        if (impl.nrtControl_) {
            impl.nrtControl_->shutdownReporting(kMotionControlModeError, "left for another motion control mode");
        }
    };
    if (mode == MotionControlMode::RtCommand) {
        Json::Value data(Json::objectValue);
        data["protocol_version"] = "sdk" + sdkVersion();
        impl.commandCode("eci.enable", data, ec, kResponseUnresolved);
        if (!ec) {
            leaveQueue();
            // sleep_for resumes after a signal with the remaining time.
            std::this_thread::sleep_for(kRtEnableSettle);
        }
    } else {
        if (operationState(ec) == OperationState::rtControlling) {
            Json::Value reply;
            impl.command("eci.disable", Json::Value(), reply, ec);
            internal::applyReplyCode(reply, ec, kResponseUnresolved);
            // A controller without the real-time interface has nothing to disable.
            if (ec.value() == kInvalidCommandKey) ec = internal::makeError(kSuccess);
        }
        if (mode == MotionControlMode::NrtQLTask) {
            // Made first (it sends nothing): a report's callback finds the
            // robot in its new mode whole.
            if (!impl.taskControl_) impl.taskControl_ = std::make_unique<Impl::TaskControl>(impl.connection_.service());
            leaveQueue();
        } else if (mode == MotionControlMode::Idle || mode == MotionControlMode::NrtCommandMode) {
            if (!impl.nrtControl_)
                impl.nrtControl_ = std::make_unique<Impl::NrtControl>(impl.connection_.service(), impl.timeouts(),
                                                                      impl.info_.joint_num, impl.callbackOwner());
            impl.nrtControl_->init(queueStart);
        } else {
            ec = internal::makeError(kArgumentInvalid);
        }
    }
    if (!ec) impl.motionControlMode_ = mode;
    // The mode is switched all the same: the queue stays off, as after a
    // refused reset at the connection, until moveStart brings it up.
    if (!ec && queueStart) ec = queueStart;
    impl_->logInfo("setMotionControlMode end, mode: {} ({})", mode, ec);
}

void BaseRobot::setSimulationMode(bool state, std::error_code& ec) {
    impl_->commandCode(std::string("device.io.simu.") + onOff(state), Json::Value(), ec, kResponseUnresolved);
}

void BaseRobot::clearServoAlarm(std::error_code& ec) {
    impl_->commandCode("sys.servo.clear_alarm", Json::Value(), ec, kResponseUnresolved);
}

void BaseRobot::setTeachPendantMode(bool enable, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["with"] = enable;
    impl_->commandCode("sys.set_teach_pendant", data, ec, kResponseUnresolved);
    impl_->logInfo("setTeachPendantMode, enable: {} ({})", enable, ec);
}

void BaseRobot::setHmiDisconnectBehaviour(int behaviour, int detect_time, std::error_code& ec) {
    ec = internal::makeError(kSuccess);
    Json::Value data(Json::objectValue);
    data["behaviour"] = behaviour;
    data["detect_time"] = detect_time;
    Json::Value reply;
    impl_->command("sys.set_disconnection_behaviour", data, reply, ec);
    applyErrorOrCode(reply, ec, kSuccess);
    impl_->logInfo("setHmiDisconnectBehaviour end, behaviour: {}, detect_time: {}, ec: ({})", behaviour, detect_time,
                   ec);
}

void BaseRobot::getHmiDisconnectBehaviour(int& behaviour, int& detect_time, std::error_code& ec) {
    ec = internal::makeError(kSuccess);
    Json::Value reply;
    impl_->query("sys.disconnection_behaviour", reply, ec);
    applyErrorOrCode(reply, ec, reply.isObject() ? kSuccess : kResponseUnresolved);
    if (ec) {
        impl_->logError("getHmiDisconnectBehaviour, ec: ({})", ec);
        return;
    }
    behaviour = internal::json::integer(internal::json::member(reply, "behaviour"));
    detect_time = internal::json::integer(internal::json::member(reply, "detect_time"));
    impl_->logInfo("getHmiDisconnectBehaviour, behaviour: {}, detect_time: {}, ec: ({})", behaviour, detect_time, ec);
}

}  // namespace qorvex
