#pragma once

// The controller's side of the robot classes: the identities of the robot
// models, and the state behind the model-specific and collaborative keys
// (soft limits, collision detection, singularity avoidance,
// hand-guiding, the I/O panel's Modbus devices, the keypad; path recording
// has its own, path_recording.h).
//
//   SimOptions options;
//   options.identity = robotModelIdentity("VelmoRobot");
//   auto sim = SimController::startOnFreeAddress(options);
//   sim->extension<RobotClassState>().change([](auto& v) { v.keypad[2] = true; });

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// What "sys.info" reports for a robot class of the library ("VelmoRobot",
// "VelmoKv5Robot", "VelmoHnProRobot", "StandardRobot", "QDX3Robot",
// "QDX4Robot"); nullopt for another name.
std::optional<RobotIdentity> robotModelIdentity(const std::string& robotClass);

struct RobotClassValues {
    bool softLimitEnabled = false;
    std::vector<double> softLower;  // one per axis
    std::vector<double> softUpper;
    bool collisionDetection = false;
    Json::Value collisionSettings;                   // the last enabling request
    std::map<std::string, Json::Value> singularity;  // "avoid_singularity" ... -> last value set
    unsigned lossRate = 0;
    Json::Value rciConfig;
    bool dragging = false;
    bool railDragging = false;
    Json::Value tabro{Json::objectValue};
    std::map<int, std::uint16_t> registers;  // register address -> word
    std::map<int, bool> coils;
    std::vector<bool> keypad = std::vector<bool>(7, false);
    double runOverride = 1.0;  // "project.run_param" "override"
};

class RobotClassState : public LockedExtension<RobotClassValues> {
public:
    explicit RobotClassState(SimController& sim);
};

}  // namespace tandu::sim
