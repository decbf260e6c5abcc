#include <exception>
#include <memory>
#include <system_error>

#include <spdlog/spdlog.h>

#include "checks/enum_checks.h"
#include "lifetime/ends_elsewhere.h"
#include "reply/error_codes.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

BaseRobot::BaseRobot() : impl_(std::make_unique<Impl>()) {}

namespace {

// Ends `impl` on a thread of its own, counted until its end has returned;
// false, with `impl` untouched, when no thread can be started. Under no
// controller's address: only the Python module waits for the ends of one
// controller, and its robots end elsewhere through its own deletions.
bool endElsewhere(std::unique_ptr<BaseRobot::Impl>& impl) noexcept {
    try {
        // `impl` stays set until the thread runs: a callback of the robot
        // still calling it meanwhile finds it (and the closed connection).
        internal::EndsElsewhere::process().start({}, [raw = impl.get()] {
            std::unique_ptr<BaseRobot::Impl> owned(raw);
            owned->end();
        });
        // Handed over: the thread owns it now.
        static_cast<void>(impl.release());
        return true;
    } catch (const std::exception& e) {
        internal::robotlog::writeGlobal(spdlog::level::err,
                                        internal::robotlog::line("robot destruction: {}", e.what()));
    }
    return false;
}

}  // namespace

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
    const bool onAThreadItJoins = (impl_->nrtControl_ && impl_->nrtControl_->onOwnThread()) ||
                                  (impl_->connection_.service() && impl_->connection_.service()->onOwnThread());
    if (!internal::LifecycleRule::endRunsHere(call.mayWait(), onAThreadItJoins)) {
        // Waiting here for the robot's callbacks could wait for ever, or this
        // is the motion queue's own thread, which the end would free under
        // its moveExecution callback, or the command channel's, whose
        // connection handler holds what the end takes and which the end
        // joins: the rest of the end, which waits for the callbacks and the
        // threads running them, goes to a thread of its own.
        if (endElsewhere(impl_)) return;
    }
    // impl_ stays set until the callbacks have returned: what they call on
    // the robot meanwhile reaches the ended robot, which refuses it.
    impl_->end();
    impl_.reset();
}

bool BaseRobot::waitForRobotEnds() noexcept {
    // An end waits for the robot's callbacks: one of them cannot wait for it.
    if (!internal::LifecycleRule::mayAwaitEndsElsewhere(internal::insideCallback())) return false;
    try {
        static_cast<void>(internal::EndsElsewhere::process().awaitAll());
    } catch (const std::system_error& e) {
        internal::robotlog::writeGlobal(spdlog::level::err, internal::robotlog::line("waitForRobotEnds: {}", e.what()));
        return false;
    }
    return true;
}

void BaseRobot::setConnectionHandler(const std::function<void(bool)>& handler) {
    impl_->connection_.setConnectionHandler(handler);
}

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
    if (!impl_->events().watched(event)) {
        ec = internal::makeError(kUnregisteredEvent);
        return {};
    }
    return impl_->events().eventInfo(event);
}

}  // namespace qorvex
