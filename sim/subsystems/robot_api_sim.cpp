// Handlers of the robot-wide settings; state in robot_api_sim.h. Default
// answers are the controller's usual shapes; errors are scripted per key.

#include "sim/subsystems/robot_api_sim.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/arm/joint_limits.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {
namespace {

// Answers the keys for signals, registers, the rail, tools and work objects, path checks,
// projects, the scheduler, the publisher and user logs. Nearly all of them work on one
// RobotApiValues: the constructor fills in its defaults, handlers read it through values() and
// write it inside change(), so what one key stores another can answer. Keys with plain get or set
// behaviour are built by the small factories reading, stored and flag; the others have a function
// of their own. pathCheck also draws on the arm's kinematics, joint limits and current joints, and
// changes no state.
RobotApiState& apiOf(HandlerContext& context) { return context.sim.extension<RobotApiState>(); }

Json::Value triple(double a, double b, double c) {
    Json::Value out(Json::arrayValue);
    out.append(a);
    out.append(b);
    out.append(c);
    return out;
}

Json::Value transRot(double x, double y, double z, double rx, double ry, double rz) {
    Json::Value out(Json::objectValue);
    out["trans"] = triple(x, y, z);
    out["rot"] = triple(rx, ry, rz);
    return out;
}

// A handler that reads one value of the state.
template <class Read>
Handler reading(Read read) {
    return [read](HandlerContext& context) { return read(apiOf(context).values()); };
}

// A handler that answers gets with one value of the state and stores what a
// set or command sends.
Handler stored(Json::Value RobotApiValues::*field) {
    // The member pointer picks the value, so one body serves the tool set, the base frame and the
    // acceleration.
    return [field](HandlerContext& context) {
        if (context.request.verb == "g") return apiOf(context).values().*field;
        const Json::Value sent = context.param;
        // Replaces the whole value without checking its shape: members left out of the request are
        // gone afterwards, unlike in railParam, which merges.
        apiOf(context).change([&](RobotApiValues& v) { v.*field = sent; });
        return Json::Value(0);
    };
}

// A handler of a scheduler flag: a get answers it, a command sets it from
// the member `member`.
Handler flag(bool RobotApiValues::*field, const char* member) {
    return [field, member](HandlerContext& context) {
        if (context.request.verb == "g") return Json::Value(apiOf(context).values().*field);
        // Only a JSON boolean is taken; a number such as 1 is refused with -1 and the flag keeps
        // its value.
        if (!context.param.isObject() || !context.param[member].isBool()) return Json::Value(-1);
        const bool on = context.param[member].asBool();
        apiOf(context).change([&](RobotApiValues& v) { v.*field = on; });
        return Json::Value(0);
    };
}

Json::Value ioRead(HandlerContext& context) {
    if (!context.param.isObject()) return Json::Value(-1);
    const RobotApiValues v = apiOf(context).values();
    Json::Value reply(Json::objectValue);
    for (const std::string& name : context.param.getMemberNames()) {
        // One unknown name refuses the whole read, so a reply is never partial. Only the names in
        // the request count; the values sent with them are ignored.
        if (!v.signals.isMember(name)) return Json::Value(-1);
        reply[name] = v.signals[name];
    }
    return reply;
}

// A write of "<kind><board>_<port>" lands under its read name.
Handler ioWrite(const char* kind, bool needsSimulation) {
    return [kind, needsSimulation](HandlerContext& context) {
        if (!context.param.isObject() || !context.param["name"].isString()) return Json::Value(-1);
        // Inputs can be written only while the robot state has I/O simulation on; the output keys
        // are installed without this condition.
        if (needsSimulation && !context.sim.extension<RobotState>().values().ioSimulation) return Json::Value(-1);
        // Kind "DO" and name "1_2" give "DO.1_2", the key under which ioRead looks the signal up.
        const std::string name = std::string(kind) + "." + context.param["name"].asString();
        const Json::Value value = context.param["value"];
        apiOf(context).change([&](RobotApiValues& v) { v.signals[name] = value; });
        return Json::Value(0);
    };
}

Json::Value registerRead(HandlerContext& context) {
    if (!context.param.isObject() || context.param.size() != 1) return Json::Value(-1);
    const std::string key = context.param.getMemberNames().front();
    const RobotApiValues v = apiOf(context).values();
    // A key with ".#" asks for one element, counted from 0: "speeds.#2" reads index 2 of the array
    // "speeds". Without the mark the whole register is answered.
    const auto mark = key.find(".#");
    Json::Value value;
    if (mark == std::string::npos) {
        value = v.registers[key];
    } else {
        const Json::Value& array = v.registers[key.substr(0, mark)];
        const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(std::stoul(key.substr(mark + 2)));
        if (array.isArray() && index < array.size()) value = array[index];
    }
    // An unknown register, a register that is no array and an index past the end all leave the
    // value null and end here.
    if (value.isNull()) return Json::Value(-1);
    Json::Value reply(Json::objectValue);
    // The reply uses the key as it was asked, including any ".#" part.
    reply[key] = value;
    return reply;
}

Json::Value registerWrite(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject() || !p["name"].isString() || !p.isMember("value")) return Json::Value(-1);
    const std::string name = p["name"].asString();
    int code = 0;
    apiOf(context).change([&](RobotApiValues& v) {
        // The type "array" creates or replaces the whole register. Any other type writes a single
        // element of an array that has to exist already.
        if (p["type"].asString() == "array") {
            v.registers[name] = p["value"];
            return;
        }
        Json::Value& array = v.registers[name];
        const Json::ArrayIndex bias = p["bias"].asUInt();
        // A write never grows the array: with 3 elements, bias 0 to 2 is accepted and 3 gives -1.
        // A missing bias reads as 0 and so writes the first element.
        if (!array.isArray() || bias >= array.size()) {
            code = -1;
            return;
        }
        array[bias] = p["value"];
    });
    return Json::Value(code);
}

