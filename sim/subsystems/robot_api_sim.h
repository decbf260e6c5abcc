#pragma once

// The controller's side of the robot-wide settings: I/O signals, registers,
// the rail record, tools and work objects, the tool set, the base frame,
// acceleration, projects, the task scheduler, the state publisher and the
// controller log. Tests read and change it directly and script replies for
// anything out of the ordinary.

#include <string>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct RobotApiValues {
    Json::Value signals{Json::objectValue};    // read name ("DO.DO0_3") -> value
    Json::Value registers{Json::objectValue};  // name -> value (array registers: an array)
    Json::Value rail{Json::objectValue};       // the controller-keyed rail record
    Json::Value tools{Json::objectValue};      // name -> record, as "project.tool.info" holds them
    Json::Value wobjs{Json::objectValue};
    Json::Value toolset{Json::objectValue};
    Json::Value baseInWorld{Json::objectValue};
    Json::Value acc{Json::objectValue};
    Json::Value projects{Json::arrayValue};  // "project.list"
    bool schedEnabled = false;
    bool schedRegisterEnabled = false;
    Json::Value schedSetting{Json::arrayValue};
    Json::Value schedStatus{Json::arrayValue};
    bool publishing = false;
    Json::Value publisherConfig;
    Json::Value publisherClients{Json::arrayValue};
    Json::Value logs{Json::arrayValue};  // newest first
};

class RobotApiState : public LockedExtension<RobotApiValues> {
public:
    explicit RobotApiState(SimController& sim);
};

}  // namespace tandu::sim
