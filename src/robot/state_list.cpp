// The robot's state read with a single request.

#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// Appends (name, value) for each member of the signal group `group`, in the
// JSON library's member order; a group that is not an object adds nothing,
// and a value of an unexpected kind reads as false or 0.
template <class Value, class Read>
void appendSignals(const Json::Value& io, const char* group, std::vector<std::pair<std::string, Value>>& out,
                   Read read) {
    const Json::Value& signals = internal::json::member(io, group);
    if (!signals.isObject()) return;
    for (const std::string& name : signals.getMemberNames())
        out.emplace_back(name, read(signals[name]).value_or(Value{}));
}

// A pose member of an unexpected kind reads as an absent pose.
CartesianPosition readPose(const Json::Value& pose) {
    if (!pose.isObject()) return {};
    try {
        return internal::jsonToCartesianPosition(pose);
    } catch (const Json::Exception&) {
        return {};
    }
}

}  // namespace

template <WorkType W, unsigned short N>
StateList Robot_T<W, N>::getStateList(std::error_code& ec) {
    using internal::json::member;
    StateList list;
    // Built per call: a function-local static would be gone for a robot that
    // asks while the process exits.
    const std::vector<std::string> keys{"sys.rt.jnt_pos", "sys.posture", "device.io", "sys.mode", "project.run_param"};
    Json::Value overrideOnly(Json::objectValue);
    overrideOnly["override"] = Json::Value();
    const std::vector<Json::Value> params{Json::Value(), Json::Value(), Json::Value(), Json::Value(), overrideOnly};
    Json::Value reply;
    impl_->connection_.service()->get(keys, params, reply, ec);
    if (ec) return list;

    list.jointPos.assign(N, 0.0);
    const Json::Value& joints = member(reply, "sys.rt.jnt_pos");
    if (!joints.isArray() || joints.size() < N) {
        ec = internal::makeError(kAxisMismatch);
        return list;
    }
    // A joint that is no number (a text, a boolean) reads as 0.
    for (Json::ArrayIndex i = 0; i < N; ++i) list.jointPos[i] = internal::json::toDouble(joints[i]).value_or(0.0);

    list.cartPos = readPose(member(reply, "sys.posture"));
    const Json::Value& io = member(reply, "device.io");
    for (const char* group : {"DI", "DO"}) appendSignals(io, group, list.digitalSignals, internal::json::toBool);
    for (const char* group : {"AI", "AO"}) appendSignals(io, group, list.analogSignals, internal::json::toDouble);
    list.operateMode =
        internal::json::text(member(reply, "sys.mode")) == "auto" ? OperateMode::automatic : OperateMode::manual;
    list.speedOverride = internal::json::real(member(member(reply, "project.run_param"), "override"));
    return list;
}

#define TANDU_INSTANTIATE(W, N) template StateList Robot_T<W, N>::getStateList(std::error_code&);
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