Json::Value railParam(HandlerContext& context) {
    if (context.request.verb == "g") return apiOf(context).values().rail;
    if (!context.param.isObject()) return Json::Value(-1);
    const Json::Value sent = context.param;
    apiOf(context).change([&](RobotApiValues& v) {
        // Merges member by member: sending only "max_speed" leaves the other settings as they
        // were. The merge is one level deep, so a "base_frame" sent here replaces the old one
        // whole.
        for (const std::string& key : sent.getMemberNames()) v.rail[key] = sent[key];
    });
    return Json::Value(0);
}

Json::Value railFrame(HandlerContext& context) {
    Json::Value reply(Json::objectValue);
    const Json::Value& p = context.param;
    const bool valid = p.isObject() && p["trans"].isArray() && p["rot"].isArray();
    if (valid) {
        const Json::Value sent = p;
        // Stored among the rail settings, so a get of "rail_param" shows the new frame.
        apiOf(context).change([&](RobotApiValues& v) { v.rail["base_frame"] = sent; });
    }
    // The outcome is a boolean under "data", not a code; a refused frame leaves the stored one in
    // place.
    reply["data"] = valid;
    return reply;
}

// Composes a tool set from a known tool and work object.
Json::Value toolsetQuery(HandlerContext& context) {
    const Json::Value& p = context.param;
    const RobotApiValues v = apiOf(context).values();
    const std::string tool = p["tool"].asString();
    const std::string wobj = p["wobj"].asString();
    // "wobj0" is built in and needs no entry in wobjs; its reference frame below is the zero
    // transform. "tool0", by contrast, is an ordinary entry that the constructor adds.
    const bool knownWobj = wobj == "wobj0" || v.wobjs.isMember(wobj);
    Json::Value reply(Json::objectValue);
    if (!v.tools.isMember(tool) || !knownWobj) {
        reply["error"] = -1;
        reply["data"] = Json::Value(Json::objectValue);
        return reply;
    }
    const Json::Value& t = v.tools[tool];
    Json::Value& data = reply["data"];
    data["load"] = t["load"];
    data["end"] = t["coord"];
    data["ref"] = wobj == "wobj0" ? transRot(0, 0, 0, 0, 0, 0) : v.wobjs[wobj]["coord"];
    return reply;
}

