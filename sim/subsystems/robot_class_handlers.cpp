// Handlers of the keys the robot classes send: joint torques (of the robot's
// state, robot_state.h), soft limits,
// frame calibration, the state list, collision detection, force-sensor
// calibration, singularity avoidance, network tolerance, the RCI client,
// hand-guiding, the I/O panel, Modbus RTU, RS485 and the keypad (path
// recording: path_recording.h). State in robot_class_sim.h.

#include <algorithm>
#include <cmath>

#include "sim/arm/motion_rules.h"
#include "sim/arm/robot_state.h"
#include "sim/subsystems/robot_api_sim.h"
#include "sim/subsystems/robot_class_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {
namespace {

// State is looked up on the controller that received the request, so simulators running side by
// side in one process do not share limits, registers or hand-guiding.
RobotClassState& classOf(HandlerContext& context) { return context.sim.extension<RobotClassState>(); }
int axesOf(HandlerContext& context) { return context.sim.options().identity.jointNum; }

// The result starts as an array, so an empty vector answers [] rather than null.
Json::Value numbers(const std::vector<double>& values) {
    Json::Value out(Json::arrayValue);
    for (double v : values) out.append(v);
    return out;
}

// Answers 0 after `change` applied the request's parameter to the state;
// `change` returns an error code instead when it refuses.
template <class Change>
Handler changing(Change change) {
    // The callable is captured by value because the handler outlives the installer that made it.
    // It runs inside the state's change(), so its checks and its write are one step. It has to
    // return its error code before writing anything, as nothing is rolled back.
    return [change](HandlerContext& context) {
        int result = 0;
        classOf(context).change([&](RobotClassValues& v) { result = change(v, context.param); });
        return Json::Value(result);
    };
}

// A missing member of a request reads as null and fails the array test here, so callers need no
// separate check for presence.
bool numberArray(const Json::Value& value, std::size_t size) {
    if (!value.isArray() || value.size() != size) return false;
    return std::all_of(value.begin(), value.end(), [](const Json::Value& v) { return v.isNumeric(); });
}

// A get answers the switch and both limit arrays, and a command sets them. The whole request is
// checked before the state is touched, so a refused one (-1) changes nothing.
Json::Value softLimit(HandlerContext& context) {
    const std::size_t axes = static_cast<std::size_t>(axesOf(context));
    if (context.request.verb == "g") {
        // One local copy serves all three members, so a change made meanwhile cannot pair a new
        // lower limit with an old upper one.
        const RobotClassValues v = classOf(context).values();
        Json::Value reply(Json::objectValue);
        reply["enable"] = v.softLimitEnabled;
        reply["lower"] = numbers(v.softLower);
        reply["upper"] = numbers(v.softUpper);
        return reply;
    }
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["enable"].isBool()) return Json::Value(-1);
    // Two empty arrays mean "switch only": the stored limits stay as they are. Both must be
    // present and empty. With six axes, lower [] beside six upper values is no "keep" and then
    // fails the size check below.
    const bool keep = p["lower"].isArray() && p["lower"].empty() && p["upper"].isArray() && p["upper"].empty();
    if (!keep && (!numberArray(p["lower"], axes) || !numberArray(p["upper"], axes))) return Json::Value(-1);
    classOf(context).change([&](RobotClassValues& v) {
        v.softLimitEnabled = p["enable"].asBool();
        if (keep) return;
        for (std::size_t i = 0; i < axes; ++i) {
            // The cast is needed because Json::Value takes either an int or an ArrayIndex as an
            // index, and a std::size_t would be ambiguous between them.
            v.softLower[i] = p["lower"][static_cast<Json::ArrayIndex>(i)].asDouble();
            v.softUpper[i] = p["upper"][static_cast<Json::ArrayIndex>(i)].asDouble();
        }
    });
    return Json::Value(0);
}

