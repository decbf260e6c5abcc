#pragma once

// The controller's side of weaving, laser seam tracking and weld offsets:
// "move.weaving" switches weaving, "move.weaving_params" merges parameters,
// "move.weaving.incr_offset" and "utils.laser_track" collect corrections,
// "eci.weave.bind_io" keeps the bound outputs, the "utils." tracking keys
// keep their settings and switch tracking, and the offset keys answer each
// point moved by its offset. Tests read the state and script replies
// (SimController::script) for refusals and malformed answers:
//
//   auto& welding = sim->extension<BaseWeldingState>();
//   ... robot.welding().setWeave(true, ec, 2.0, 0.003) ...
//   EXPECT_TRUE(welding.values().weaving);

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct BaseWeldingValues {
    bool weaving = false;
    Json::Value weaveStart;                       // "params" of the last start
    Json::Value weaveParams{Json::objectValue};   // every "move.weaving_params" set, merged
    Json::Value trackOffsets{Json::arrayValue};   // "move.weaving.incr_offset" bodies, in order
    Json::Value boundOutputs{Json::objectValue};  // signal name -> {"action", "value"}
    Json::Value laserTrackParams;                 // the last "utils.set_laser_track_params"
    Json::Value sensorFrame;                      // the last "utils.set_sensor_frame" frame
    bool tracking = false;
    Json::Value laserOffsets{Json::arrayValue};  // "utils.laser_track" bodies, in order
};

class BaseWeldingState : public LockedExtension<BaseWeldingValues> {
public:
    explicit BaseWeldingState(SimController&) {}
};

}  // namespace tandu::sim
