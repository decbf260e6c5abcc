#pragma once

// The controller's side of the robot-wide settings: I/O signals, registers,
// the rail record, tools and work objects, the tool set, the base frame,
// acceleration, projects, the task scheduler, the state publisher and the
// controller log. Tests read and change it directly and script replies for
// anything out of the ordinary.

#include <mutex>
#include <string>

#include <json/value.h>

#include "sim/sim_controller.h"

namespace tandu::sim {

class RobotApiState : public Extension {
public:
    explicit RobotApiState(SimController& sim);

    // Every field is read and written under the lock of the accessors.
    struct Values {
        Json::Value signals{Json::objectValue};    // read name ("DO.DO0_3") -> value
        Json::Value registers{Json::objectValue};  // name -> value (array registers: an array)
        Json::Value rail{Json::objectValue};       // the controller-keyed rail record
        Json::Value tools{Json::objectValue};      // name -> record, as "project.tool.info" holds them
        Json::Value wobjs{Json::objectValue};
        Json::Value toolset{Json::objectValue};
        Json::Value baseInWorld{Json::objectValue};
        Json::Value acc{Json::objectValue};
        Json::Value projects{Json::arrayValue};    // "project.list"
        bool schedEnabled = false;
        bool schedRegisterEnabled = false;
        Json::Value schedSetting{Json::arrayValue};
        Json::Value schedStatus{Json::arrayValue};
        bool publishing = false;
        Json::Value publisherConfig;
        Json::Value publisherClients{Json::arrayValue};
        Json::Value logs{Json::arrayValue};        // newest first
    };

    Values values() const;
    template <class Change>
    void change(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(values_);
    }

private:
    mutable std::mutex mutex_;
    Values values_;
};

}  // namespace tandu::sim