// Points that all coincide determine no frame. Otherwise the frame is made
// up from the first point, so that tests can tell results apart.
Json::Value calibrateFrame(HandlerContext& context) {
    const Json::Value& p = context.param;
    // Numbers of points accepted for each frame type: "tool" takes 3, 4 or 6, so five points are
    // refused, as is a type that is not in the table.
    static const std::map<std::string, std::set<unsigned>> counts{
        {"base", {6}}, {"tool", {3, 4, 6}}, {"wobj", {3}}, {"rail", {3}}};
    if (!p.isObject() || !p["type"].isString() || !p["points"].isArray() || !p["held"].isBool() ||
        !numberArray(p["aux"], 3)) {
        return Json::Value(-1);
    }
    const auto allowed = counts.find(p["type"].asString());
    if (allowed == counts.end() || allowed->second.count(p["points"].size()) == 0) return Json::Value(-1);
    const std::size_t axes = static_cast<std::size_t>(axesOf(context));
    for (const Json::Value& point : p["points"]) {
        // Each point needs one number per axis of the configured robot: for a seven-axis model, a
        // point of six values refuses the whole request.
        if (!numberArray(point, axes)) return Json::Value(-1);
    }
    Json::Value reply(Json::objectValue);
    reply["data"] = Json::Value(Json::objectValue);
    // The table has no count of zero, so a first point exists once the count has been accepted.
    const Json::Value& first = p["points"][0];
    // Json::Value compares types as well as values, so a coordinate sent as 1 in one point and 1.0
    // in another makes the points differ.
    const bool coincide =
        std::all_of(p["points"].begin(), p["points"].end(), [&](const Json::Value& point) { return point == first; });
    // This is an answer with an error text and an empty "data" object, unlike the bare -1 for a
    // malformed request.
    if (coincide) {
        reply["error"] = "points too close";
        return reply;
    }
    // For a first point starting 0.1, 0.2, 0.3 the answer has trans [0.1, 0.2, 0.3] and rot [0, 0,
    // 0.1]. The "errors" are the same constants for every calibration.
    Json::Value& frame = reply["data"]["frame"];
    frame["trans"] = numbers({first[0].asDouble(), first[1].asDouble(), first[2].asDouble()});
    frame["rot"] = numbers({0.0, 0.0, first[0].asDouble()});
    reply["data"]["errors"] = numbers({0.0001, 0.0002, 0.0004});
    return reply;
}

// "device.io" without names answers every signal, grouped by kind; with
// names the robot API's handler answers.
Handler ioTable(Handler namedSignals) {
    // The wrapped handler is the one registered for the key before this one. Without such a
    // handler, a request with names answers -1.
    return [namedSignals](HandlerContext& context) {
        if (!context.param.isNull()) return namedSignals ? namedSignals(context) : Json::Value(-1);
        Json::Value groups(Json::objectValue);
        // All four groups are created up front, so a kind without signals answers {} instead of
        // being absent.
        for (const char* group : {"DI", "DO", "AI", "AO"}) groups[group] = Json::Value(Json::objectValue);
        // The robot API keeps signals under their read names, "DO.DO0_3".
        const Json::Value signals = context.sim.extension<RobotApiState>().values().signals;
        for (const std::string& name : signals.getMemberNames()) {
            // "DO.DO0_3" has its dot at position 2, so it goes to group "DO" under the name
            // "DO0_3". Names without a dot or of another kind are left out.
            const auto dot = name.find('.');
            if (dot == std::string::npos || !groups.isMember(name.substr(0, dot))) continue;
            groups[name.substr(0, dot)][name.substr(dot + 1)] = signals[name];
        }
        return groups;
    };
}

// The get answers an object with "override", and a command needs the same shape. The stored value
// starts at 1.0.
Json::Value runParam(HandlerContext& context) {
    if (context.request.verb == "g") {
        Json::Value reply(Json::objectValue);
        reply["override"] = classOf(context).values().runOverride;
        return reply;
    }
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["override"].isNumeric()) return Json::Value(-1);
    classOf(context).change([&](RobotClassValues& v) { v.runOverride = p["override"].asDouble(); });
    return Json::Value(0);
}

