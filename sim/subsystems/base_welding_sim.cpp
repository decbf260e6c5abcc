// Handlers of the weaving, laser-tracking and weld-offset keys; state in
// base_welding_sim.h.

#include "sim/subsystems/base_welding_sim.h"

#include <array>

#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

// Answers to a request the controller cannot read.
constexpr int kMalformedWelding = -1;

// Runs `change` on the state under its lock and returns its answer.
template <class Change>
Json::Value changedWelding(HandlerContext& context, Change change) {
    // The answer leaves the locked section through this local. It is a handler's own verdict, 0 or
    // kMalformedWelding, and notifyChanged runs after the change in both cases.
    Json::Value answer;
    context.sim.extension<BaseWeldingState>().change([&](BaseWeldingValues& v) { answer = change(v); });
    context.sim.notifyChanged();
    return answer;
}

// The array and size tests must come first, because jsoncpp does not allow an integer index into
// an object or a string. A null or text element fails isNumeric, so [1, 2, null] is refused.
bool isTriple(const Json::Value& value) {
    return value.isArray() && value.size() == 3 && value[0].isNumeric() && value[1].isNumeric() && value[2].isNumeric();
}

// A missing "trans" or "rot" reads as null and fails isTriple. Further members are ignored.
bool isFrame(const Json::Value& value) {
    return value.isObject() && isTriple(value["trans"]) && isTriple(value["rot"]);
}

// A stop needs nothing but its cmd and leaves weaveStart in place, so the last start's parameters
// can still be read. A refused request changes neither field.
Json::Value weaving(HandlerContext& context) {
    const Json::Value& param = context.param;
    const std::string cmd = param.isObject() && param["cmd"].isString() ? param["cmd"].asString() : "";
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        if (cmd == "stop") {
            v.weaving = false;
            return 0;
        }
        // The cmd test guards the lookup after it: a body that is no object left cmd empty, so
        // param["params"] is not evaluated on it.
        if (cmd != "start" || !param["params"].isObject()) return kMalformedWelding;
        v.weaving = true;
        v.weaveStart = param["params"];
        return 0;
    });
}

// Merging is one level deep: {"a": 1} followed by {"b": 2} keeps both, while a later {"a": {...}}
// replaces the whole value of "a". An empty object changes nothing and still answers 0.
Json::Value weavingParams(HandlerContext& context) {
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        if (!context.param.isObject()) return kMalformedWelding;
        for (const auto& name : context.param.getMemberNames()) v.weaveParams[name] = context.param[name];
        return 0;
    });
}

// Each accepted triple becomes one entry of trackOffsets, so its size equals the number of
// increments taken; nothing is summed up here.
Json::Value incrementOffset(HandlerContext& context) {
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        if (!isTriple(context.param)) return kMalformedWelding;
        v.trackOffsets.append(context.param);
        return 0;
    });
}

// Entries are applied in order under one lock. When one is refused, those before it stay applied.
// An empty "signals" array answers 0 whatever the cmd is.
Json::Value bindIo(HandlerContext& context) {
    const Json::Value& param = context.param;
    if (!param.isObject() || !param["signals"].isArray()) return kMalformedWelding;
    const std::string cmd = param["cmd"].isString() ? param["cmd"].asString() : "";
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        for (const auto& signal : param["signals"]) {
            // Only a null entry clears the whole map. An object without a text name is passed
            // over, and unbinding a name that is not bound changes nothing.
            if (cmd == "unbind") {
                // A nameless entry unbinds every output.
                if (signal.isNull())
                    v.boundOutputs = Json::Value(Json::objectValue);
                else if (signal["name"].isString())
                    v.boundOutputs.removeMember(signal["name"].asString());
                // Keeps an unbind entry away from the check below, which refuses every cmd other
                // than "bind".
                continue;
            }
            if (cmd != "bind" || !signal.isObject() || !signal["name"].isString()) return kMalformedWelding;
            // operator[] creates the entry on first use, so binding the same name again overwrites
            // its action and value instead of adding a second one. A member the request lacks is
            // stored as null.
            Json::Value& bound = v.boundOutputs[signal["name"].asString()];
            bound["action"] = signal["action"];
            bound["value"] = signal["value"];
        }
        return 0;
    });
}

// Both sub-objects must be present before the state is touched. The body is then stored whole and
// replaces the previous one without merging.
Json::Value laserTrackParams(HandlerContext& context) {
    const Json::Value& param = context.param;
    if (!param.isObject() || !param["param"].isObject() || !param["dir_info"].isObject()) return kMalformedWelding;
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        v.laserTrackParams = param;
        return 0;
    });
}

// Builds the handler for either switch. `on` is captured by value because the handler runs long
// after this call has returned. The request body is not looked at, and switching to the current
// state again is accepted.
Handler tracking(bool on) {
    return [on](HandlerContext& context) {
        return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
            v.tracking = on;
            return 0;
        });
    };
}

// Checked before the lock is taken, so a bad frame leaves the previous one in place and sends no
// change notification. Only the frame is kept, not the body around it.
Json::Value sensorFrame(HandlerContext& context) {
    if (!context.param.isObject() || !isFrame(context.param["sensor_frame"])) return kMalformedWelding;
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        v.sensorFrame = context.param["sensor_frame"];
        return 0;
    });
}

