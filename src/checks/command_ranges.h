#pragma once

// The ranges the library itself holds numbers to, written once: the records
// and calls that document them (tanduSDK/motion_command.h,
// tanduSDK/arc_welding.h, tanduSDK/welding.h, tanduSDK/robot.h,
// tanduSDK/robot_types.h, tanduSDK/force_control.h) and
// every check of those numbers refer here, so a queued command and the
// direct call doing the same thing refuse alike.
// What a range leaves open (the pulse period against the speed, a joint
// limit, a wire speed) the controller judges. NaN is in no range.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qorvex::internal {

// Whether a range's lower end lies in it: a bound such as "above 0" leaves
// the end itself out.
enum class Lowest : bool { included, excluded };

struct Range {
    double lowest;
    double highest;
    Lowest lowestEnd = Lowest::included;
};

constexpr bool within(double value, Range range) noexcept {
    const bool aboveLowest = range.lowestEnd == Lowest::included ? value >= range.lowest : value > range.lowest;
    return aboveLowest && value <= range.highest;
}

// A number that must be one of a few values, each of its own meaning.
template <std::size_t N>
using Choices = std::array<int, N>;

template <std::size_t N>
constexpr bool oneOf(int value, const Choices<N>& choices) noexcept {
    for (int choice : choices) {
        if (value == choice) return true;
    }
    return false;
}

// The upper end of a range that has none: the largest finite number, so
// that only a value that is not finite lies above it.
inline constexpr double kNoUpperEnd = std::numeric_limits<double>::max();

// Each range below names, on its "Held by:" line comment, the record fields
// (Record.field) and call parameters (call.parameter) held to it, plain
// names separated by commas, and the code of a finite value outside it. The
// checks read the ranges from here; the tests do not. They try the library
// against the ranges the headers document, in a table of their own
// (tests/documented_ranges.txt), and read this file only to see that each
// range here is in that table with the same ends and code
// (python/tests/test_range_table.py, through cpp_sources.py, whose reader
// fails on a holder written another way and on a range without holders).