// Switching on works only from off. Enable, enable, disable, enable answers 0, -1, 0, 0, so new
// settings require switching off first.
Json::Value collisionDetection(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["enable"].isBool()) return Json::Value(-1);
    int result = 0;
    classOf(context).change([&](RobotClassValues& v) {
        if (!p["enable"].asBool()) {
            // The settings of the last successful enable remain stored when detection is switched
            // off.
            v.collisionDetection = false;
            return;
        }
        if (v.collisionDetection) {
            result = -1;  // already on
            return;
        }
        v.collisionDetection = true;
        // The whole request is kept, including members that were not checked, so a test can
        // compare it with what the client sent.
        v.collisionSettings = p;
    });
    return Json::Value(result);
}

// "move.<name>": a get answers "on" or "off", a command switches.
Handler singularity(const std::string& name) {
    return [name](HandlerContext& context) {
        if (context.request.verb == "g") {
            const RobotClassValues v = classOf(context).values();
            const auto found = v.singularity.find(name);
            // The stored value is a bare boolean or an object with "enable", depending on which
            // form the command used. A name that was never set reads as "off".
            const bool on = found != v.singularity.end() &&
                            (found->second.isBool() ? found->second.asBool() : found->second["enable"].asBool());
            return Json::Value(on ? "on" : "off");
        }
        const Json::Value& p = context.param;
        // Only the two shapes the get can read are let into the map. The object form needs
        // "threshold" even when it switches off.
        if (!p.isBool() && !(p.isObject() && p["enable"].isBool() && p["threshold"].isNumeric())) {
            return Json::Value(-1);
        }
        classOf(context).change([&](RobotClassValues& v) { v.singularity[name] = p; });
        return Json::Value(0);
    };
}

// Hand-guiding is taken on the real-time key only during real-time control.
// Outside it, the operation state reads "drag" while hand-guiding is on
// (during real-time control it stays "rci", where the client picks the
// real-time key by).
Handler drag(bool realTimeKey) {
    // The same code serves both keys, and the flag says which one this handler stands for. The
    // operation state belongs to RobotState and the hand-guiding flag to RobotClassState, so they
    // are changed in two separate steps.
    return [realTimeKey](HandlerContext& context) {
        const Json::Value& p = context.param;
        if (!p.isObject() || !p["enable"].isBool() || !p["type"].isUInt() || !p["space"].isUInt() ||
            !p["quick"].isBool()) {
            return Json::Value(-1);
        }
        const bool enable = p["enable"].asBool();
        bool taken = false;
        context.sim.extension<RobotState>().change([&](RobotStateValues& v) {
            const bool rt = v.state == "rci";
            // Testing and switching the state within one change() leaves no gap in which real-time
            // control could start or end. For example, "sys.drag" in state "rci" leaves `taken`
            // false and answers -1.
            if (rt != realTimeKey) return;
            taken = true;
            if (!rt && enable) v.state = "drag";
            // Switching off returns to "idle" only from "drag". Any other state was not set by
            // hand-guiding and is kept.
            if (!rt && !enable && v.state == "drag") v.state = "idle";
        });
        if (!taken) return Json::Value(-1);
        classOf(context).change([&](RobotClassValues& v) { v.dragging = enable; });
        // Called after both changes have returned, when the new operation state and the flag are
        // already in place.
        stopDisallowedMotion(context.sim);
        return Json::Value(0);
    };
}

Json::Value railDrag(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["enable"].isBool()) return Json::Value(-1);
    classOf(context).change([&](RobotClassValues& v) { v.railDragging = p["enable"].asBool(); });
    return Json::Value(0);
}

