#pragma once

// The simulator's request handlers, one installer per controller subsystem.
// Each lives in files of its own in sim/subsystems/ (handlers_<area>.cpp, or
// <area>_*.cpp for a subsystem with state of its own), or in sim/arm/ for the
// keys that move or read the arm, and registers its keys with
// SimController::handle / handlePrefix; state it needs per controller goes
// into an Extension (SimController::extension<T>()).
//
// To add a subsystem: declare its installer here, define it in its own
// file, and call it from installSubsystems (subsystems.cpp). An installer
// registered later replaces the handlers of the same keys registered before
// it, so a subsystem may take over a shared key such as "eci.port".

namespace tandu::sim {

class SimController;

// Command channel: file-transfer announcement and project import.
void installChannelHandlers(SimController& sim);
// Robot connection: "sys.info", "eci.port".
void installRobotHandlers(SimController& sim);
// Real-time UDP: "eci.fields.out", "eci.fields.in", "eci.ip", "eci.port" sets,
// "eci.pub.start", "eci.pub.stop" (udp_handlers.cpp, state in udp_sim.h).
void installUdpHandlers(SimController& sim);
// Queued motion: the executor of "move.*" commands with string ids and the
// keys that start, pause, stop, reset and jog it (motion_sim.cpp).
void installMotionHandlers(SimController& sim);
// Sample path: "move.add_sample_point", "move.get_sample_result"
// (motion_sample_sim.cpp).
void installMotionSampleHandlers(SimController& sim);
// Robot-wide state: power, modes, operation state, joints, poses, DH
// parameters, real-time enable and the HMI switches (robot_state.cpp).
void installRobotStateHandlers(SimController& sim);

// Robot-wide settings: I/O, registers, rail, tools and frames, acceleration,
// path checks, projects, scheduler, state publisher, controller log
// (robot_api_sim.cpp, state in robot_api_sim.h).
void installRobotApiHandlers(SimController& sim);

// Keys of the robot classes: joint torques, soft limits, frame calibration,
// the state list, collision detection, singularity avoidance, hand-guiding,
// the I/O panel and the keypad (robot_class_handlers.cpp,
// state in robot_class_sim.h). Extends "device.io" of the robot API.
void installRobotClassHandlers(SimController& sim);

// Path recording: the "move.record.*" keys (path_recording.cpp, state in
// path_recording.h); a queued "move.replay" runs as queued motion.
void installPathRecordingHandlers(SimController& sim);

// Force control: the "eci.fc.*" commands, the stop-condition wait and the
// end-torque readings (force_control_sim.cpp, state in force_control_sim.h).
void installForceControlHandlers(SimController& sim);
// Real-time TCP port: "mode", "start_move", "stop_move", "recover_error" and
// the real-time settings (rt_control_sim.cpp, state in rt_control_sim.h).
void installRtControlHandlers(SimController& sim);
// The robot models: "eci.robot_model", "sys.calc.fk", "sys.calc.ik",
// "utils.calc.all.ik" (model_sim.cpp).
void installModelHandlers(SimController& sim);

// Arc welding: the parameter-set stores, the welder and process keys, the
// laser sensors, hand-eye calibration and anti-collision (arc_welding_sim.cpp,
// state in arc_welding_sim.h), and the seam search and intersection
// (laser_search_sim.*).
void installArcWeldingHandlers(SimController& sim);
// Weaving, laser seam tracking and weld offsets: "move.weaving*",
// "eci.weave.bind_io" and the "utils." tracking and offset keys
// (base_welding_sim.cpp, state in base_welding_sim.h).
void installBaseWeldingHandlers(SimController& sim);

// Runs every installer above, in order; called by the controller's constructor.
void installSubsystems(SimController& sim);

}  // namespace tandu::sim
