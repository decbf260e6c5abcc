#pragma once

// The settings, overlays, conditions and monitor limits all take one road:
// check the arguments, send {"cmd": ..., "param": ...} to their key, read
// the answer, log one line. Each operation only fills in an FcRequest.

#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include <json/value.h>

#include "errors/refusal.h"
#include "force_control/force_control_impl.h"

namespace qorvex::internal::fc {

// One row per operation of the command table.
enum class Op {
    controlType,
    load,
    cartNullspaceStiffness,
    cartStiffness,
    cartDesiredForce,
    jointStiffness,
    jointDesiredTorque,
    sineOverlay,
    lissajousOverlay,
    startOverlay,
    restartOverlay,
    pauseOverlay,
    stopOverlay,
    forceCondition,
    torqueCondition,
    poseBoxCondition,
    monitor,
    cartMaxVel,
    jointMaxVel,
    jointMaxMomentum,
    jointMaxEnergy,
};

struct FcRequest {
    explicit FcRequest(Op operation) : op(operation) {}

    Op op;
    Json::Value param;  // null: the body has no "param"
    std::string args;   // the arguments as the info line shows them
    // The first argument outside its range (258) and the first that is not a
    // finite number (259), each with the field and the reason its refusal
    // line names; a range is judged first.
    Refusal overRange;
    Refusal notFinite;
    // For the stop conditions: which one, and its time-out in seconds.
    std::optional<ConditionKind> condition;
    double conditionTimeout = 0.0;
};

// Runs the request: 258 or 259 with an error line and nothing sent when an
// argument is refused; else the command, its reply handling, the wait
// time-out update of an accepted condition and the info line. 256 for an
// object that was moved from.
void run(BaseForceControl::Impl* impl, const FcRequest& request, std::error_code& ec);

// `impl`, or null with ec = 256 when the object was moved from or has no
// channel.
BaseForceControl::Impl* ready(BaseForceControl::Impl* impl, std::error_code& ec);

// A request whose "param" is {"values": the values}. With `limits` every
// value must lie in [0, largest finite double]: a value that is not finite,
// NaN as infinity, lies outside it and is refused as over-range. A refusal
// names the value "values[i]".
FcRequest valuesRequest(Op op, const double* values, std::size_t count, bool limits);

// Finite values outside [lower, upper] are refused as over-range; a value
// that is not finite is not, so that NaN and infinity alike get the
// finiteness check's code.
inline bool outside(double value, double lower, double upper) {
    return std::isfinite(value) && (value < lower || value > upper);
}

}  // namespace qorvex::internal::fc