// A bus transaction answers {"data": {member: values}}.
Json::Value busReply(const char* member, const Json::Value& values) {
    // Assigning through the null value creates both nested objects, so they need no setup.
    Json::Value reply(Json::objectValue);
    reply["data"][member] = values;
    return reply;
}

// Function codes 6 and 16, Modbus's register writes, store the words first; any other code only
// reads. Both ways answer the words now stored. Code 16 at address 40 with num 2 and data [7, 8]
// stores 7 at 40 and 8 at 41 and answers [7, 8]. A num of zero or less answers an empty array.
Json::Value modbusRegisters(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["fun_cmd"].isInt() || !p["reg_addr"].isInt() || !p["num"].isInt()) return Json::Value(-1);
    const int function = p["fun_cmd"].asInt();
    const int address = p["reg_addr"].asInt();
    const int count = p["num"].asInt();
    Json::Value words(Json::arrayValue);
    classOf(context).change([&](RobotClassValues& v) {
        for (int i = 0; i < count; ++i) {
            if (function == 6 || function == 16) {
                // Only the low 16 bits are kept, so 65537 is stored as 1. An entry missing from
                // "data_array" is null and stores 0.
                v.registers[address + i] = static_cast<std::uint16_t>(p["data_array"][i].asUInt());
            }
            // Indexing the map creates a missing entry, so a register that was never written reads
            // as 0 and appears in the state afterwards.
            words.append(v.registers[address + i]);
        }
    });
    return busReply("data_array", words);
}

// Works as the register handler does, with codes 5 and 15 as the writes. Values go through asBool,
// so data [1, 0] stores true and false. The answer comes under "rev_data", not "data_array".
Json::Value modbusCoils(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["fun_cmd"].isInt() || !p["coil_addr"].isInt() || !p["num"].isInt()) return Json::Value(-1);
    const int function = p["fun_cmd"].asInt();
    const int address = p["coil_addr"].asInt();
    const int count = p["num"].asInt();
    Json::Value coils(Json::arrayValue);
    classOf(context).change([&](RobotClassValues& v) {
        for (int i = 0; i < count; ++i) {
            if (function == 5 || function == 15) v.coils[address + i] = p["data_array"][i].asBool();
            coils.append(v.coils[address + i]);
        }
    });
    return busReply("rev_data", coils);
}

// The device on the line answers each byte incremented by one.
Json::Value rs485(HandlerContext& context) {
    // "rev_len" alone sets the length of the answer. Sending [1, 255] with rev_len 3 answers [2,
    // 0, 0]: 255 wraps to 0, and the third byte has nothing sent to answer.
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["send_len"].isInt() || !p["rev_len"].isInt()) return Json::Value(-1);
    Json::Value received(Json::arrayValue);
    for (int i = 0; i < p["rev_len"].asInt(); ++i) {
        const Json::Value& sent = p["send_data"][i];
        received.append(sent.isUInt() ? (sent.asUInt() + 1) & 0xFF : 0);
    }
    return busReply("rev_data", received);
}

}  // namespace

std::optional<RobotIdentity> robotModelIdentity(const std::string& robotClass) {
    struct Model {
        const char* robotClass;
        const char* type;
        int joints;
        const char* workType;
    };
    static const Model models[] = {
        {"VelmoRobot", "VelmoKV7", 6, "cobot"},       {"VelmoKv5Robot", "ZUB17_5", 5, "cobot"},
        {"VelmoHnProRobot", "VelmoPro7", 7, "cobot"}, {"StandardRobot", "SR6", 6, "industrial"},
        {"QDX3Robot", "QDX3", 3, "industrial"},       {"QDX4Robot", "QDX4", 4, "industrial"},
    };
    for (const Model& model : models) {
        if (robotClass != model.robotClass) continue;
        // Fields not assigned below keep the defaults of RobotIdentity.
        RobotIdentity identity;
        identity.type = model.type;
        // The joint count also sizes the soft limits and the points of a calibration: with
        // "VelmoKv5Robot" both expect five numbers.
        identity.jointNum = model.joints;
        identity.workType = model.workType;
        return identity;
    }
    return std::nullopt;
}

