#pragma once

// The controller's side of force control: the "eci.fc.*" keys with the state
// they change (initialised, started, the frame, the current settings and
// limits, the overlay and monitor), the stop-condition wait and the
// end-torque readings. Tests read and change it directly:
//
//   auto& fc = sim->extension<ForceControlState>();
//   fc.change([](auto& v) {
//       v.conditionMetAfter = std::chrono::milliseconds(150);  // the wait answers then
//       v.refusals["cart_stiff"] = -5;                          // refused, state unchanged
//   });
//   ... run the client ...
//   EXPECT_TRUE(fc.values().started);

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// One reading of "eci.fc.end_torque.ref_*", answered as {"joint", "external",
// "cart": {"force", "torque"}}.
struct EndTorqueReading {
    std::vector<double> joint;       // measured by the joint sensors, Nm, one per axis
    std::vector<double> external;    // external torque per axis, Nm
    std::array<double, 3> force{};   // N
    std::array<double, 3> torque{};  // Nm
};

struct ForceControlValues {
    unsigned callbackRequests = 0;  // "eci.fc.set_callback" requests taken
    bool initialised = false;
    bool started = false;
    std::string frame;  // the frame of the last "eci.fc.init"
    // "eci.fc.set": the last "param" per "cmd" ("cart_stiff", "force_cond", ...).
    Json::Value settings{Json::objectValue};
    // "eci.fc.monitor" limits: the last "param" per "cmd" ("cart_vel_max", ...).
    Json::Value limits{Json::objectValue};
    bool monitoring = false;
    std::string overlay = "stopped";  // "running", "paused" or "stopped"
    unsigned waits = 0;               // "eci.fc.cond" waits taken
    // When the stop conditions become true, counted from a wait's arrival;
    // the wait is answered then with `conditionResult`. nullopt: they never
    // do and the wait stays unanswered.
    std::optional<std::chrono::milliseconds> conditionMetAfter = std::chrono::milliseconds(0);
    int conditionResult = 0;
    // Operations refused with a code, the state left as it was: "init",
    // "start", "stop", "wait" or the "cmd" of a setting, overlay or limit.
    std::map<std::string, int> refusals;
    // Readings per reference: "ref_world", "ref_flange", "ref_tcp".
    std::map<std::string, EndTorqueReading> endTorque;
};

class ForceControlState : public LockedExtension<ForceControlValues> {
public:
    // Distinct readings per reference, sized for the controller's axis count.
    explicit ForceControlState(SimController& sim);
};

}  // namespace tandu::sim
