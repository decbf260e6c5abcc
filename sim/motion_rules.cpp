/*
 * Decides from the robot's present state whether a kind of motion may start, and halts motion
 * under way once the answer becomes a refusal. stopDisallowedMotion puts its questions to
 * motionRefusal, so a rule changed there governs starting and stopping alike.
 */
#include "sim/motion_rules.h"

#include "sim/motion_sim.h"
#include "sim/robot_class_sim.h"
#include "sim/robot_state.h"
#include "sim/rt_control_sim.h"

namespace tandu::sim {

namespace {

// The controller's codes: motion in a power state, an operating mode or an
// operation state that does not allow it; real-time motion outside
// real-time control.
constexpr int kPowerRefused = -17;
constexpr int kModeRefused = -16;
constexpr int kStateRefused = -20;
constexpr int kRealtimeRefused = -28706;

}  // namespace

std::optional<int> motionRefusal(SimController& sim, MotionKind kind) {
    const RobotStateValues state = sim.extension<RobotState>().values();
    // Power is checked first: a jog with the motors off outside manual mode gets -17, not -16.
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
    // The kind matters here: leaving manual mode ends a jog but lets a running queue go on.
    const bool queueStopped = (queue.running && motionRefusal(sim, MotionKind::queued)) ||
                              (queue.jogging && motionRefusal(sim, MotionKind::jog));
    if (queueStopped) motion.onStop();
    if (motionRefusal(sim, MotionKind::realtime)) {
        sim.extension<RtControlSim>().change([](RtControlValues& v) { v.moving = false; });
    }
    sim.notifyChanged();
}

}  // namespace tandu::sim
