// Handlers of the force-control keys; state in force_control_sim.h.

#include "sim/subsystems/force_control_sim.h"

#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

// Answers to a request the controller cannot read.
constexpr int kMalformedForce = -1;

ForceControlState& forceStateOf(HandlerContext& context) { return context.sim.extension<ForceControlState>(); }

// With a count of 0 the answer is an empty array, not null.
Json::Value numbers(const double* values, std::size_t count) {
    Json::Value out(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) out.append(values[i]);
    return out;
}

// Runs `change` on the state unless `operation` is scripted to be refused;
// answers the refusal's code, or what `change` returns.
template <class Change>
Json::Value unlessRefused(HandlerContext& context, const std::string& operation, Change change) {
    // A scripted refusal replaces the change entirely: with refusals["init"] = -7 the request
    // answers -7 and the state stays as it was. Waiting observers are notified either way.
    Json::Value answer;
    forceStateOf(context).change([&](ForceControlValues& v) {
        const auto refusal = v.refusals.find(operation);
        answer = refusal != v.refusals.end() ? Json::Value(refusal->second) : change(v);
    });
    context.sim.notifyChanged();
    return answer;
}

// A lifecycle key: its body is not {"cmd": ...}.
template <class Change>
Handler lifecycle(const char* operation, Change change) {
    // Both values are captured by copy since the handler outlives this call. `operation` stays a
    // bare pointer, so it must be a string literal or live as long as the handler.
    return [operation, change](HandlerContext& context) {
        return unlessRefused(context, operation, [&](ForceControlValues& v) { return change(v, context.param); });
    };
}

// A key whose body is {"cmd": name, "param": {...}}; `change` answers for
// the commands it knows and -1 for others.
template <class Change>
Handler commands(Change change) {
    return [change](HandlerContext& context) {
        const Json::Value& body = context.param;
        // An unreadable body is answered before the refusals are consulted, and without a
        // notification.
        if (!body.isObject() || !body["cmd"].isString()) return Json::Value(kMalformedForce);
        const std::string cmd = body["cmd"].asString();
        // The command name is the key into the refusals, which the lifecycle keys share. An entry
        // for "stop" therefore refuses both "eci.fc.stop" and the overlay's stop command.
        return unlessRefused(context, cmd, [&](ForceControlValues& v) { return change(v, cmd, body["param"]); });
    };
}

// The frame name must match one of the list exactly. A repeated init clears `started`, so a new
// start has to follow; a malformed one leaves the earlier frame and flags untouched.
Json::Value init(ForceControlValues& v, const Json::Value& body) {
    static const std::vector<std::string> frames{"world", "base", "flange", "tool", "wobj", "path"};
    if (!body.isObject() || !body["frame"].isString()) return Json::Value(kMalformedForce);
    const std::string frame = body["frame"].asString();
    if (std::find(frames.begin(), frames.end(), frame) == frames.end()) return Json::Value(kMalformedForce);
    v.initialised = true;
    v.started = false;
    v.frame = frame;
    return Json::Value(0);
}

// Ends monitoring and the overlay along with the control itself, but keeps the frame, limits and
// settings for later reading. It is accepted in any state.
Json::Value stop(ForceControlValues& v, const Json::Value&) {
    v.started = false;
    v.initialised = false;
    v.monitoring = false;
    v.overlay = "stopped";
    return Json::Value(0);
}

// The next state depends on the command alone, not on the current one: a pause while stopped gives
// "paused". An unknown command answers -1 and leaves the overlay as it is.
Json::Value overlay(ForceControlValues& v, const std::string& cmd, const Json::Value&) {
    static const std::map<std::string, std::string> next{
        {"start", "running"}, {"restart", "running"}, {"pause", "paused"}, {"stop", "stopped"}};
    const auto found = next.find(cmd);
    if (found == next.end()) return Json::Value(kMalformedForce);
    v.overlay = found->second;
    return Json::Value(0);
}

// Only "monitor" switches monitoring. Every other command name is taken as a limit and stored
// under that name, replacing its earlier value, so no name is refused here.
Json::Value monitor(ForceControlValues& v, const std::string& cmd, const Json::Value& param) {
    if (!param.isObject()) return Json::Value(kMalformedForce);
    if (cmd == "monitor") {
        if (!param["enable"].isBool()) return Json::Value(kMalformedForce);
        v.monitoring = param["enable"].asBool();
    } else {
        v.limits[cmd] = param;
    }
    return Json::Value(0);
}

