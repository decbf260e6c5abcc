#pragma once

// The controller's side of arc welding: a store per parameter-set kind
// (saved with "s", read with "g" by name or whole, removed with
// "arc_weld.remove.<kind>"), the single sets, the welder's signal bindings
// and characteristic curves, the welder with its set-up, link, mode,
// running parameters and process state, the laser sensor devices, the
// hand-eye calibration run and the anti-collision sensor. The process keys
// push the welder's status as "arc_weld.welder_state" notifications. Tests
// read and change the state directly, and script replies (SimController::
// script) for refusals and malformed answers:
//
//   auto& welding = sim->extension<ArcWeldingState>();
//   ... robot.arcWelding().setArcOnData(data, ec) ...
//   Json::Value stored = welding.values().sets["arc_weld.arcon_param"][data.name];
//   welding.change([](auto& v) { v.welder["current"] = 180.0; });
//   welding.notifyWelderState();  // pushes the status to every client

#include <string>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct ArcWeldingValues {
    // Per kind key ("arc_weld.arcon_param", ...): name -> the set as received.
    Json::Value sets{Json::objectValue};
    Json::Value weaveAdaptive{Json::objectValue};
    Json::Value ioSetting{Json::objectValue};
    // Per curve key: name -> {"name", "points", "slope", "intercept"}.
    Json::Value curves{Json::objectValue};
    Json::Value welderSetting{Json::objectValue};  // the last "arc_weld.set_welder" set-up
    bool welderEnabled = false;                    // "arc_weld.set_welder" {"enable": ...}
    bool eniHasWelder = false;
    std::string weldMode = "test_run";
    Json::Value runningParam;  // as "arc_weld.running_param" was set; defaults at start
    // The welder's status as "arc_weld.welder_state" reports it.
    Json::Value welder;
    Json::Value lastProcessCommand;                   // key -> the last body of each process command
    Json::Value connectedSensors{Json::objectValue};  // device name -> listening (bool)
    bool calibrating = false;
    Json::Value calibrationPoints{Json::objectValue};  // id -> the point's answer
    Json::Value anticollision;
    int autoBackCancelled = 0;  // "arc_weld.auto_back_cancelled" requests taken
};

class ArcWeldingState : public LockedExtension<ArcWeldingValues> {
public:
    explicit ArcWeldingState(SimController& sim);
    // Pushes the welder's status to every client.
    void notifyWelderState();

private:
    SimController& sim_;
};

}  // namespace tandu::sim
