// The settings, overlays, stop conditions and monitor of every axis count:
// each fills in its request and its argument checks; fc_request.cpp sends it.

#include <fmt/ranges.h>

#include "checks/command_ranges.h"
#include "common/json_conversions.h"
#include "force_control/fc_request.h"
#include "logging/formatters.h"

namespace qorvex {

namespace {

using internal::fc::ConditionKind;
using internal::fc::FcRequest;
using internal::fc::Op;
using internal::fc::outside;
using internal::fc::run;
using internal::fc::valuesRequest;

// The pose box is given in metres and sent in millimetres.
constexpr double kMillimetresPerMetre = 1000.0;

// param stays null and args empty, so the body holds only "cmd" and the info line only the name
// and the result.
FcRequest noArguments(Op op) { return FcRequest{op}; }

// A finite `value` outside `range` refuses the request as over-range,
// naming `field` and the range in `unit`.
void checkRange(FcRequest& request, double value, internal::Range range, const char* field, const char* unit) {
    // outside() lets NaN and infinity pass, so a value checked here also needs its finiteness
    // check: a NaN phase is then refused with 259, a finite one beyond the range with 258.
    request.overRange.require(!outside(value, range.lowest, range.highest), field,
                              fmt::format("{} outside [{}, {}] {}", value, range.lowest, range.highest, unit));
}

// A selector of an axis or a plane: 0, 1 or 2.
void checkSelector(FcRequest& request, int selector, const char* field) {
    // An integer needs no finiteness check; a selector of 3 is refused as over-range and nothing
    // is sent.
    request.overRange.require(internal::within(selector, internal::kOverlaySelector), field,
                              fmt::format("{} is not 0, 1 or 2", selector));
}

// The part shared by the three stop conditions: "values", "inside",
// "timeout", the checks of the time-out and the range's info line.
FcRequest condition(Op op, ConditionKind kind, const std::array<double, 6>& values, const char* valuesName,
                    double scale, bool isInside, double timeout) {
    // Builds the whole request but does not send it, so that the pose box can still add its frame
    // before run.
    FcRequest request{op};
    // The scale touches only what is sent. A box side of 0.25 m goes out as 250 mm, while the info
    // line below shows 0.25 as the caller gave it.
    request.param["values"] = internal::doublesToJson(values.data(), values.size(), scale);
    request.param["inside"] = isInside;
    request.param["timeout"] = timeout;
    request.args = fmt::format("range:{}, inside:{}, timeout:{}", values, isInside, timeout);
    // `valuesName` is the parameter's name in the public method, "range" or "box", so that the
    // refusal line speaks the caller's terms.
    request.notFinite.allFinite(values, valuesName);
    request.notFinite.finite(timeout, "timeout");
    // Besides guarding the controller's input, this bounds what ConditionWait::accept later rounds
    // up and casts to an integer.
    checkRange(request, timeout, internal::kConditionTimeout, "timeout", "s");
    // Marks the request as a stop condition for run. Without it the time-out would still reach the
    // controller, but the next waitCondition would not take it into account and would wait by the
    // other conditions or the general limit.
    request.condition = kind;
    request.conditionTimeout = timeout;
    return request;
}

}  // namespace

// The body is filled before the type is judged, so a type of 5 is also written as "cart"; the
// over-range refusal then stops run before anything is sent. The same pattern holds in the other
// setters: arguments may be checked after they are stored, as long as that happens before run.
void BaseForceControl::setControlType(int type, std::error_code& ec) {
    FcRequest request{Op::controlType};
    request.param["type"] = type == 0 ? "joint" : "cart";
    request.args = std::to_string(type);
    request.overRange.require(internal::within(type, internal::kControlType), "type",
                              fmt::format("{} is neither 0 (joint) nor 1 (Cartesian)", type));
    run(_impl(), request, ec);
}

// Only finiteness is checked here: any finite mass, centre of gravity or inertia is sent on, and
// the controller's answer decides the result. The three parts are named separately so the refusal
// tells which one was bad.
void BaseForceControl::setLoad(const Load& load, std::error_code& ec) {
    FcRequest request{Op::load};
    request.param["load"] = internal::loadToJson(load);
    request.args = fmt::format("{}", load);
    request.notFinite.finite(load.mass, "load.mass");
    request.notFinite.allFinite(load.cog, "load.cog");
    request.notFinite.allFinite(load.inertia, "load.inertia");
    run(_impl(), request, ec);
}

// Sends one number under "value", not the "values" list that the six-component setters use.
void BaseForceControl::setCartesianNullspaceStiffness(double stiffness, std::error_code& ec) {
    FcRequest request{Op::cartNullspaceStiffness};
    request.param["value"] = stiffness;
    request.args = fmt::format("{}", stiffness);
    request.notFinite.finite(stiffness, "stiffness");
    run(_impl(), request, ec);
}

// Without limits, negative and large finite entries are sent as they are; a NaN in the third entry
// is refused with 259 as "values[2]".
void BaseForceControl::setCartesianStiffness(const std::array<double, 6>& stiffness, std::error_code& ec) {
    run(_impl(), valuesRequest(Op::cartStiffness, stiffness.data(), stiffness.size(), false), ec);
}

// Limits stay off because a desired force may point either way along an axis, so negative entries
// are valid.
void BaseForceControl::setCartesianDesiredForce(const std::array<double, 6>& value, std::error_code& ec) {
    run(_impl(), valuesRequest(Op::cartDesiredForce, value.data(), value.size(), false), ec);
}

// amplify and frequency need only be finite, while phase and bias also have a range. When several
// arguments are bad, the code does not follow their order: a NaN amplify together with a line_dir
// of 3 gives 258, since run judges ranges first.
void BaseForceControl::setSineOverlay(int line_dir, double amplify, double frequency, double phase, double bias,
                                      std::error_code& ec) {
    FcRequest request{Op::sineOverlay};
    // A reference into the request, so the appends below fill the body itself. The array is
    // positional: the integer selector comes first, then the numbers in the order of the
    // parameters.
    Json::Value& values = request.param["values"] = Json::Value(Json::arrayValue);
    values.append(line_dir);
    for (double v : {amplify, frequency, phase, bias}) values.append(v);
    request.args = fmt::format("{}, {}Nm, {}Hz, {}rad, {}Nm", line_dir, amplify, frequency, phase, bias);
    request.notFinite.finite(amplify, "amplify");
    request.notFinite.finite(frequency, "frequency");
    request.notFinite.finite(phase, "phase");
    request.notFinite.finite(bias, "bias");
    checkSelector(request, line_dir, "line_dir");
    checkRange(request, phase, internal::kOverlayPhase, "phase", "rad");
    checkRange(request, bias, internal::kSineBias, "bias", "Nm");
    run(_impl(), request, ec);
}

void BaseForceControl::setLissajousOverlay(int plane, double amplify_one, double frequency_one, double amplify_two,
                                           double frequency_two, double phase_diff, std::error_code& ec) {
    FcRequest request{Op::lissajousOverlay};
    // One list feeds both the body and the finiteness checks. Its order is the order on the wire
    // and must match `names` below, or a refusal would blame the wrong argument.
    const std::array<double, 5> numbers{amplify_one, frequency_one, amplify_two, frequency_two, phase_diff};
    Json::Value& values = request.param["values"] = Json::Value(Json::arrayValue);
    values.append(plane);
    for (double v : numbers) values.append(v);
    request.args =
        fmt::format("{},{},{},{},{},{}", plane, amplify_one, frequency_one, amplify_two, frequency_two, phase_diff);
    const char* names[] = {"amplify_one", "frequency_one", "amplify_two", "frequency_two", "phase_diff"};
    for (std::size_t i = 0; i < numbers.size(); ++i) request.notFinite.finite(numbers[i], names[i]);
    // Unlike the sine overlay, each of the numbers has a range here, amplitudes and frequencies
    // included.
    checkSelector(request, plane, "plane");
    checkRange(request, amplify_one, internal::kLissajousAmplitude, "amplify_one", "Nm");
    checkRange(request, frequency_one, internal::kLissajousFrequency, "frequency_one", "Hz");
    checkRange(request, amplify_two, internal::kLissajousAmplitude, "amplify_two", "Nm");
    checkRange(request, frequency_two, internal::kLissajousFrequency, "frequency_two", "Hz");
    checkRange(request, phase_diff, internal::kOverlayPhase, "phase_diff", "rad");
    run(_impl(), request, ec);
}

// The four overlay commands differ only in their table row; starting, restarting, pausing and
// stopping keep no state on this side, so whether one is allowed at the moment is left to the
// controller's answer.
void BaseForceControl::startOverlay(std::error_code& ec) { run(_impl(), noArguments(Op::startOverlay), ec); }
void BaseForceControl::restartOverlay(std::error_code& ec) { run(_impl(), noArguments(Op::restartOverlay), ec); }
void BaseForceControl::pauseOverlay(std::error_code& ec) { run(_impl(), noArguments(Op::pauseOverlay), ec); }
void BaseForceControl::stopOverlay(std::error_code& ec) { run(_impl(), noArguments(Op::stopOverlay), ec); }

// Takes effect in two places: the controller gets the condition, and once it accepts, the time-out
// may shorten the next waitCondition. Force, torque and pose box each keep their own time-out, so
// they can be pending together.
void BaseForceControl::setForceCondition(const std::array<double, 6>& range, bool isInside, double timeout,
                                         std::error_code& ec) {
    run(_impl(), condition(Op::forceCondition, ConditionKind::force, range, "range", 1.0, isInside, timeout), ec);
}

void BaseForceControl::setTorqueCondition(const std::array<double, 6>& range, bool isInside, double timeout,
                                          std::error_code& ec) {
    run(_impl(), condition(Op::torqueCondition, ConditionKind::torque, range, "range", 1.0, isInside, timeout), ec);
}

// Starts from the shared condition request and adds the frame. The millimetre scale is passed for
// the box alone; the frame goes through its own conversion.
void BaseForceControl::setPoseBoxCondition(const Frame& supervising_frame, const std::array<double, 6>& box,
                                           bool isInside, double timeout, std::error_code& ec) {
    FcRequest request =
        condition(Op::poseBoxCondition, ConditionKind::poseBox, box, "box", kMillimetresPerMetre, isInside, timeout);
    internal::frameToJson(supervising_frame, request.param["frame"]);
    // Both halves of the frame report under the one name the caller knows, so the refusal does not
    // say whether the translation or the angles were at fault.
    request.notFinite.allFinite(supervising_frame.trans, "supervising_frame");
    request.notFinite.allFinite(supervising_frame.rpy, "supervising_frame");
    // Replaces the text set by condition(), which knows nothing of the frame and calls the box a
    // range.
    request.args = fmt::format("frame:{}, box:{}, inside:{}, timeout:{}", supervising_frame, box, isInside, timeout);
    run(_impl(), request, ec);
}

// args stays empty, so the info line is the same whether the monitor is switched on or off.
void BaseForceControl::fcMonitor(bool enable, std::error_code& ec) {
    FcRequest request{Op::monitor};
    request.param["enable"] = enable;
    run(_impl(), request, ec);
}

// With limits on, an entry of -1 is refused with 258 and nothing is sent; 0 is still accepted.
void BaseForceControl::setCartesianMaxVel(const std::array<double, 6>& velocity, std::error_code& ec) {
    run(_impl(), valuesRequest(Op::cartMaxVel, velocity.data(), velocity.size(), true), ec);
}

}  // namespace qorvex
