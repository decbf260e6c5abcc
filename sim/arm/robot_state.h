#pragma once

// The simulated robot's state as the robot-wide API reads and switches it:
// power, operating mode, operation state, joints, DH parameters, the input
// simulation and teach-pendant switches, real-time control and the HMI
// disconnection behaviour. The joints and their torques are the one robot
// every channel sees: queued motion, jogging and real-time commands move them
// (robot_motion.h), the queries and the state stream report them, and the
// poses are their forward kinematics. Tests change the state directly and script replies for
// anything out of the ordinary; a scripted reply wins over the state.

#include <string>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct RobotStateValues {
    std::string power = "off";    // "on", "off", "estop", "gstop"
    std::string mode = "manual";  // "manual" or "auto"
    std::string state = "idle";   // text of "sys.state"
    // One per axis of the model played ("sys.info" joint_num), rad and
    // rad/s; the robot starts at 0.1, 0.2, ... so that no joint reads 0.
    std::vector<double> jointPos;
    std::vector<double> jointVel;
    // Joint torques, Nm, one per axis: what the joint sensors measure
    // ("sys.rt.jnt_trq", the stream's "tau_m" and "tau_filtered_m"), held at
    // 0.5 as no load changes them; and the torques last commanded (the
    // stream's "tau_c"): those that hold the arm until a torque-mode
    // real-time command asks for others.
    std::vector<double> jointTorque;
    std::vector<double> commandedTorque;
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
