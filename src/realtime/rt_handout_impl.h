#pragma once

// BasicRtHandout's code, for the units that instantiate it.

#include <exception>
#include <utility>

#include "errors/exception_texts.h"
#include "realtime/rt_handout.h"
#include "tanduSDK/exception.h"

namespace qorvex::internal {

namespace rt_handout {

// Why a real-time controller asked for at the robot's end is not handed out.
constexpr const char* kRobotEnded = "the robot is being destroyed";

}  // namespace rt_handout

template <class Controller, class Link>
BasicRtHandout<Controller, Link>::BasicRtHandout(std::shared_ptr<XService> service,
                                                 std::shared_ptr<CallbackOwner> callbackOwner)
    : service_(std::move(service)), callbackOwner_(std::move(callbackOwner)) {}

template <class Controller, class Link>
std::shared_ptr<Controller> BasicRtHandout<Controller, Link>::get(const Make& make) {
    if (auto kept = _kept()) return kept;
    // One creation at a time: it starts the robot's one real-time connection
    // and announces a port; a second caller waits for it and takes what it
    // made. The creation waits only for the controller's answers, never for
    // the robot's end, which does not wait for it either (release).
    const std::lock_guard<std::mutex> creating(creationMutex_);
    if (auto kept = _kept()) return kept;
    std::shared_ptr<Controller> made;
    try {
        made = make();
    } catch (const std::exception& e) {
        throw RealtimeControlException(withDetail(getExceptionStr(1), e.what()));
    }
    // Its loop keeps it alive while it runs, should the last reference go
    // inside the callback.
    Link::adopt(made, callbackOwner_);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!released_) {
            kept_ = made;
            return made;
        }
    }
    // The robot ended while it was being made: cut off at once, as the end
    // cuts off the one it keeps.
    Link::detach(*made);
    throw RealtimeControlException(withDetail(getExceptionStr(1), rt_handout::kRobotEnded));
}

template <class Controller, class Link>
std::shared_ptr<Controller> BasicRtHandout<Controller, Link>::_kept() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (released_) {
        throw RealtimeControlException(withDetail(getExceptionStr(1), rt_handout::kRobotEnded));
    }
    return kept_;
}

template <class Controller, class Link>
std::shared_ptr<Controller> BasicRtHandout<Controller, Link>::_keptNow() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
}

template <class Controller, class Link>
void BasicRtHandout<Controller, Link>::disconnected() noexcept {
    const auto kept = _keptNow();
    if (!kept) return;
    Link::releaseLoop(*kept);
}

template <class Controller, class Link>
void BasicRtHandout<Controller, Link>::reconnected(bool renewConnection) noexcept {
    const auto kept = _keptNow();
    if (!kept) return;
    try {
        // A connection call has ended the loop and closed the real-time
        // connection, and may have changed the addresses. After the channel's
        // own reconnection the addresses are the same, the real-time
        // connection comes back by itself and a loop may still run over the
        // command socket: the port it announces is unchanged.
        if (renewConnection) Link::renewConnection(*kept);
        Link::announceCommandPort(*kept, service_);
    } catch (...) {
    }
}

template <class Controller, class Link>
void BasicRtHandout<Controller, Link>::refuseFromNowOn() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
}

template <class Controller, class Link>
void BasicRtHandout<Controller, Link>::release() noexcept {
    std::shared_ptr<Controller> kept;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        kept.swap(kept_);
    }
    if (!kept) return;
    Link::detach(*kept);
}

}  // namespace qorvex::internal
