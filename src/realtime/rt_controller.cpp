// The robot's hold on its real-time controller: created once in RtCommand
// mode, told about connection changes, cut off when the robot goes away.

#include "errors/exception_texts.h"
#include "realtime/rt_core.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

namespace {

// Why a real-time controller asked for at the robot's end is not handed out.
constexpr const char* kRobotEnded = "the robot is being destroyed";

}  // namespace

std::shared_ptr<BaseRobot::Impl::RtControl> BaseRobot::Impl::rtController(
    const std::function<std::shared_ptr<RtControl>(std::shared_ptr<XService>, XService*, DataReceiver*,
                                                   const std::string&)>& make) {
    if (motionControlMode_ != MotionControlMode::RtCommand) {
        throw ExecutionException(internal::getExceptionStr(0));
    }
    if (auto kept = _keptRtController()) return kept;
    // One creation at a time: it starts the robot's one real-time connection
    // and announces a port; a second caller waits for it and takes what it
    // made. The creation waits only for the controller's answers, never for
    // the robot's end, which does not wait for it either (rtRelease).
    const std::lock_guard<std::mutex> creating(rtCreationMutex_);
    if (auto kept = _keptRtController()) return kept;
    std::shared_ptr<RtControl> made;
    try {
        made = make(connection_.service(), &connection_.rtService(), &stream_.receiver(),
                    connection_.udpLocalIp(connection_.localIp()));
    } catch (const std::exception& e) {
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(1), e.what()));
    }
    // Its loop keeps it alive while it runs, should the last reference go
    // inside the callback.
    internal::RtControlAccess::core(*made).owner_ = made;
    internal::RtControlAccess::core(*made).callbackOwner_ = callbackOwner_;
    {
        const std::lock_guard<std::mutex> lock(rtMutex_);
        if (!rtReleased_) {
            rtControl_ = made;
            return made;
        }
    }
    // The robot ended while it was being made: cut off at once, as the end
    // cuts off the one it keeps.
    internal::RtControlAccess::core(*made).detach();
    throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(1), kRobotEnded));
}

std::shared_ptr<BaseRobot::Impl::RtControl> BaseRobot::Impl::_keptRtController() const {
    const std::lock_guard<std::mutex> lock(rtMutex_);
    if (rtReleased_) {
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(1), kRobotEnded));
    }
    return rtControl_;
}

std::shared_ptr<BaseRobot::Impl::RtControl> BaseRobot::Impl::_rtControllerNow() const {
    const std::lock_guard<std::mutex> lock(rtMutex_);
    return rtControl_;
}

void BaseRobot::Impl::rtDisconnected() noexcept {
    const auto kept = _rtControllerNow();
    if (!kept) return;
    internal::RtControlAccess::core(*kept).releaseLoop();
}

void BaseRobot::Impl::rtReconnected(ConnectionMaker maker) noexcept {
    const auto kept = _rtControllerNow();
    if (!kept) return;
    try {
        auto& core = internal::RtControlAccess::core(*kept);
        // A connection call has ended the loop and closed the real-time
        // connection, and may have changed the addresses. After the channel's
        // own reconnection the addresses are the same, the real-time
        // connection comes back by itself and a loop may still run over the
        // command socket: the port it announces is unchanged.
        if (maker == ConnectionMaker::call) core.renewConnection();
        core.announceCommandPort(connection_.service());
    } catch (...) {
    }
}

void BaseRobot::Impl::rtRefuseFromNowOn() noexcept {
    const std::lock_guard<std::mutex> lock(rtMutex_);
    rtReleased_ = true;
}

void BaseRobot::Impl::rtRelease() noexcept {
    std::shared_ptr<RtControl> kept;
    {
        const std::lock_guard<std::mutex> lock(rtMutex_);
        rtReleased_ = true;
        kept.swap(rtControl_);
    }
    if (!kept) return;
    internal::RtControlAccess::core(*kept).detach();
}

}  // namespace qorvex
