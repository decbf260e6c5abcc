#pragma once

// What each real-time controller mode means on the wire: the "mode" request's
// strings, the motion generator that decides which command type the loop may
// send, and the command fields "eci.fields.in" announces.

#include <array>
#include <vector>

#include "realtime/rt_core.h"

namespace qorvex::internal::rt {

struct ModeEntry {
    RtControllerMode mode;
    const char* controller;
    MotionGeneratorMode generator;
    const char* generatorName;
    std::array<const char*, 4> fields;  // unused entries null
};

inline constexpr std::array<ModeEntry, 5> kModes{{
    {RtControllerMode::jointPosition,
     "joint_position",
     MotionGeneratorMode::jointPosition,
     "joint_position",
     {"ts", "q_c", nullptr, nullptr}},
    {RtControllerMode::cartesianPosition,
     "cartesian_position",
     MotionGeneratorMode::cartesianPosition,
     "cartesian_position",
     {"ts", "pos_c", "psi_valid", "psi_c"}},
    {RtControllerMode::jointImpedance,
     "joint_impedance",
     MotionGeneratorMode::jointPosition,
     "joint_position",
     {"ts", "q_c", nullptr, nullptr}},
    {RtControllerMode::cartesianImpedance,
     "cartesian_impedance",
     MotionGeneratorMode::cartesianPosition,
     "cartesian_position",
     {"ts", "pos_c", "psi_valid", "psi_c"}},
    {RtControllerMode::torque, "torque", MotionGeneratorMode::idle, "idle", {"ts", "tau_c", nullptr, nullptr}},
}};

// The entry of `mode`; ArgumentException (259 and the value) for a value
// outside the five.
const ModeEntry& modeEntry(RtControllerMode mode);

}  // namespace qorvex::internal::rt
