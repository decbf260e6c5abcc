#pragma once

// What the controller requires before it moves the arm, in one place: every
// way of starting motion asks here first (motion_sim.h for queued motion and
// jogs, rt_control_sim.h for real-time motion), and the switches that take a
// requirement away stop what it allowed (robot_state.h).
//
//   if (const auto code = motionRefusal(sim, MotionKind::jog)) return Json::Value(*code);
//
// The requirements:
//   - the motors powered ("sys.power" "on"), for every kind: else -17;
//   - the manual operating mode, for a jog: else -16;
//   - for queued motion and jogs, an operation state that lets the queue
//     drive the arm: neither real-time control ("rci", switched on by
//     "eci.enable") nor hand-guiding: else -20;
//   - for real-time motion, real-time control switched on: else -28706.

#include <optional>

#include "sim/sim_controller.h"

namespace tandu::sim {

enum class MotionKind { queued, jog, realtime };

// The controller's code refusing motion of `kind` now; nullopt when it may
// start. Any thread.
std::optional<int> motionRefusal(SimController& sim, MotionKind kind);

// Stops whatever moves the arm that the robot's state no longer allows:
// queued motion and a jog halt (the point under way resumes on the next
// "move.continue" that is allowed), real-time motion ends. I/O thread.
void stopDisallowedMotion(SimController& sim);

}  // namespace tandu::sim
