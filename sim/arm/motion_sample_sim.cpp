// The controller-side sample path.

#include "sim/arm/motion_sample_sim.h"

#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

// Collects the points a client adds and, on request, flattens each into one array of numbers.
// onAdd stores points unchecked; conversion waits for onResult, where a point of neither known
// shape yields an empty array rather than an error. A target of trans [0.4, 0, 0.3] and rot [0,
// 3.1, 0] becomes [0.4, 0, 0.3, 0, 3.1, 0].
Json::Value sampled(const Json::Value& point) {
    const Json::Value& target = point.isObject() ? point["point"] : Json::Value::nullSingleton();
    if (target.isArray()) return target;
    Json::Value values(Json::arrayValue);
    if (!target.isObject()) return values;
    for (const char* member : {"trans", "rot"}) {
        for (const Json::Value& value : target[member]) values.append(value);
    }
    return values;
}

}  // namespace

MotionSampleSim::MotionSampleSim(SimController& sim) : sim_(sim) {}

Json::Value MotionSampleSim::onAdd(const Json::Value& point) {
    bool added = false;
    change([&](MotionSampleValues& v) {
        // Tested in the same change as the push, so the size cannot move in between: with a limit
        // of 100, a list of 99 takes one more.
        added = v.points.size() < v.limit;
        if (added) v.points.push_back(point);
    });
    if (!added) return Json::Value(-1);
    sim_.notifyChanged();
    return Json::Value(0);
}

Json::Value MotionSampleSim::onResult(const Json::Value& param) const {
    return read([&](const MotionSampleValues& v) {
        if (v.points.empty()) return Json::Value(-1);
        Json::Value result(Json::objectValue);
        Json::Value& points = result["data"]["points"] = Json::Value(Json::arrayValue);
        for (const Json::Value& point : v.points) points.append(sampled(point));
        // Echoed from the request, null when absent; it does not affect which points are returned.
        result["data"]["percent"] = param.isObject() ? param["percent"] : Json::Value();
        return result;
    });
}

void installMotionSampleHandlers(SimController& sim) {
    sim.handle("move.add_sample_point",
               [](HandlerContext& context) { return context.sim.extension<MotionSampleSim>().onAdd(context.param); });
    sim.handle("move.get_sample_result", [](HandlerContext& context) {
        return context.sim.extension<MotionSampleSim>().onResult(context.param);
    });
}

}  // namespace tandu::sim