// The start joints ("near") are the answer: every target is reachable.
// The codes of a path the arm cannot run: a point out of its reach, or
// reached only past a joint's range.
constexpr int kPathOutOfReach = -32;
constexpr int kPathOverLimit = -34;

// A path check planned as the arm would run it, by its inverse kinematics
// inside the joints' ranges (ArmKinematics::reach, the tool set in use
// applied to poses that give none): the start pose from the joints "near"
// (where the arm stands when it gives none), each point after it from the
// joints of the one before; a line's, an arc's (its auxiliary point, then
// its target) or a chain's (its targets in order). Answers the joints at the
// last point, or the code of the first point the arm cannot reach, with its
// index in "path" for a chain. Only the points are judged, not the way
// between them, nor a full circle's turn.
Json::Value pathCheck(HandlerContext& context) {
    const Json::Value& p = context.param;
    if (!p.isObject()) return Json::Value(kPathOutOfReach);
    auto& kinematics = context.sim.extension<ArmKinematics>();
    const JointRanges ranges = context.sim.extension<JointLimits>().current();
    const Json::Value toolset = apiOf(context).values().toolset;
    KDL::JntArray joints(kinematics.joints());
    const std::vector<double> standing = context.sim.extension<RobotState>().values().jointPos;
    // The standing joints are the starting guess, and they stay in force for each axis that "near"
    // does not give. Both sizes bound the loop because the two sources may differ in axis count.
    for (unsigned i = 0; i < joints.rows() && i < standing.size(); ++i) joints(i) = standing[i];
    // Not "near": Windows' headers define it away.
    const Json::Value& guide = p["point0"]["near"];
    // A "near" with fewer entries than the arm has axes is ignored as a whole; in one that is long
    // enough, a non-numeric entry leaves that axis at its standing value.
    if (guide.isArray() && guide.size() >= joints.rows()) {
        for (Json::ArrayIndex i = 0; i < joints.rows(); ++i) {
            if (guide[i].isNumeric()) joints(i) = guide[i].asDouble();
        }
    }
    // The joints at `point` from those at the point before; the code
    // refusing it when the arm cannot reach it.
    const auto reachNext = [&](const Json::Value& point) -> std::optional<int> {
        // Works on a copy so that the tool set in use can be added without touching the request; a
        // pose that names its own "tool_set" keeps it.
        Json::Value posture = point;
        if (posture.isObject() && !posture.isMember("tool_set") && toolset.isObject()) posture["tool_set"] = toolset;
        KDL::JntArray reached(kinematics.joints());
        switch (kinematics.reach(posture, joints, ranges, reached)) {
            case ArmKinematics::Reach::reached:
                // Only a reached point moves joints on. The next point is then solved from this
                // posture, which is why the points have to be checked in path order.
                joints = reached;
                return std::nullopt;
            case ArmKinematics::Reach::overLimit:
                return kPathOverLimit;
            case ArmKinematics::Reach::outOfReach:
                break;
        }
        return kPathOutOfReach;
    };
    const auto refused = [](int code, std::optional<Json::ArrayIndex> index) {
        Json::Value reply(Json::objectValue);
        reply["error"] = code;
        if (index) reply["data"]["index"] = *index;
        return reply;
    };
    // The start pose is checked first, as its solution seeds the next point. A refusal here
    // carries no index, even for a chain.
    if (const auto code = reachNext(p["point0"])) return refused(*code, std::nullopt);
    if (p["path"].isArray()) {
        for (Json::ArrayIndex k = 0; k < p["path"].size(); ++k) {
            // The index counts from 0 and leaves out the start pose: if the second entry of "path"
            // cannot be reached, "data" holds index 1.
            if (const auto code = reachNext(p["path"][k]["point1"])) return refused(*code, k);
        }
    } else {
        for (const char* key : {"point1", "point2"}) {
            // A line has no "point2" and ends here; an arc goes on to its target. The std::string
            // makes this a comparison of text, not of pointers.
            if (key == std::string("point2") && !p.isMember(key)) break;
            if (const auto code = reachNext(p[key])) return refused(*code, std::nullopt);
        }
    }
    Json::Value reply(Json::objectValue);
    for (unsigned i = 0; i < joints.rows(); ++i) reply["data"].append(joints(i));
    return reply;
}

