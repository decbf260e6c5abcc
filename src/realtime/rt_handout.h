#pragma once

// The robot's hold on its real-time controller, from the first call that asks
// for it to the robot's end. The template's code is in rt_handout_impl.h: the
// library instantiates it once (RtHandout, rt_handout.cpp), its tests with a
// controller of their own.

#include <functional>
#include <memory>
#include <mutex>

#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

class XService;

namespace internal {

class CallbackOwner;

// Hands out one controller of type `Controller`, which it keeps: created by
// the first call that asks for one, told of the robot's connection changes,
// cut off when the robot goes away. `Link` reaches what the controller keeps
// besides its public interface, through static functions:
// - adopt(made, callbackOwner): the kept controller's loop keeps it alive
//   while it runs, and its callbacks are `callbackOwner`'s;
// - releaseLoop(c): the loop ends (noexcept);
// - renewConnection(c), announceCommandPort(c, service): may throw;
// - detach(c): the loop ends and c is cut off from what it borrows (noexcept).
//
// Two locks: one guards the kept controller and whether the robot's end has
// begun, and is held only briefly; the other lets one creation run at a time,
// and is never taken by the robot's end.
template <class Controller, class Link>
class BasicRtHandout {
public:
    // What creates the controller: it throws on failure.
    using Make = std::function<std::shared_ptr<Controller>()>;

    // `service`, the command channel, hears the controller's command port;
    // `callbackOwner` is the robot's, whose callbacks the loop's are.
    BasicRtHandout(std::shared_ptr<XService> service, std::shared_ptr<CallbackOwner> callbackOwner);
    // Cuts nothing off: the robot releases the controller first (release).
    ~BasicRtHandout() = default;

    BasicRtHandout(const BasicRtHandout&) = delete;
    BasicRtHandout& operator=(const BasicRtHandout&) = delete;

    // The kept controller, created by `make` on the first call.
    // RealtimeControlException when the creation fails or the robot's end has
    // begun. Any thread: callers at once share one creation, which the
    // robot's end does not wait for (one made as the robot ends is cut off
    // and not handed out).
    std::shared_ptr<Controller> get(const Make& make);
    // Connection changes: the loop ends; once a connection is made again the
    // controller announces its command port again, and after a connection
    // call (`renewConnection`), which closed its connection and may have
    // changed the addresses, first makes its connection and socket anew.
    void disconnected() noexcept;
    void reconnected(bool renewConnection) noexcept;
    // The robot's end begins: no controller is handed out any more, while the
    // one kept still runs until release stops it.
    void refuseFromNowOn() noexcept;
    // The robot goes away: the controller is cut off from what it borrows,
    // and none is handed out any more.
    void release() noexcept;

private:
    // kept_ under its lock; the first throws RealtimeControlException once
    // the robot's end has begun (refuseFromNowOn).
    std::shared_ptr<Controller> _kept() const;
    std::shared_ptr<Controller> _keptNow() const;

    const std::shared_ptr<XService> service_;
    const std::shared_ptr<CallbackOwner> callbackOwner_;
    // mutex_ guards kept_ and released_.
    mutable std::mutex mutex_;
    std::shared_ptr<Controller> kept_;
    bool released_ = false;
    std::mutex creationMutex_;
};

// The library's controller, reached through its core (rt_core.h).
struct RtCoreLink {
    using Controller = MotionControl<MotionControlMode::RtCommand>;
    static void adopt(const std::shared_ptr<Controller>& made, const std::shared_ptr<CallbackOwner>& callbackOwner);
    static void releaseLoop(Controller& c) noexcept;
    static void renewConnection(Controller& c);
    static void announceCommandPort(Controller& c, const std::shared_ptr<XService>& service);
    static void detach(Controller& c) noexcept;
};

extern template class BasicRtHandout<RtCoreLink::Controller, RtCoreLink>;
// The robot's real-time hand-out.
using RtHandout = BasicRtHandout<RtCoreLink::Controller, RtCoreLink>;

}  // namespace internal
}  // namespace qorvex
