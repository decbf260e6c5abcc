#pragma once

// What the controller requires before it moves the arm, in one place: every
// way of starting motion asks here first (motion_sim.h for queued motion and
// jogs, laser_search_sim.h for the seam search, rt_control_sim.h for
// real-time motion), and the switches that take a requirement away stop
// what it allowed (robot_state.h, robot_class_handlers.cpp).
//
//   if (const auto code = motionRefusal(sim, MotionKind::jog)) return Json::Value(*code);
//
// The requirements:
//   - the motors powered ("sys.power" "on"), for every kind: else -17;
//   - the manual operating mode, for a jog: else -16;
//   - for queued motion, the seam search and jogs, an operation state that
//     lets the queue drive the arm: neither real-time control ("rci",
//     switched on by "eci.enable") nor hand-guiding: else -20;
//   - for real-time motion, real-time control switched on: else -28706.
//
// What a switch that takes a requirement away does to the motion under way:
//   - queued motion ends: the move under way is answered through the
//     execution feedback with the code that now refuses queued motion, so
//     is every command queued after it (on its first point), and the queue
//     is dropped; the program recovers by restoring the requirement,
//     resetting the queue and queuing again;
//   - a jog ends;
//   - real-time motion ends with the controller's fault (flag 15 in the
//     state packets and a fault datagram to the program commanding it),
//     whether the motors were switched off or real-time control was left:
//     the program's control loop must not go on commanding an arm that no
//     longer follows.

#include <optional>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

enum class MotionKind { queued, search, jog, realtime };

// The controller's code refusing motion of `kind` now; nullopt when it may
// start. Any thread.
std::optional<int> motionRefusal(SimController& sim, MotionKind kind);

// Ends whatever moves the arm that the robot's state no longer allows, as
// described above. I/O thread.
void stopDisallowedMotion(SimController& sim);

}  // namespace tandu::sim
