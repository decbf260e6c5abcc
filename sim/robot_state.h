#pragma once

// The simulated robot's state as the robot-wide API reads and switches it:
// power, operating mode, operation state, joints, poses, DH parameters, the
// input simulation and teach-pendant switches, real-time control and the
// HMI disconnection behaviour. Tests change it directly and script replies
// for anything out of the ordinary.

#include <string>
#include <vector>

#include <json/value.h>

#include "sim/sim_controller.h"

namespace tandu::sim {

struct RobotStateValues {
    std::string power = "off";    // "on", "off", "estop", "gstop"
    std::string mode = "manual";  // "manual" or "auto"
    std::string state = "idle";   // text of "sys.state"
    std::vector<double> jointPos{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    std::vector<double> jointVel{0, 0, 0, 0, 0, 0, 0};
    std::vector<double> flange{0.5, 0.0, 0.6, 3.14, 0.0, 1.57};  // trans, rot
    std::vector<double> end{0.5, 0.0, 0.5, 3.14, 0.0, 1.57};
    std::vector<double> dh{0, 0, 340, 0, -90, 0, 0, 0};
    std::vector<double> dhNominal{0, 0, 340, 0, -90, 0, 0, 180};
    bool ioSimulation = false;
    bool teachPendant = true;
    bool servoAlarm = false;  // a present alarm that cannot be cleared
    bool rtEnabled = false;   // "eci.enable" switches the state to "rci"
    bool rtInterface = true;  // false: "eci.*able" answer -259
    int behaviour = 0;
    int detectTime = 500;
};

class RobotState : public LockedExtension<RobotStateValues> {
public:
    explicit RobotState(SimController& sim);
};

}  // namespace tandu::sim
