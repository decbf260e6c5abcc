#pragma once

// The controller's sample path: "move.add_sample_point" collects point
// objects, "move.get_sample_result" samples them.
//
//   auto& sample = sim->extension<MotionSampleSim>();
//   ... client adds points ...
//   sample.values().points;   // the point objects as received, in order
//
// An add is answered 0, or -1 once `limit` points are held. A get is
// answered -1 while no point is held, else {"data": {"points": [...],
// "percent": p}} with one sampled point per held point: its "point" array
// (joint targets) or its "trans" followed by "rot" (Cartesian targets).
// Scripts on either key answer instead, without any effect on the path.

#include <cstddef>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct MotionSampleValues {
    std::vector<Json::Value> points;  // as received, in order
    std::size_t limit = 100;          // points held at most; further adds are refused
};

class MotionSampleSim : public LockedExtension<MotionSampleValues> {
public:
    explicit MotionSampleSim(SimController& sim);

    // Used by the handlers (I/O thread).
    Json::Value onAdd(const Json::Value& point);
    Json::Value onResult(const Json::Value& param) const;

private:
    SimController& sim_;
};

}  // namespace tandu::sim
