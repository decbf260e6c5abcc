// The robot's real-time hand-out: the library's controller, reached through
// its core.

#include "realtime/rt_core.h"
#include "realtime/rt_handout_impl.h"

namespace qorvex::internal {

// Called by get before the controller is stored or returned, so both fields are set before a
// caller can start a loop.
void RtCoreLink::adopt(const std::shared_ptr<Controller>& made, const std::shared_ptr<CallbackOwner>& callbackOwner) {
    // Held weakly, so the controller does not own itself; startLoop locks it and gives the run the
    // resulting reference.
    RtControlAccess::core(*made).owner_ = made;
    RtControlAccess::core(*made).callbackOwner_ = callbackOwner;
}

void RtCoreLink::releaseLoop(Controller& c) noexcept { RtControlAccess::core(c).releaseLoop(); }

void RtCoreLink::renewConnection(Controller& c) { RtControlAccess::core(c).renewConnection(); }

void RtCoreLink::announceCommandPort(Controller& c, const std::shared_ptr<XService>& service) {
    RtControlAccess::core(c).announceCommandPort(service);
}

void RtCoreLink::detach(Controller& c) noexcept { RtControlAccess::core(c).detach(); }

// Pairs with the extern template declaration in rt_handout.h, which keeps including units from
// instantiating the members themselves.
template class BasicRtHandout<RtCoreLink::Controller, RtCoreLink>;

}  // namespace qorvex::internal
