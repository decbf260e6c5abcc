#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "enum_checks.h"
#include "reply/error_codes.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

BaseRobot::BaseRobot() : impl_(std::make_unique<Impl>()) {}

BaseRobot::~BaseRobot() {
    // Kept until the call's mark is gone, after the robot.
    const std::shared_ptr<internal::CallbackOwner> owner = impl_->callbackOwner();
    const internal::LifecycleCall call(*owner);
    try {
        std::error_code ec = internal::makeError(kSuccess);
        if (impl_->nrtControl_ && operationState(ec) == OperationState::moving) {
            impl_->nrtControl_->stop(StopLevel::stop2, ec);
        }
    } catch (...) {
    }
    if (!call.mayWait() || (impl_->nrtControl_ && impl_->nrtControl_->onOwnThread()) ||
        (impl_->service_ && impl_->service_->onOwnThread())) {
        // Waiting here for the robot's callbacks could wait for ever, or this
        // is the motion queue's own thread, which the end would free under
        // its moveExecution callback, or the command channel's, whose
        // connection handler holds what the end takes and which the end
        // joins: the rest of the end, which waits for the callbacks and the
        // threads running them, goes to a thread of its own.
        try {
            std::thread([impl = std::move(impl_)]() mutable { impl.reset(); }).detach();
            return;
        } catch (const std::system_error& e) {
            internal::robotlog::writeGlobal(spdlog::level::err,
                                            internal::robotlog::line("robot destruction: {}", e.what()));
        }
    }
    impl_.reset();
}

void BaseRobot::setConnectionHandler(const std::function<void(bool)>& handler) { impl_->setConnectionHandler(handler); }

void BaseRobot::disconnectFromRobot(std::error_code& ec) noexcept {
    impl_->logDebug("disconnectFromRobot");
    const internal::LifecycleCall call(*impl_->callbackOwner());
    if (impl_->refusedInCallback(call, "disconnectFromRobot", ec)) return;
    ec = internal::makeError(kSuccess);
    try {
        if (operationState(ec) == OperationState::moving && impl_->nrtControl_) {
            impl_->nrtControl_->stop(StopLevel::stop2, ec);
        }
    } catch (...) {
    }
    impl_->disconnect();
    impl_->logInfo("disconnectFromRobot end ({})", ec);
}

void BaseRobot::setEventWatcher(Event event, const EventCallback& callback, std::error_code& ec) {
    ec = internal::makeError(kSuccess);
    if (!internal::namedValue(event)) {
        return impl_->refuse("setEventWatcher", "event", fmt::format("{} names no event", static_cast<int>(event)),
                             kArgumentInvalid, ec);
    }
    impl_->setEventWatcher(event, callback, ec);
    impl_->logInfo("setEventWatcher end, eventType: {}, ec: ({})", event, ec);
}

EventInfo BaseRobot::queryEventInfo(Event event, std::error_code& ec) {
    ec = internal::makeError(kSuccess);
    if (!internal::namedValue(event)) {
        impl_->refuse("queryEventInfo", "event", fmt::format("{} names no event", static_cast<int>(event)),
                      kArgumentInvalid, ec);
        return {};
    }
    if (event == Event::moveExecution) {
        if (!impl_->nrtControl_) {
            ec = internal::makeError(kUninitialized);
            return {};
        }
        return impl_->nrtControl_->getExecuteInfo();
    }
    if (!impl_->eventWatched(event)) {
        ec = internal::makeError(kUnregisteredEvent);
        return {};
    }
    return impl_->getEventInfo(event);
}

}  // namespace qorvex