Json::Value removeProject(HandlerContext& context) {
    const std::string name = context.param["name"].asString();
    bool found = false;
    apiOf(context).change([&](RobotApiValues& v) {
        // Rebuilds the list without the name, so every entry that carries it goes and the others
        // keep their order. If none matches, the list stays as it was and the answer is -1.
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& project : v.projects) {
            if (project["name"].asString() == name) {
                found = true;
            } else {
                kept.append(project);
            }
        }
        v.projects = kept;
    });
    return Json::Value(found ? 0 : -1);
}

Json::Value publisherStart(HandlerContext& context) {
    bool already = false;
    apiOf(context).change([&](RobotApiValues& v) {
        // The old value is read in the same change that sets the new one, so a second start
        // without a stop between them answers -1 and publishing stays on.
        already = v.publishing;
        v.publishing = true;
    });
    return Json::Value(already ? -1 : 0);
}

Json::Value publisherQuery(HandlerContext& context) {
    const RobotApiValues v = apiOf(context).values();
    Json::Value reply(Json::objectValue);
    reply["data"]["clients"] = v.publisherClients;
    // Gives 3 while not publishing, 0 while publishing with no clients and 2 with at least one.
    // The client list is answered in all three cases.
    reply["data"]["server_st"] = v.publishing ? (v.publisherClients.empty() ? 0 : 2) : 3;
    return reply;
}

// The newest entries of the requested levels, at most "limit".
Json::Value logQuery(HandlerContext& context) {
    const Json::Value& p = context.param;
    // A missing or negative limit counts as 0 and gives an empty list.
    const Json::ArrayIndex limit = p["limit"].isUInt() ? p["limit"].asUInt() : 0;
    const Json::Value& levels = p["filter"]["level"];
    const RobotApiValues v = apiOf(context).values();
    Json::Value logs(Json::arrayValue);
    for (const Json::Value& entry : v.logs) {
        // Entries are taken from the front until the limit is met, so v.logs has to hold the
        // newest first for the reply to be the newest ones.
        if (logs.size() >= limit) break;
        // A missing or empty level list matches nothing, so it gives no entries rather than all of
        // them.
        const bool wanted = std::any_of(levels.begin(), levels.end(),
                                        [&](const Json::Value& level) { return level == entry["level"]; });
        if (!wanted) continue;
        Json::Value copy = entry;
        // The level serves only for filtering and is left out of the answer; the stored entry
        // keeps it.
        copy.removeMember("level");
        logs.append(copy);
    }
    Json::Value reply(Json::objectValue);
    reply["data"]["logs"] = logs;
    return reply;
}

Json::Value defaultTool() {
    Json::Value tool(Json::objectValue);
    tool["load"]["mass"] = 0.0;
    tool["load"]["cog"] = triple(0, 0, 0);
    tool["load"]["inertia"] = triple(0, 0, 0);
    tool["coord"] = transRot(0, 0, 0, 0, 0, 0);
    tool["held"] = true;
    return tool;
}

}  // namespace

