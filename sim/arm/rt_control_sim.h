#pragma once

// The controller's real-time TCP port: start and stop of real-time motion and
// the real-time settings. Each key answers 0 and records what it was sent;
// script() a key for another answer (for "start_move" its three shapes:
// Reply::error(code, data), Reply::withCode(code) or Reply::value(...)). A
// "start_move" the robot's state does not allow (motion_rules.h) is answered
// {"error": code, "data": text}. An accepted "start_move" and a
// "recover_error" clear the state packets' fault
// flags (a Cartesian command the arm could not follow raises one,
// robot_motion.h).
//
//   auto& rt = sim->extension<RtControlSim>();
//   ... client sets "mode", commands "start_move" ...
//   rt.values().moving;                        // true
//   rt.values().settings.at("load");           // the last "load" value set

#include <map>
#include <string>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct RtControlValues {
    std::string controller;                       // "mode" "controller", empty before any
    std::string motionGenerator;                  // "mode" "motion_generator"
    bool moving = false;                          // from an accepted "start_move" to "stop_move" or a fault
    int starts = 0;                               // accepted "start_move" requests
    int stops = 0;                                // "stop_move" requests
    int recoveries = 0;                           // "recover_error" requests
    std::string stoppedBy;                        // why the controller last ended a motion with a fault
    std::map<std::string, Json::Value> settings;  // key -> last value set
};

class RtControlSim : public LockedExtension<RtControlValues> {
public:
    explicit RtControlSim(SimController& sim);
};

}  // namespace tandu::sim
