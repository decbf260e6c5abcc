#pragma once

// The ranges the library itself holds numbers to, written once: the records
// and calls that document them (tanduSDK/motion_command.h,
// tanduSDK/arc_welding.h) and every check of those numbers refer here, so a
// queued command and the direct call doing the same thing refuse alike.
// What a range leaves open (the pulse period against the speed, a joint
// limit, a wire speed) the controller judges. NaN is in no range.

#include <cmath>

namespace qorvex::internal {

struct Range {
    double lowest;
    double highest;
};

constexpr bool within(double value, Range range) noexcept { return value >= range.lowest && value <= range.highest; }

// A fraction of the maximum joint speed, when one is given (0 or above).
inline constexpr Range kJointSpeedFraction{0.0, 1.0};
// A pulsed line: path length between two rising edges, mm, and high time, s.
inline constexpr Range kPulsePeriodWidth{0.01, 10000.0};
inline constexpr Range kPulseTime{0.002, 10.0};
// A welding pendulum move: swing frequency, Hz, and dwell at either edge, ms.
inline constexpr Range kPendulumFrequency{0.1, 5.0};
inline constexpr Range kPendulumDwell{0.0, 10000.0};
// The shortest run of the wire feed, the wire retract and the gas check, s.
inline constexpr double kShortestProcessRun = 0.1;

// A joint speed that may be sent: not given (below 0) or a fraction.
inline bool jointSpeedSendable(double fraction) noexcept {
    return std::isfinite(fraction) && (fraction < 0 || within(fraction, kJointSpeedFraction));
}

// The time of a wire feed, a wire retract or a gas check that may be sent:
// a run (`running`) lasts at least the shortest run; the time a stop carries
// means nothing to the controller, yet it is a time: finite, not negative.
inline bool processTimeSendable(double seconds, bool running) noexcept {
    return std::isfinite(seconds) && seconds >= (running ? kShortestProcessRun : 0.0);
}

}  // namespace qorvex::internal
