// The robot's hold on its real-time controller: created once in RtCommand
// mode, told about connection changes, cut off when the robot goes away.

#include "exception_texts.h"
#include "motion_control_rt/rt_core.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

std::shared_ptr<BaseRobot::Impl::RtControl> BaseRobot::Impl::rtController(
    const std::function<std::shared_ptr<RtControl>(std::shared_ptr<XService>, XService*, DataReceiver*,
                                                   const std::string&)>& make) {
    if (motionControlMode_ != MotionControlMode::RtCommand) {
        throw ExecutionException(internal::getExceptionStr(0));
    }
    if (rtControl_) return rtControl_;
    try {
        rtControl_ = make(service_, rtService_.get(), receiver_.get(), udpLocalIp(localIp_));
    } catch (const std::exception& e) {
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(1), e.what()));
    }
    // Its loop keeps it alive while it runs, should the last reference go
    // inside the callback.
    internal::RtControlAccess::core(*rtControl_).owner_ = rtControl_;
    internal::RtControlAccess::core(*rtControl_).callbackOwner_ = callbackOwner_;
    return rtControl_;
}

void BaseRobot::Impl::rtDisconnected() noexcept {
    if (!rtControl_) return;
    internal::RtControlAccess::core(*rtControl_).releaseLoop();
}

void BaseRobot::Impl::rtReconnected() noexcept {
    if (!rtControl_) return;
    try {
        auto& core = internal::RtControlAccess::core(*rtControl_);
        core.renewConnection();
        core.announceCommandPort(service_);
    } catch (...) {
    }
}

void BaseRobot::Impl::rtRelease() noexcept {
    if (!rtControl_) return;
    internal::RtControlAccess::core(*rtControl_).detach();
    rtControl_.reset();
}

}  // namespace qorvex
