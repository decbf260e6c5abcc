// The operations that depend on the axis count: joint settings and limits,
// and the end-torque reading.

#include <optional>

#include "force_control/fc_reply.h"
#include "force_control/fc_request.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using internal::fc::Op;
using internal::fc::run;
using internal::fc::valuesRequest;

using namespace internal::error_codes;

// The reading's key per reference frame; null for a frame the controller
// does not report in.
const char* endTorqueKey(FrameType type) {
    switch (type) {
        case FrameType::world:
            return "eci.fc.end_torque.ref_world";
        case FrameType::flange:
            return "eci.fc.end_torque.ref_flange";
        case FrameType::tool:
            return "eci.fc.end_torque.ref_tcp";
        default:
            return nullptr;
    }
}

const Json::Value* member(const Json::Value* value, const char* name) {
    return value != nullptr ? internal::json::find(*value, name) : nullptr;
}

// The first Count numbers of the array `value` into `out`. 261 (out
// untouched) when it is missing, not an array or too short; -260 when one
// of those elements is not a number.
template <std::size_t Count>
bool readFirst(const Json::Value* value, std::array<double, Count>& out, std::error_code& ec) {
    if (value == nullptr || !value->isArray() || value->size() < Count) {
        ec = internal::makeError(kAxisMismatch);
        return false;
    }
    std::array<double, Count> read{};
    for (Json::ArrayIndex i = 0; i < Count; ++i) {
        const std::optional<double> element = internal::json::toDouble((*value)[i]);
        if (!element) {
            ec = internal::makeError(kProtocolMismatch);
            return false;
        }
        read[i] = *element;
    }
    out = read;
    return true;
}

}  // namespace

template <unsigned short N>
void ForceControl_T<N>::setJointStiffness(const std::array<double, N>& stiffness, std::error_code& ec) {
    run(this->_impl(), valuesRequest(Op::jointStiffness, stiffness.data(), N, false), ec);
}

template <unsigned short N>
void ForceControl_T<N>::setJointDesiredTorque(const std::array<double, N>& torque, std::error_code& ec) {
    run(this->_impl(), valuesRequest(Op::jointDesiredTorque, torque.data(), N, false), ec);
}

template <unsigned short N>
void ForceControl_T<N>::setJointMaxVel(const std::array<double, N>& velocity, std::error_code& ec) {
    run(this->_impl(), valuesRequest(Op::jointMaxVel, velocity.data(), N, true), ec);
}

template <unsigned short N>
void ForceControl_T<N>::setJointMaxMomentum(const std::array<double, N>& momentum, std::error_code& ec) {
    run(this->_impl(), valuesRequest(Op::jointMaxMomentum, momentum.data(), N, true), ec);
}

template <unsigned short N>
void ForceControl_T<N>::setJointMaxEnergy(const std::array<double, N>& energy, std::error_code& ec) {
    run(this->_impl(), valuesRequest(Op::jointMaxEnergy, energy.data(), N, true), ec);
}

template <unsigned short N>
void ForceControl_T<N>::getEndTorque(FrameType ref_type, std::array<double, N>& joint_torque_measured,
                                     std::array<double, N>& external_torque_measured,
                                     std::array<double, 3>& cart_torque, std::array<double, 3>& cart_force,
                                     std::error_code& ec) {
    Impl* impl = internal::fc::ready(this->_impl(), ec);
    if (!impl) return;
    const char* key = endTorqueKey(ref_type);
    if (key == nullptr) {
        return impl->refuse("getEndTorque", "ref_type",
                            fmt::format("{} is no frame the controller reports in (world, flange or tool)", ref_type),
                            kArgumentInvalid, ec);
    }
    Json::Value reply;
    impl->get(key, reply, ec);
    if (ec || internal::fc::takeCode(reply, ec)) return;
    // In this order, stopping at the first reading that cannot be decoded.
    const Json::Value* cart = member(&reply, "cart");
    if (readFirst(member(&reply, "joint"), joint_torque_measured, ec) &&
        readFirst(member(&reply, "external"), external_torque_measured, ec) &&
        readFirst(member(cart, "force"), cart_force, ec)) {
        readFirst(member(cart, "torque"), cart_torque, ec);
    }
}

template class ForceControl_T<5>;
template class ForceControl_T<6>;
template class ForceControl_T<7>;

}  // namespace qorvex
