// Weaving: switching it, its parameters, its motion limits and the outputs
// bound to it.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "arcwelding/base_welding_impl.h"
#include "checks/enum_checks.h"
#include "logging/formatters.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using internal::namedValue;
using internal::weld::kNumberOnly;
using internal::weld::kResultCode;
using internal::weld::readReplyCode;

// Set-up goes out under kWeavingParams and switching under kWeaving. setSwingMotion and both
// setWeaveParameters forms share the params key and differ only in the members they fill in.
constexpr const char* kWeaving = "move.weaving";
constexpr const char* kWeavingParams = "move.weaving_params";
constexpr const char* kBindIo = "eci.weave.bind_io";

// The array position decides the side, so the order of the three is part of the interface: {0.1,
// 0.5, 0.2} becomes left 0.1, middle 0.5, right 0.2. Every method here that sends dwell times
// builds them this way.
Json::Value dwellTimeJson(const std::array<double, 3>& dwell) {
    Json::Value out(Json::objectValue);
    out["left"] = dwell[0];
    out["middle"] = dwell[1];
    out["right"] = dwell[2];
    return out;
}

// An enum value the enum does not name would go out as another shape's wire
// text: refused (259) with its error line, and nothing is sent.
bool namedShape(const BaseWelding::Impl& impl, WeavingType weaving, DwellType dwell, std::error_code& ec) {
    // The two checks are joined by &&, so the weaving type is judged first and a call with both
    // values unnamed is refused for the weaving type alone. The values are cast to int because a
    // value without a name can only be shown as its number.
    internal::Refusal why;
    if (why.require(namedValue(weaving), "weaving_type",
                    fmt::format("{} names no weaving type", static_cast<int>(weaving))) &&
        why.require(namedValue(dwell), "dwell_type", fmt::format("{} names no dwell type", static_cast<int>(dwell)))) {
        return true;
    }
    // The operation name is fixed because both callers are overloads of setWeaveParameters;
    // another caller would need its own name passed in.
    impl.refuse("setWeaveParameters", why, internal::error_codes::kArgumentInvalid, ec);
    return false;
}

// Log texts differ from the wire texts for values outside the enumerations.
const char* weavingTypeLogText(WeavingType type) {
    // There is no default label, which lets a compiler warn when an enumerator is added without a
    // text. A value outside the enumeration falls through to the return below.
    switch (type) {
        case WeavingType::ZIGZAG:
            return "zigzag";
        case WeavingType::SINE:
            return "sine";
        case WeavingType::CIRCULAR:
            return "circular";
    }
    return "unknown";
}

const char* dwellTypeLogText(DwellType type) {
    switch (type) {
        case DwellType::ROBOT_STAY:
            return "robot_stay";
        case DwellType::WEAVE_STOP:
            return "weave_stop";
    }
    return "unknown";
}

// Builds the log text only; the request is put together separately in setWeaveParameters, so a new
// member of WeaveParams has to be added in both places. Arrays are joined inside literal brackets:
// dwell times 0.1, 0.5 and 0.2 read "dwell_time: [0.1, 0.5, 0.2]".
std::string weaveParamsText(const WeaveParams& p) {
    return fmt::format(
        "frequency: {}, amplitude: {}, weave_type: {}, dwell_type: {}, dwell_time: [{}], inclination_angle: {}, "
        "elevation_angle: [{}], radius: {}, phase_invert: {}",
        p.frequency, p.amplitude, weavingTypeLogText(p.weaving_type), dwellTypeLogText(p.dwell_type),
        fmt::join(p.dwell_time, ", "), p.inclination_angle, fmt::join(p.elevation_angle, ", "), p.radius,
        p.phase_invert);
}

}  // namespace

void BaseWelding::setWeave(bool enable, std::error_code& ec, double frequency, double amplitude,
                           const std::array<double, 3>& dwell_time) noexcept {
    // A null from ready ends the call before anything is sent or logged; the other methods begin
    // the same way.
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value params(Json::objectValue);
    params["cmd"] = enable ? "start" : "stop";
    // Stopping sends {"cmd": "stop"} and nothing else. The frequency, amplitude and dwell times
    // given with enable false do not reach the controller, though the log line below still shows
    // them.
    if (enable) {
        Json::Value& weave = params["params"];
        weave["frequency"] = frequency;
        weave["amplitude"] = amplitude;
        weave["dwell_time"] = dwellTimeJson(dwell_time);
        // This form has no dwell-type argument: the robot dwells.
        weave["dwell_type"] = getDwellTypeStr(DwellType::ROBOT_STAY);
    }
    // The command and the reading of its reply both report through ec, so the log line has to come
    // after both to show the final outcome.
    readReplyCode(impl->command(kWeaving, params, ec), kResultCode, ec);
    impl->log(spdlog::level::info, "setWeave end, enable: {}, frequency: {}, amplitude: {}, dwell_time: {}, ec: ({})",
              enable, frequency, amplitude, dwell_time, ec);
}