// Both vectors get one entry per axis here, and the soft-limit handler relies on that when it
// writes by index. A negative joint count becomes zero, because the cast would otherwise turn it
// into a huge size.
RobotClassState::RobotClassState(SimController& sim) {
    const auto axes = static_cast<std::size_t>(std::max(sim.options().identity.jointNum, 0));
    values_.softLower.assign(axes, -3.0);
    values_.softUpper.assign(axes, 3.0);
}

// Has to run after the robot API's installer, whose "device.io" handler is wrapped here.
void installRobotClassHandlers(SimController& sim) {
    sim.handle("sys.rt.jnt_trq", [](HandlerContext& context) {
        return numbers(
            context.sim.extension<RobotState>().read([](const RobotStateValues& v) { return v.jointTorque; }));
    });
    sim.handle("safety.soft_limit", softLimit);
    sim.handle("utils.calibrate_frame", calibrateFrame);
    // handlerOf() is evaluated before handle() registers the replacement, so it yields the earlier
    // handler and not the new one.
    sim.handle("device.io", ioTable(sim.handlerOf("device.io")));
    sim.handle("project.run_param", runParam);
    sim.handle("safety.collision_detection", collisionDetection);
    sim.handle("utils.calibrate_force_sensor", [](HandlerContext& context) {
        const Json::Value& p = context.param;
        if (p.isNull()) return Json::Value(0);
        // A request without a parameter is accepted. Otherwise "index" counts joints from zero, so
        // a six-axis robot takes 0 to 5.
        const bool valid =
            p.isObject() && p["index"].isInt() && p["index"].asInt() >= 0 && p["index"].asInt() < axesOf(context);
        return Json::Value(valid ? 0 : -1);
    });
    // Each name gets a handler and a map entry of its own, so switching one leaves the other two
    // alone.
    for (const char* name : {"avoid_singularity", "avoid_sing_wrist", "avoid_sing_joint_way"}) {
        sim.handle(std::string("move.") + name, singularity(name));
    }
    sim.handle("eci.loss_rate", changing([](RobotClassValues& v, const Json::Value& p) {
                   // Whole numbers from 0 to 100 are taken, both ends included. Negative and
                   // fractional values fail isUInt.
                   if (!p.isUInt() || p.asUInt() > 100) return -1;
                   v.lossRate = p.asUInt();
                   return 0;
               }));
    sim.handle("eci.rci.cfg", changing([](RobotClassValues& v, const Json::Value& p) {
                   if (!p.isObject() || !p["protocol_version"].isString()) return -1;
                   v.rciConfig = p;
                   return 0;
               }));
    sim.handle("sys.drag", drag(false));
    // The real-time variant is accepted only in state "rci" and leaves that state unchanged.
    sim.handle("eci.drag", drag(true));
    sim.handle("sys.rail_drag", railDrag);
    sim.handle("device.io.tabro", changing([](RobotClassValues& v, const Json::Value& p) {
                   if (!p.isObject() || !p["vout"].isString()) return -1;
                   v.tabro = p;
                   return 0;
               }));
    sim.handle("modbusRTU.register.rw", modbusRegisters);
    sim.handle("modbusRTU.coil.rw", modbusCoils);
    sim.handle("modbusRTU.data.rw", rs485);
    sim.handle("device.io.keypad", [](HandlerContext& context) {
        Json::Value keys(Json::arrayValue);
        // Answers one boolean per key in key order, seven unless a test resized the vector. Tests
        // press keys by changing the state.
        for (bool pressed : classOf(context).values().keypad) keys.append(pressed);
        return keys;
    });
}

}  // namespace tandu::sim
