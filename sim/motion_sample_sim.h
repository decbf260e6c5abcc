#pragma once

// The controller's sample path: "move.add_sample_point" collects point
// objects, "move.get_sample_result" samples them.
//
//   auto& sample = sim->extension<MotionSampleSim>();
//   ... client adds points ...
//   sample.points();   // the point objects as received, in order
//
// An add is answered 0, or -1 once `limit` points are held. A get is
// answered -1 while no point is held, else {"data": {"points": [...],
// "percent": p}} with one sampled point per held point: its "point" array
// (joint targets) or its "trans" followed by "rot" (Cartesian targets).
// Scripts on either key answer instead, without any effect on the path.

#include <cstddef>
#include <mutex>
#include <vector>

#include <json/value.h>

#include "sim/sim_controller.h"

namespace tandu::sim {

class MotionSampleSim : public Extension {
public:
    explicit MotionSampleSim(SimController& sim);

    std::vector<Json::Value> points() const;
    void setLimit(std::size_t limit);

    // Used by the handlers (I/O thread).
    Json::Value onAdd(const Json::Value& point);
    Json::Value onResult(const Json::Value& param) const;

private:
    SimController& sim_;
    mutable std::mutex mutex_;
    std::vector<Json::Value> points_;
    std::size_t limit_ = 100;
};

}  // namespace tandu::sim