RobotApiState::RobotApiState(SimController&) {
    RobotApiValues& v = values_;
    v.rail["enable"] = false;
    v.rail["name"] = "rail";
    v.rail["recolution_ratio"] = 131072;
    v.rail["reduction_ratio"] = 10.0;
    v.rail["max_speed"] = 500.0;
    v.rail["max_acc"] = 1000.0;
    v.rail["max_jerk"] = 5000.0;
    v.rail["motor_speed"] = 3000;
    v.rail["soft_limit_lower"] = -100.0;
    v.rail["soft_limit_upper"] = 2000.0;
    v.rail["lower"] = -200.0;
    v.rail["upper"] = 2100.0;
    v.rail["base_frame"] = transRot(0, 0, 0, 0, 0, 0);
    v.tools["tool0"] = defaultTool();
    // Until a client sets another, the tool set is without load and with zero transforms.
    // pathCheck adds it to poses that name none, so "end" and "ref" matter there.
    v.toolset["load"] = defaultTool()["load"];
    v.toolset["end"] = transRot(0, 0, 0, 0, 0, 0);
    v.toolset["ref"] = transRot(0, 0, 0, 0, 0, 0);
    v.baseInWorld = transRot(0, 0, 0, 0, 0, 0);
    v.acc["acc"] = 1.0;
    v.acc["jerk"] = 1.0;
    // Eight entries with ids 1 to 8, the same number that "project.sched.setting" demands.
    for (int id = 1; id <= 8; ++id) {
        Json::Value status(Json::objectValue);
        status["id"] = id;
        status["state"] = "unregister";
        status["rank"] = 0;
        status["count"] = 0;
        v.schedStatus.append(status);
    }
}

void installRobotApiHandlers(SimController& sim) {
    sim.handle("device.io", ioRead);
    sim.handle("device.io.simu.di", ioWrite("DI", true));
    sim.handle("device.io.out.do", ioWrite("DO", false));
    sim.handle("device.io.out.ao", ioWrite("AO", false));
    sim.handle("register.values", registerRead);
    sim.handle("register.write", registerWrite);
    sim.handle("rail_param", railParam);
    sim.handle("rail.set_rail_frame", railFrame);
    sim.handle("project.tool.info", reading([](const RobotApiValues& v) {
                   Json::Value reply(Json::objectValue);
                   reply["tool"] = v.tools;
                   return reply;
               }));
    sim.handle("project.wobj.info", reading([](const RobotApiValues& v) {
                   Json::Value reply(Json::objectValue);
                   reply["wobj"] = v.wobjs;
                   return reply;
               }));
    sim.handle("ix.coord.toolset", stored(&RobotApiValues::toolset));
    sim.handle("sys.toolset.query", toolsetQuery);
    sim.handle("ix.coord.base_in_world", stored(&RobotApiValues::baseInWorld));
    sim.handle("move.acc", stored(&RobotApiValues::acc));
    sim.handle("move.path.check", pathCheck);
    sim.handle("project.list", reading([](const RobotApiValues& v) { return v.projects; }));
    sim.handle("ix.sdk.remove_project", removeProject);
    sim.handle("project.sched.enable", flag(&RobotApiValues::schedEnabled, "enable"));
    sim.handle("project.sched.register_enable", flag(&RobotApiValues::schedRegisterEnabled, "register_enable"));
    sim.handle("project.sched.setting", [](HandlerContext& context) {
        if (context.request.verb == "g") {
            Json::Value reply(Json::objectValue);
            reply["setting"] = apiOf(context).values().schedSetting;
            return reply;
        }
        const Json::Value setting = context.param["setting"];
        // The setting is replaced as a whole and has to bring exactly eight entries; any other
        // size is refused and the old one stays.
        if (!setting.isArray() || setting.size() != 8) return Json::Value(-1);
        apiOf(context).change([&](RobotApiValues& v) { v.schedSetting = setting; });
        return Json::Value(0);
    });
    sim.handle("project.sched.status", reading([](const RobotApiValues& v) {
                   Json::Value reply(Json::objectValue);
                   reply["data"] = v.schedStatus;
                   return reply;
               }));
    sim.handle("eci.publisher.config", [](HandlerContext& context) {
        const Json::Value sent = context.param;
        apiOf(context).change([&](RobotApiValues& v) { v.publisherConfig = sent; });
        // Config and stop answer 1 on success, while start answers 0.
        return Json::Value(1);
    });
    sim.handle("eci.publisher.start", publisherStart);
    sim.handle("eci.publisher.stop", [](HandlerContext& context) {
        // Stopping does not look at the old state, so a stop while nothing is published also
        // answers 1.
        apiOf(context).change([](RobotApiValues& v) { v.publishing = false; });
        return Json::Value(1);
    });
    sim.handle("eci.publisher.query", publisherQuery);
    sim.handle("user_log.query", logQuery);
}

}  // namespace tandu::sim
