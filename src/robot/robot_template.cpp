// Construction and connection of the robot classes.

#include <cfloat>

#include "reply/error_codes.h"
#include "robot/robot_class_common.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using namespace internal::error_codes;

// Returns a reference to a static constant, one per instance of the template, so the reference
// stays valid after the call.
template <WorkType W, unsigned short N>
const typename Robot_T<W, N>::SoftLimits& Robot_T<W, N>::keepSoftLimits() {
    // Constant: made with the library, never by a first caller (made_at_load.h).
    static constexpr SoftLimits keep = [] {
        SoftLimits limits{};
        // Both ends of each pair get DBL_MAX, so the pair spans no usable range and differs from
        // ordinary limits.
        for (auto& bounds : limits) bounds[0] = bounds[1] = DBL_MAX;
        return limits;
    }();
    return keep;
}

template <WorkType W, unsigned short N>
Robot_T<W, N>::Robot_T() = default;

template <WorkType W, unsigned short N>
Robot_T<W, N>::Robot_T(const std::string& remoteIP, const std::string& localIP) {
    // A bare template announces no local address; a new robot has neither a
    // state stream nor a real-time controller to restore.
    impl_->reconnect(remoteIP, localIP, W, N);
}

template <WorkType W, unsigned short N>
void Robot_T<W, N>::connectToRobot(const std::string& remoteIP, const std::string& localIP) {
    // Made before the callback check, which needs it, and kept until the function ends, so that it
    // also spans the connect below.
    const internal::LifecycleCall call(*impl_->callbackOwner());
    std::error_code refused;
    if (impl_->refusedInCallback(call, "connectToRobot", refused)) {
        throw InvalidOperationException(Impl::lifecycleRefusal("connectToRobot"));
    }
    impl_->connect(remoteIP, localIP, W, N);
}

// Takes no addresses and reports through ec: a call refused inside a callback returns with the
// code set, where the overload above throws.
template <WorkType W, unsigned short N>
void Robot_T<W, N>::connectToRobot(std::error_code& ec) {
    const internal::LifecycleCall call(*impl_->callbackOwner());
    if (impl_->refusedInCallback(call, "connectToRobot", ec)) return;
    impl_->connect(W, N, ec);
}

template <unsigned short N>
Cobot<N>::Cobot() = default;

template <unsigned short N>
Cobot<N>::Cobot(const std::string& remoteIP, const std::string& localIP) {
    // The base class depends on N, so impl_ is found only through this->; the plain name would not
    // compile here.
    this->impl_->connect(remoteIP, localIP, WorkType::collaborative, N);
}

StandardRobot::StandardRobot(const std::string& remoteIP, const std::string& localIP) {
    // Work type and axis count are fixed for this class: industrial, six axes.
    impl_->connect(remoteIP, localIP, WorkType::industrial, 6);
}

#define TANDU_INSTANTIATE(W, N) template class Robot_T<W, N>;
// The member templates are defined in this source file, so other sources can link only against the
// combinations listed in the instance macros. A new robot type has to be added there.
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE
#define TANDU_INSTANTIATE(N) template class Cobot<N>;
TANDU_COBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
