// The models' controller-computed kinematics: "sys.calc.ik", "sys.calc.fk",
// "utils.calc.all.ik", and the model parameters "eci.robot_model".

#include <algorithm>
#include <cmath>

#include "common/json_conversions.h"
#include "errors/refusal.h"
#include "model_api/base_model_impl.h"
#include "model_api/model_replies.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using namespace internal::model;
using internal::kArgumentInvalid;
using internal::kAxisMismatch;
using internal::kNetworkError;
using internal::kResponseUnresolved;

// A plain, non-overloaded function that std::all_of can take as its predicate; std::isfinite is an
// overload set, whose name alone would not deduce. False for NaN and both infinities.
bool finite(double v) { return std::isfinite(v); }
// std::begin and std::end accept built-in arrays as well as containers. An empty range counts as
// finite, so an optional list left empty never causes a refusal.
template <class Range>
bool allFinite(const Range& values) {
    return std::all_of(std::begin(values), std::end(values), finite);
}

bool finitePosture(const CartesianPosition& p) {
    return allFinite(p.trans) && allFinite(p.rpy) && finite(p.elbow) && allFinite(p.external);
}

bool finiteToolset(const Toolset& t) {
    return allFinite(t.end.trans) && allFinite(t.end.rpy) && allFinite(t.ref.trans) && allFinite(t.ref.rpy) &&
           finite(t.load.mass) && allFinite(t.load.cog) && allFinite(t.load.inertia);
}

Json::Value toolsetToJson(const Toolset& toolset) {
    Json::Value out(Json::objectValue);
    internal::frameToJson(toolset.end, out["end"]);
    internal::frameToJson(toolset.ref, out["ref"]);
    out["load"] = internal::loadToJson(toolset.load);
    return out;
}

// Nothing non-finite reaches the controller: such a request is refused here,
// `call` and the first field that is not finite (`finite` pairs each field's
// name with whether it is) named in its error line.
bool refuseNonFinite(const BaseModel::Impl& impl, const char* call,
                     std::initializer_list<std::pair<const char*, bool>> finite, std::error_code& ec) {
    // The pairs are checked in the order the caller lists them and the first failure ends the
    // search, so one refusal names one field even when several are bad. `ec` is written only on
    // refusal.
    for (const auto& [field, isFinite] : finite) {
        if (!isFinite) {
            internal::refuse(impl.service->logger_.load(), call, field, "not finite", kArgumentInvalid, ec);
            return true;
        }
    }
    return false;
}

// A moved-from model has no channel left to ask.
bool refuseWithoutChannel(const BaseModel::Impl* impl, std::error_code& ec) {
    // A null `impl` is what a move leaves behind; the second test covers an Impl holding a null
    // service. Callers run this before refuseNonFinite, which dereferences both.
    if (impl != nullptr && impl->service) return false;
    ec = internal::makeError(kNetworkError);
    return true;
}

// Shared body of both calcIk overloads; a null `toolset` means none was given. The checks run
// first, then the request is built, sent and decoded. Every failure returns N zeros with `ec` set,
// so callers must test `ec` and not the joints.
template <unsigned short N>
std::array<double, N> calcIkWith(const BaseModel::Impl* impl, CartesianPosition posture, const Toolset* toolset,
                                 std::error_code& ec) noexcept {
    std::array<double, N> joints{};
    ec = internal::makeError(internal::kSuccess);
    if (refuseWithoutChannel(impl, ec)) return joints;
    // The pairs are evaluated before the call, so the null test must come first in its expression
    // to keep `*toolset` from being read when there is none.
    if (refuseNonFinite(
            *impl, "calcIk",
            {{"posture", finitePosture(posture)}, {"toolset", toolset == nullptr || finiteToolset(*toolset)}}, ec)) {
        return joints;
    }
    try {
        // A configuration that is given is made exactly N long: with N = 6, three entries gain
        // three zeros and eight lose the last two. An empty one stays empty. `posture` is a
        // by-value copy, so the caller's is unchanged.
        if (!posture.confData.empty()) posture.confData.resize(N, 0);
        Json::Value payload = internal::postureToJson(posture, true);
        if (toolset != nullptr) payload["tool_set"] = toolsetToJson(*toolset);
        Json::Value reply;
        impl->command("sys.calc.ik", payload, reply, ec);
        if (ec) return joints;
        // Decoded into a separate array and copied only on success, so a reply that fails partway
        // cannot leak some of its values into the result.
        std::array<double, N> read{};
        decodeIk(reply, N, read.data(), ec);
        if (!ec) joints = read;
    } catch (...) {
        // The function is noexcept, so an exception escaping from building the JSON or from
        // decoding would end the process; it becomes an error code instead. `joints` is still all
        // zeros here, being assigned last.
        ec = internal::makeError(kAxisMismatch);
    }
    return joints;
}