// Sends only the "motion" group under the key that also carries the weave shape; none of the
// shape's members are in this request.
void BaseWelding::setSwingMotion(double acceleration, double jerk, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value params(Json::objectValue);
    // The first access creates "motion" as an object and the second finds it again, so both limits
    // end up in one group: {"motion": {"acc": ..., "jerk": ...}}.
    params["motion"]["acc"] = acceleration;
    params["motion"]["jerk"] = jerk;
    impl->set(kWeavingParams, params, ec);
    impl->log(spdlog::level::info, "setSwingMotion end, acceleration: {}, jerk: {}, ec: ({})", acceleration, jerk, ec);
}

void BaseWelding::setWeaveParameters(WeaveParams weaveParams, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    const WeaveParams& p = weaveParams;
    // Has to run before the enum values are turned into wire texts below, and ends the call with
    // ec already set and the refusal logged.
    if (!namedShape(*impl, p.weaving_type, p.dwell_type, ec)) return;
    Json::Value params(Json::objectValue);
    params["frequency"] = p.frequency;
    params["amplitude"] = p.amplitude;
    params["weaving_type"] = getWeavingTypeStr(p.weaving_type);
    params["dwell_type"] = getDwellTypeStr(p.dwell_type);
    params["dwell_time"] = dwellTimeJson(p.dwell_time);
    params["inclination_angle"] = p.inclination_angle;
    // The pair is split into two named members, the first entry under l_ and the second under r_:
    // {10, 20} gives l_elevation_angle 10 and r_elevation_angle 20.
    params["l_elevation_angle"] = p.elevation_angle[0];
    params["r_elevation_angle"] = p.elevation_angle[1];
    params["radius"] = p.radius;
    params["phase_invert"] = p.phase_invert;
    impl->set(kWeavingParams, params, ec);
    impl->log(spdlog::level::info, "setWeaveParameters end, weaveParams: ({}), ec: ({})", weaveParamsText(p), ec);
}

// The short form sends four members only. Dwell type, inclination, elevation angles, radius and
// phase inversion are left out of the request instead of being sent as defaults.
void BaseWelding::setWeaveParameters(double frequency, double amplitude, std::error_code& ec,
                                     const std::array<double, 3>& dwell_time, WeavingType weavingType) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // This form takes no dwell type. ROBOT_STAY is passed only to fill the parameter of namedShape
    // and is not sent.
    if (!namedShape(*impl, weavingType, DwellType::ROBOT_STAY, ec)) return;
    Json::Value params(Json::objectValue);
    params["frequency"] = frequency;
    params["amplitude"] = amplitude;
    params["dwell_time"] = dwellTimeJson(dwell_time);
    params["weaving_type"] = getWeavingTypeStr(weavingType);
    impl->set(kWeavingParams, params, ec);
    impl->log(spdlog::level::info,
              "setWeaveParameters end, frequency: {}, amplitude: {}, dwell_time: {}, weavingType:{}, ec: ({})",
              frequency, amplitude, dwell_time, weavingTypeLogText(weavingType), ec);
}

// Binds one signal per call, though the request carries a list: {"cmd": "bind", "signals":
// [{"name": ..., "action": ..., "value": true}]}.
void BaseWelding::bindWeaveDo(const std::string& name, const std::string& action, bool value,
                              std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value signal(Json::objectValue);
    signal["name"] = name;
    signal["action"] = action;
    signal["value"] = value;
    Json::Value params(Json::objectValue);
    params["cmd"] = "bind";
    // "signals" does not exist yet; appending to the null member that the access creates turns it
    // into an array with this one entry.
    params["signals"].append(signal);
    readReplyCode(impl->command(kBindIo, params, ec), kNumberOnly, ec);
}

void BaseWelding::unbindWeaveDo(const std::string& name, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // An empty name unbinds without naming a signal: the controller reads a null entry.
    Json::Value signal;
    // With the name "do1" the list is [{"name": "do1"}]. With an empty name nothing is assigned,
    // the signal stays null and the list is [null], so the entry is still appended.
    if (!name.empty()) signal["name"] = name;
    Json::Value params(Json::objectValue);
    params["cmd"] = "unbind";
    params["signals"].append(signal);
    readReplyCode(impl->command(kBindIo, params, ec), kNumberOnly, ec);
}

}  // namespace qorvex
