#include "sim/arm/motion_rules.h"

#include "sim/arm/motion_sim.h"
#include "sim/arm/robot_motion.h"
#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/subsystems/robot_class_sim.h"

namespace tandu::sim {

namespace {

// The controller's codes: motion in a power state, an operating mode or an
// operation state that does not allow it; real-time motion outside
// real-time control.
constexpr int kPowerRefused = -17;
constexpr int kModeRefused = -16;
constexpr int kStateRefused = -20;
constexpr int kRealtimeRefused = -28706;

// The real-time fault flag of a motion the controller stopped ("motor
// off"): the motors switched off, or real-time control left under it, for
// which the controller has no flag of its own. Why it stopped is kept
// (RtControlValues::stoppedBy).
constexpr int kStoppedFault = 15;
constexpr const char* kMotorsSwitchedOff = "the motors were switched off";
constexpr const char* kRealtimeLeft = "real-time control was switched off";

}  // namespace

std::optional<int> motionRefusal(SimController& sim, MotionKind kind) {
    const RobotStateValues state = sim.extension<RobotState>().values();
    if (state.power != "on") return kPowerRefused;
    if (kind == MotionKind::realtime) {
        if (!state.rtEnabled) return kRealtimeRefused;
        return std::nullopt;
    }
    if (kind == MotionKind::jog && state.mode != "manual") return kModeRefused;
    const bool dragging = sim.extension<RobotClassState>().read([](const RobotClassValues& v) { return v.dragging; });
    if (state.rtEnabled || dragging) return kStateRefused;
    return std::nullopt;
}

void stopDisallowedMotion(SimController& sim) {
    auto& motion = sim.extension<MotionSim>();
    const MotionValues queue = motion.values();
    if (queue.jogging && motionRefusal(sim, MotionKind::jog)) motion.onStop();
    if (queue.running) {
        if (const auto refused = motionRefusal(sim, MotionKind::queued)) motion.interrupt(*refused);
    }
    const bool realtime = sim.extension<RtControlSim>().read([](const RtControlValues& v) { return v.moving; });
    if (const auto refused = realtime ? motionRefusal(sim, MotionKind::realtime) : std::nullopt) {
        // The program commanding the motion learns of its end the one way
        // the real-time channel can tell it: a fault.
        sim.extension<RobotMotion>().faultRealtime(kStoppedFault,
                                                   *refused == kPowerRefused ? kMotorsSwitchedOff : kRealtimeLeft);
    }
    sim.notifyChanged();
}

}  // namespace tandu::sim