// Shared body of both calcFk overloads, with the same order of checks as calcIkWith.
template <unsigned short N>
CartesianPosition calcFkWith(const BaseModel::Impl* impl, const std::array<double, N>& joints, const Toolset* toolset,
                             std::error_code& ec) noexcept {
    CartesianPosition pose;
    ec = internal::makeError(internal::kSuccess);
    if (refuseWithoutChannel(impl, ec)) return pose;
    if (refuseNonFinite(*impl, "calcFk",
                        {{"joints", allFinite(joints)}, {"toolset", toolset == nullptr || finiteToolset(*toolset)}},
                        ec)) {
        return pose;
    }
    try {
        Json::Value jointsJson = internal::doublesToJson(joints.data(), joints.size());
        // The request has two shapes: the bare joint array without a toolset, or an object with
        // the array under "jnt_pos" and the toolset under "tool_set".
        Json::Value payload = jointsJson;
        if (toolset != nullptr) {
            payload = Json::Value(Json::objectValue);
            payload["jnt_pos"] = std::move(jointsJson);
            payload["tool_set"] = toolsetToJson(*toolset);
        }
        Json::Value reply;
        impl->command("sys.calc.fk", payload, reply, ec);
        if (!ec) decodeFk(reply, pose, ec);
    } catch (...) {
        // decodeFk writes straight into `pose`, so a throw midway could leave it partly filled; a
        // fresh one replaces it.
        pose = CartesianPosition();
        ec = internal::makeError(kAxisMismatch);
    }
    return pose;
}

}  // namespace

void BaseModel::Impl::command(const std::string& key, const Json::Value& data, Json::Value& reply,
                              std::error_code& ec) const {
    // Each calculation command goes out with the service's request timeout, read anew for every
    // call.
    service->command(key, data, reply, ec, service->timeouts().request);
}

void BaseModel::Impl::loadModel(std::vector<double>& dims, std::vector<double>& wf, std::vector<double>& nf,
                                std::error_code& ec) const {
    Json::Value reply;
    service->get("eci.robot_model", reply, ec);
    // The reply is decoded only when the read succeeded; otherwise this function leaves the three
    // vectors as the caller passed them.
    if (!ec) decodeRobotModel(reply, dims, wf, nf, ec);
}

// Without an axis count the model stores 0, which calcAllIkSolutions later hands to decodeAllIk;
// Model_T passes its N instead.
BaseModel::BaseModel(std::shared_ptr<XService> service) : BaseModel(std::move(service), 0) {}
BaseModel::BaseModel(std::shared_ptr<XService> service, unsigned short axes)
    : impl_(std::make_unique<Impl>(std::move(service), axes)) {}
// Defaulted here rather than in the class because destroying or move-assigning a unique_ptr to
// Impl needs the complete type.
BaseModel::~BaseModel() = default;
// Moving empties the source's `impl_`; its later calls then end in kNetworkError through
// refuseWithoutChannel.
BaseModel::BaseModel(BaseModel&&) noexcept = default;
BaseModel& BaseModel::operator=(BaseModel&&) noexcept = default;

std::vector<std::vector<double>> BaseModel::calcAllIkSolutions(const CartesianPosition& posture,
                                                               std::vector<std::vector<int>>& confs,
                                                               std::error_code& ec) noexcept {
    std::vector<std::vector<double>> solutions;
    ec = internal::makeError(internal::kSuccess);
    if (refuseWithoutChannel(impl_.get(), ec)) return solutions;
    if (refuseNonFinite(*impl_, "calcAllIkSolutions", {{"posture", finitePosture(posture)}}, ec)) return solutions;
    try {
        Json::Value reply;
        impl_->command("utils.calc.all.ik", internal::postureToJson(posture, false), reply, ec);
        if (!ec) decodeAllIk(reply, impl_->axes, solutions, confs, ec);
    } catch (...) {
        // Solutions decoded before the throw are dropped, so the returned list is never a partial
        // one after an exception. The code here is kResponseUnresolved, where calcIkWith and
        // calcFkWith report kAxisMismatch.
        solutions.clear();
        ec = internal::makeError(kResponseUnresolved);
    }
    return solutions;
}

template <unsigned short N>
Model_T<N>::Model_T(std::shared_ptr<XService> service) : BaseModel(std::move(service), N) {}

template <unsigned short N>
std::array<double, N> Model_T<N>::calcIk(CartesianPosition posture, std::error_code& ec) noexcept {
    return calcIkWith<N>(impl_.get(), std::move(posture), nullptr, ec);
}

template <unsigned short N>
std::array<double, N> Model_T<N>::calcIk(CartesianPosition posture, const Toolset& toolset,
                                         std::error_code& ec) noexcept {
    // The pointer is used only during the call, so the caller's toolset need not outlive it.
    return calcIkWith<N>(impl_.get(), std::move(posture), &toolset, ec);
}

template <unsigned short N>
CartesianPosition Model_T<N>::calcFk(const std::array<double, N>& joints, std::error_code& ec) noexcept {
    return calcFkWith<N>(impl_.get(), joints, nullptr, ec);
}

template <unsigned short N>
CartesianPosition Model_T<N>::calcFk(const std::array<double, N>& joints, const Toolset& toolset,
                                     std::error_code& ec) noexcept {
    return calcFkWith<N>(impl_.get(), joints, &toolset, ec);
}

// Postfix form: steps to the next underlying value and returns the earlier one, so a frame of
// value 2 becomes 3 and 2 is returned. Nothing wraps or stops at the last enumerator; a loop needs
// its own bound.
SegmentFrame operator++(SegmentFrame& frame, int) {
    const SegmentFrame old = frame;
    frame = static_cast<SegmentFrame>(static_cast<int32_t>(frame) + 1);
    return old;
}

// The member templates are defined in this source file, so other sources can link only against the
// axis counts instantiated here, 3 to 7. Another count needs its own line.
template class Model_T<3>;
template class Model_T<4>;
template class Model_T<5>;
template class Model_T<6>;
template class Model_T<7>;

}  // namespace qorvex