// A fraction of the maximum joint speed, when one is given (0 or above;
// below 0 is "not given", so only above the range is refused).
// Held by: MoveJCommand.jointSpeed, MoveAbsJCommand.jointSpeed (259, above only)
inline constexpr Range kJointSpeedFraction{0.0, 1.0};
// A pulsed line: path length between two rising edges, mm, and high time, s.
// Held by: PulseLCommand.periodWidth (259)
inline constexpr Range kPulsePeriodWidth{0.01, 10000.0};
// Held by: PulseLCommand.pulseTime (259)
inline constexpr Range kPulseTime{0.002, 10.0};
// A welding pendulum move: swing frequency, Hz, and dwell at either edge, ms.
// Held by: WMoveLPendulumCommand.frequency (259)
inline constexpr Range kPendulumFrequency{0.1, 5.0};
// Held by: WMoveLPendulumCommand.dwellTimeLeft, WMoveLPendulumCommand.dwellTimeRight (259)
inline constexpr Range kPendulumDwell{0.0, 10000.0};
// How far a jog step goes, when the jog goes by steps: above 0.
// Held by: startJog.step (258)
inline constexpr Range kJogStep{0.0, kNoUpperEnd, Lowest::excluded};
// The rate of full speed a jog or a project runs at.
// Held by: startJog.rate, setProjectRunningOpt.rate (258)
inline constexpr Range kRunRate{0.01, 1.0};
// Force control's search overlays: a phase, rad (0 to pi), a sine's bias,
// Nm, a Lissajous motion's amplitudes, Nm, and frequencies, Hz.
// Held by: setSineOverlay.phase, setLissajousOverlay.phase_diff (258)
inline constexpr Range kOverlayPhase{0.0, 3.141592653589793};
// Held by: setSineOverlay.bias (258)
inline constexpr Range kSineBias{0.0, 10.0};
// Held by: setLissajousOverlay.amplify_one, setLissajousOverlay.amplify_two (258)
inline constexpr Range kLissajousAmplitude{0.0, 20.0};
// Held by: setLissajousOverlay.frequency_one, setLissajousOverlay.frequency_two (258)
inline constexpr Range kLissajousFrequency{0.0, 5.0};
// How long force control watches a stop condition, s.
// Held by: setForceCondition.timeout, setTorqueCondition.timeout, setPoseBoxCondition.timeout (258)
inline constexpr Range kConditionTimeout{1.0, 600.0};
// A queued command's speed, mm/s, and zone, mm: -1 is "not given", the
// default of the queue; the controller judges how fast and how wide.
// Held by: NrtCommand.speed, NrtCommand.zone (259)
inline constexpr Range kCommandSpeedZone{-1.0, kNoUpperEnd};
// The queue's default speed and zone, which stand for "not given".
// Held by: setDefaultSpeed.speed, setDefaultZone.zone (259)
inline constexpr Range kDefaultSpeedZone{0.0, kNoUpperEnd};
// Force control's impedance: 0 joint, 1 Cartesian.
// Held by: setControlType.type (258)
inline constexpr Range kControlType{0.0, 1.0};
// The axis of a sine overlay, the plane of a Lissajous one: 0, 1 or 2.
// Held by: setSineOverlay.line_dir, setLissajousOverlay.plane (258)
inline constexpr Range kOverlaySelector{0.0, 2.0};
// The force monitor's limits, each from 0 up.
// Held by: setCartesianMaxVel.velocity, setJointMaxVel.velocity, setJointMaxMomentum.momentum, setJointMaxEnergy.energy
// (258)
inline constexpr Range kMonitorLimit{0.0, kNoUpperEnd};
// How long a run of the wire feed, the wire retract or the gas check lasts,
// s, when one is started (a stop carries no time that means anything).
// Held by: feedOnWire.time, feedBackWire.time, detectGas.time, FeedOnWireCommand.time,
// FeedBackWireCommand.time (259)
inline constexpr Range kProcessRun{0.1, kNoUpperEnd};
// Laser seam tracking's limits: speed, acceleration and jerk above 0, the
// three filters' weights, the delay and cycle times, s, and the largest
// corrections.
// Held by: LaserTrackParams.vmax, LaserTrackParams.amax, LaserTrackParams.jmax (258)
inline constexpr Range kTrackMotionLimit{0.0, kNoUpperEnd, Lowest::excluded};
// Held by: LaserTrackParams.filter1 (258)
inline constexpr Range kTrackFirstFilter{0.0, 10.0};
// Held by: LaserTrackParams.filter2, LaserTrackParams.filter3 (258)
inline constexpr Range kTrackFilter{0.0, 1.0};
// Held by: LaserTrackParams.cycle_time (258)
inline constexpr Range kTrackCycleTime{0.0, 0.5};
// Held by: LaserTrackParams.delay_time, LaserTrackParams.y_max, LaserTrackParams.z_max (258)
inline constexpr Range kTrackFromZero{0.0, kNoUpperEnd};
// The Modbus RTU line of a collaborative arm's I/O panel: a slave's and a
// register's or coil's address, the function codes of registers and of
// coils, how many coils one call reads or writes, and how many raw bytes
// go each way on the RS485 line.
// Held by: TBRWModbusRTUReg.slave_addr, TBRWModbusRTUReg.reg_addr, TBRWModbusRTUCoil.slave_addr,
// TBRWModbusRTUCoil.coil_addr (258)
inline constexpr Range kBusAddress{0.0, 65535.0};
// Held by: TBRWModbusRTUReg.fun_cmd (258)
inline constexpr Choices<4> kRegisterFunction{3, 4, 6, 16};
// Held by: TBRWModbusRTUCoil.fun_cmd (258)
inline constexpr Choices<4> kCoilFunction{1, 2, 5, 15};
// Held by: TBRWModbusRTUCoil.num (258)
inline constexpr Range kCoilCount{0.0, 48.0};
// Held by: TBRS485SendData.send_byte, TBRS485SendData.rev_byte (258)
inline constexpr Range kRs485Bytes{0.0, 16.0};
// How many values of a register's data type one call reads or writes:
// 16-bit and 32-bit ones (a holder "call.parameter for other value" is held
// to the range when the call's `other` parameter is `value`).
// Held by: TBRWModbusRTUReg.num for data_type int16, TBRWModbusRTUReg.num for data_type uint16 (258)
inline constexpr Range kNarrowRegisterCount{0.0, 3.0};
// Held by: TBRWModbusRTUReg.num for data_type int32, TBRWModbusRTUReg.num for data_type uint32 (258)
inline constexpr Range kWideRegisterCount{0.0, 1.0};

// A joint speed that may be sent: not given (below 0) or a fraction.
inline bool jointSpeedSendable(double fraction) noexcept {
    return std::isfinite(fraction) && (fraction < 0 || within(fraction, kJointSpeedFraction));
}

// The time of a wire feed, a wire retract or a gas check that may be sent:
// a run (`running`) lasts at least the shortest run; the time a stop carries
// means nothing to the controller, yet it is a time: finite, not negative.
inline bool processTimeSendable(double seconds, bool running) noexcept {
    return std::isfinite(seconds) && (running ? within(seconds, kProcessRun) : seconds >= 0.0);
}

}  // namespace qorvex::internal