// Any object is accepted and kept as received; its members are not checked.
Json::Value laserTrack(HandlerContext& context) {
    return changedWelding(context, [&](BaseWeldingValues& v) -> Json::Value {
        if (!context.param.isObject()) return kMalformedWelding;
        v.laserOffsets.append(context.param);
        return 0;
    });
}

// The frame moved by the offset's translation and turned by its angles,
// element by element.
Json::Value moved(const Json::Value& frame, const Json::Value& offset) {
    // Both arguments must have three numbers in "trans" and "rot", as asDouble throws on text; the
    // callers check this first. The angles are simply added, not composed as rotations: trans [1,
    // 2, 3] with offset [0.5, 0, -1] gives [1.5, 2, 2].
    Json::Value out(Json::objectValue);
    for (const char* part : {"trans", "rot"}) {
        Json::Value& values = out[part] = Json::Value(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < 3; ++i) values.append(frame[part][i].asDouble() + offset[part][i].asDouble());
    }
    return out;
}

// {"data": {name: point moved by its offset}} for start, target and aux.
Json::Value calcOffset(HandlerContext& context) {
    // Works on the request alone, so it needs neither the state nor its lock.
    const Json::Value& param = context.param;
    if (!param.isObject()) return kMalformedWelding;
    Json::Value data(Json::objectValue);
    for (const char* name : {"start", "target", "aux"}) {
        // Absent names are skipped here so that "aux" can be left out; the check after the loop
        // refuses a request without "start" or "target". An "aux" that is present but malformed
        // still refuses the whole request.
        if (!param.isMember(name)) continue;
        const Json::Value& entry = param[name];
        if (!entry.isObject() || !isFrame(entry["point"]) || !isFrame(entry["offset"])) return kMalformedWelding;
        data[name] = moved(entry["point"], entry["offset"]);
    }
    if (!data.isMember("start") || !data.isMember("target")) return kMalformedWelding;
    Json::Value answer;
    answer["data"] = data;
    return answer;
}

// {"data": {"start": [o1, o2, 0], "target": [o2, o1, 0]}}, o1 and o2 the
// two taught offsets: a stand-in the tests can recognise.
Json::Value transformOffset(HandlerContext& context) {
    const Json::Value& param = context.param;
    if (!param.isObject() || !param["teach_point"].isArray() || param["teach_point"].size() != 2)
        return kMalformedWelding;
    // An entry without "offset" yields null, which asDouble reads as 0.0.
    const double first = param["teach_point"][0]["offset"].asDouble();
    const double second = param["teach_point"][1]["offset"].asDouble();
    Json::Value answer;
    // Both pairs must have the same type, or the braced list could not be deduced for the loop.
    // Offsets 2 and 5 give start [2, 5, 0] and target [5, 2, 0].
    for (const auto& [name, values] : {std::pair("start", std::array<double, 3>{first, second, 0.0}),
                                       std::pair("target", std::array<double, 3>{second, first, 0.0})}) {
        for (double value : values) answer["data"][name].append(value);
    }
    return answer;
}

// One path per offset: every path point moved by the offset's translation.
Json::Value calcOffsetMulti(HandlerContext& context) {
    // Two offsets and a path of three points answer two paths of three points, in the order of the
    // offsets.
    const Json::Value& param = context.param;
    if (!param.isObject() || !param["path"].isArray() || !param["offsets"].isArray()) return kMalformedWelding;
    Json::Value paths(Json::arrayValue);
    for (const auto& offset : param["offsets"]) {
        // moved() wants a full frame, so the translation is paired with zero angles and each point
        // keeps its own rotation.
        Json::Value shift(Json::objectValue);
        shift["trans"] = offset["trans"];
        shift["rot"] = Json::Value(Json::arrayValue);
        for (int i = 0; i < 3; ++i) shift["rot"].append(0.0);
        Json::Value path(Json::arrayValue);
        for (const auto& point : param["path"]) {
            if (!isFrame(point) || !isTriple(offset["trans"])) {
                Json::Value refusal;
                refusal["error"] = kMalformedWelding;
                refusal["data"]["msg"] = "bad point";
                // The count of points already moved for this offset is the index of the failing
                // one: a bad third point reports 2. A bad offset translation fails at the first
                // point and reports 0.
                refusal["data"]["index"] = static_cast<int>(path.size());
                return refusal;
            }
            path.append(moved(point, shift));
        }
        paths.append(path);
    }
    Json::Value answer;
    answer["data"]["offset_points"] = paths;
    return answer;
}

}  // namespace

// tracking() is called here, once per switch, and returns the handler; the other names are the
// handlers themselves.
void installBaseWeldingHandlers(SimController& sim) {
    sim.handle("move.weaving", weaving);
    sim.handle("move.weaving_params", weavingParams);
    sim.handle("move.weaving.incr_offset", incrementOffset);
    sim.handle("eci.weave.bind_io", bindIo);
    sim.handle("utils.set_laser_track_params", laserTrackParams);
    sim.handle("utils.start_tracking", tracking(true));
    sim.handle("utils.stop_tracking", tracking(false));
    sim.handle("utils.set_sensor_frame", sensorFrame);
    sim.handle("utils.laser_track", laserTrack);
    sim.handle("utils.calc.offset", calcOffset);
    sim.handle("utils.transform_offset", transformOffset);
    sim.handle("utils.calc.offset.multi", calcOffsetMulti);
}

}  // namespace tandu::sim