// Keeps the latest parameters per command name, and accepts any name as long as its param is an
// object.
Json::Value set(ForceControlValues& v, const std::string& cmd, const Json::Value& param) {
    if (!param.isObject()) return Json::Value(kMalformedForce);
    v.settings[cmd] = param;
    return Json::Value(0);
}

// The wait answers once the conditions are met, which may be never.
Json::Value wait(HandlerContext& context) {
    const Json::Value& body = context.param;
    if (!body.isObject() || body["cmd"] != "wait") return Json::Value(kMalformedForce);
    // A scripted refusal skips this whole step: the wait is not counted, and the reply is neither
    // withheld nor delayed.
    return unlessRefused(context, "wait", [&](ForceControlValues& v) {
        ++v.waits;
        // conditionMetAfter decides between the two outcomes: empty means the conditions are never
        // met, a value becomes the reply's delay. The wait is counted in both cases, so a test can
        // see that it arrived.
        if (!v.conditionMetAfter) {
            context.withholdReply = true;
        } else {
            context.replyDelay = *v.conditionMetAfter;
        }
        return Json::Value(v.conditionResult);
    });
}

Handler endTorque(const std::string& reference) {
    return [reference](HandlerContext& context) {
        // Reads from a copy of the state, so the iterator below stays valid without holding the
        // lock. Nothing is changed, hence no notification.
        const ForceControlValues v = forceStateOf(context).values();
        const auto found = v.endTorque.find(reference);
        // Reached when a test has removed the reading for this reference.
        if (found == v.endTorque.end()) return Json::Value(kMalformedForce);
        const EndTorqueReading& reading = found->second;
        Json::Value answer(Json::objectValue);
        answer["joint"] = numbers(reading.joint.data(), reading.joint.size());
        answer["external"] = numbers(reading.external.data(), reading.external.size());
        answer["cart"]["force"] = numbers(reading.force.data(), reading.force.size());
        answer["cart"]["torque"] = numbers(reading.torque.data(), reading.torque.size());
        return answer;
    };
}

}  // namespace

ForceControlState::ForceControlState(SimController& sim) {
    // Clamped before the cast, as a negative joint count would turn into a huge unsigned one. With
    // 0 axes the joint lists are empty, while force and torque are still filled.
    const auto axes = static_cast<std::size_t>(std::max(sim.options().identity.jointNum, 0));
    const char* references[] = {"ref_world", "ref_flange", "ref_tcp"};
    for (std::size_t r = 0; r < std::size(references); ++r) {
        // ForceControlValues that tell the references and the axes apart.
        const double scale = static_cast<double>(r + 1);
        EndTorqueReading reading;
        for (std::size_t i = 0; i < axes; ++i) {
            // For "ref_flange" the scale is 2, so its third axis (i = 2) reads joint 2 * (1.0 +
            // 1.0) = 4.0 and external 2 * (0.1 + 0.1) = 0.4.
            reading.joint.push_back(scale * (1.0 + 0.5 * static_cast<double>(i)));
            reading.external.push_back(scale * (0.1 + 0.05 * static_cast<double>(i)));
        }
        // The mixed signs and sizes reveal swapped components: "ref_tcp", with scale 3, has force
        // [4.5, -7.5, 10.5] and torque [0.75, -1.5, 2.25].
        reading.force = {scale * 1.5, scale * -2.5, scale * 3.5};
        reading.torque = {scale * 0.25, scale * -0.5, scale * 0.75};
        values_.endTorque[references[r]] = reading;
    }
}

void installForceControlHandlers(SimController& sim) {
    // Counts requests directly instead of going through unlessRefused, so an entry in the refusals
    // has no effect on this key.
    sim.handle("eci.fc.set_callback", [](HandlerContext& context) {
        forceStateOf(context).change([](ForceControlValues& v) { ++v.callbackRequests; });
        context.sim.notifyChanged();
        return Json::Value(0);
    });
    sim.handle("eci.fc.init", lifecycle("init", init));
    sim.handle("eci.fc.start", lifecycle("start", [](ForceControlValues& v, const Json::Value&) {
                   v.started = true;
                   return Json::Value(0);
               }));
    sim.handle("eci.fc.stop", lifecycle("stop", stop));
    sim.handle("eci.fc.set", commands(set));
    sim.handle("eci.fc.overlay", commands(overlay));
    sim.handle("eci.fc.monitor", commands(monitor));
    sim.handle("eci.fc.cond", wait);
    // These names must match the keys the constructor fills in endTorque; a name without a reading
    // would answer -1.
    for (const char* reference : {"ref_world", "ref_flange", "ref_tcp"}) {
        sim.handle(std::string("eci.fc.end_torque.") + reference, endTorque(reference));
    }
}

}  // namespace tandu::sim
