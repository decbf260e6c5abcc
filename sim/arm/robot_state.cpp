// Handlers of the robot-wide state keys; state in robot_state.h.

#include "sim/arm/robot_state.h"

#include <algorithm>

#include "sim/arm/model_sim.h"
#include "sim/arm/motion_rules.h"
#include "sim/subsystems/robot_api_sim.h"
#include "sim/subsystems/robot_class_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {
namespace {

// Starting from an explicit array value makes an empty vector come out as [] and not as JSON null.
Json::Value array(const std::vector<double>& values) {
    Json::Value out(Json::arrayValue);
    for (double v : values) out.append(v);
    return out;
}

RobotState& robotStateOf(HandlerContext& context) { return context.sim.extension<RobotState>(); }

// The flange in the base at the robot's joints.
KDL::Frame flangeOf(HandlerContext& context) {
    auto& kinematics = context.sim.extension<ArmKinematics>();
    const std::vector<double> joints = robotStateOf(context).values().jointPos;
    KDL::JntArray q(kinematics.joints());
    // A new JntArray is all zeros, and the loop ends at the shorter of the two sizes. A chain with
    // 7 joints fed from 6 stored values is therefore solved with its last joint at 0, and surplus
    // stored values are ignored.
    for (unsigned i = 0; i < q.rows() && i < joints.size(); ++i) q(i) = joints[i];
    return kinematics.flange(q);
}

// The tool's end in its reference frame, by the tool set in use.
Json::Value endPose(HandlerContext& context) {
    const Json::Value toolset = context.sim.extension<RobotApiState>().values().toolset;
    KDL::Frame end, ref;
    // The object test comes first because looking up a member by name is not valid on a text or a
    // number. A frame that is absent or unreadable falls back to identity, which also discards
    // whatever a failed parse left behind. With neither frame given, the result is the flange pose
    // itself.
    if (!toolset.isObject() || !frameFromJson(toolset["end"], end)) end = KDL::Frame::Identity();
    if (!toolset.isObject() || !frameFromJson(toolset["ref"], ref)) ref = KDL::Frame::Identity();
    // The product is read from right to left: tool end in the flange, flange in the base, base in
    // the reference. Without rotations, a flange at x = 0.5, an end offset of z = 0.1 and a
    // reference at x = 0.2 give x = 0.3, z = 0.1.
    return frameToJson(ref.Inverse() * flangeOf(context) * end);
}

// A handler that switches one value and answers 0; whatever moves the arm
// that the new state does not allow stops.
template <class Change>
Handler switching(Change change) {
    // The change is captured by copy, as the handler outlives this call. The state is written
    // before the motion check so that the check judges the new state.
    return [change](HandlerContext& context) {
        robotStateOf(context).change(change);
        stopDisallowedMotion(context.sim);
        return Json::Value(0);
    };
}

// Real-time control on or off; a controller without the interface answers
// -259 and stays as it is. Hand-guiding switched on before or during
// real-time control goes on after it, and the state reads so.
Handler rtSwitch(bool enable) {
    return [enable](HandlerContext& context) {
        // The refusal code is the starting value and is replaced only once the switch has gone
        // through, so the early return below needs no code of its own.
        int result = -259;
        // Read before the change begins, so that the class state is not accessed from inside the
        // robot state's change callback.
        const bool dragging =
            context.sim.extension<RobotClassState>().read([](const RobotClassValues& v) { return v.dragging; });
        robotStateOf(context).change([&](RobotState::Values& v) {
            if (!v.rtInterface) return;
            v.rtEnabled = enable;
            // Disabling picks the state from the flag read above: "drag" while hand-guiding is on,
            // otherwise "idle".
            v.state = enable ? "rci" : (dragging ? "drag" : "idle");
            result = 0;
        });
        // Runs after a refused switch as well, where the state is still the one before the
        // request.
        stopDisallowedMotion(context.sim);
        return Json::Value(result);
    };
}

}  // namespace

// Sets up one entry per axis. Positions are filled first because the other vectors take their
// length from them; code that indexes these vectors together relies on equal sizes. A negative
// joint count is treated as 0 and leaves them all empty.
RobotState::RobotState(SimController& sim) {
    static const double kStart[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    const int axes = std::max(sim.options().identity.jointNum, 0);
    // The table covers seven axes and the formula carries the series on: index 7, the eighth axis,
    // gives 0.1 * 8 = 0.8.
    for (int i = 0; i < axes; ++i) values_.jointPos.push_back(i < 7 ? kStart[i] : 0.1 * (i + 1));
    values_.jointVel.assign(values_.jointPos.size(), 0.0);
    values_.jointTorque.assign(values_.jointPos.size(), 0.5);
    values_.commandedTorque = values_.jointTorque;
}

void installRobotStateHandlers(SimController& sim) {
    sim.handle("sys.power", [](HandlerContext& context) { return Json::Value(robotStateOf(context).values().power); });
    sim.handle("sys.power.on", switching([](RobotState::Values& v) { v.power = "on"; }));
    sim.handle("sys.power.off", switching([](RobotState::Values& v) { v.power = "off"; }));
    sim.handle("sys.mode", [](HandlerContext& context) { return Json::Value(robotStateOf(context).values().mode); });
    sim.handle("sys.mode.switch", [](HandlerContext& context) {
        // The type test must come first, as asString() throws for an object or an array. Only the
        // two exact spellings pass; anything else answers -1 and leaves mode and motion untouched.
        if (!context.param.isString() || (context.param.asString() != "auto" && context.param.asString() != "manual")) {
            return Json::Value(-1);
        }
        const std::string mode = context.param.asString();
        robotStateOf(context).change([&](RobotState::Values& v) { v.mode = mode; });
        stopDisallowedMotion(context.sim);
        return Json::Value(0);
    });
    sim.handle("sys.state", [](HandlerContext& context) { return Json::Value(robotStateOf(context).values().state); });
    sim.handle("sys.rt.jnt_pos",
               [](HandlerContext& context) { return array(robotStateOf(context).values().jointPos); });
    sim.handle("sys.rt.jnt_vel",
               [](HandlerContext& context) { return array(robotStateOf(context).values().jointVel); });
    sim.handle("sys.posture.flan_in_base", [](HandlerContext& context) { return frameToJson(flangeOf(context)); });
    sim.handle("sys.posture", endPose);
    sim.handle("cfg.get", [](HandlerContext& context) {
        // KINEMATICS.DH_PARAMS is the one configuration key answered here; any other gets -1.
        if (!context.param.isObject() || context.param["key"].asString() != "KINEMATICS.DH_PARAMS") {
            return Json::Value(-1);
        }
        const RobotState::Values v = robotStateOf(context).values();
        Json::Value reply(Json::objectValue);
        // Only the exact text "std" selects the nominal parameters. Another value, or no "func" at
        // all, returns dh. With the defaults the two differ in the last element, 180 against 0.
        reply["data"] = array(context.param["func"].asString() == "std" ? v.dhNominal : v.dh);
        return reply;
    });
    sim.handle("device.io.simu.on", switching([](RobotState::Values& v) { v.ioSimulation = true; }));
    sim.handle("device.io.simu.off", switching([](RobotState::Values& v) { v.ioSimulation = false; }));
    sim.handle("sys.set_teach_pendant", [](HandlerContext& context) {
        // "with" has to be a JSON boolean; a number such as 1 is refused with -1.
        if (!context.param.isObject() || !context.param["with"].isBool()) return Json::Value(-1);
        const bool with = context.param["with"].asBool();
        robotStateOf(context).change([&](RobotState::Values& v) { v.teachPendant = with; });
        return Json::Value(0);
    });
    // Reports whether the alarm could be cleared without changing the state: servoAlarm stays as
    // it was, so repeated requests get the same answer.
    sim.handle("sys.servo.clear_alarm",
               [](HandlerContext& context) { return Json::Value(robotStateOf(context).values().servoAlarm ? -1 : 0); });
    sim.handle("eci.enable", rtSwitch(true));
    sim.handle("eci.disable", rtSwitch(false));
    sim.handle("sys.disconnection_behaviour", [](HandlerContext& context) {
        const RobotState::Values v = robotStateOf(context).values();
        Json::Value reply(Json::objectValue);
        reply["behaviour"] = v.behaviour;
        reply["detect_time"] = v.detectTime;
        return reply;
    });
    sim.handle("sys.set_disconnection_behaviour", [](HandlerContext& context) {
        const Json::Value& p = context.param;
        if (!p.isObject() || !p["behaviour"].isInt() || !p["detect_time"].isInt()) return Json::Value(-1);
        const int time = p["detect_time"].asInt();
        // Both bounds are accepted: 1 and 10000 pass, 0 and 10001 do not. A value out of range is
        // answered with an object holding "error", whereas a missing or wrongly typed member above
        // gets the bare number -1.
        if (time < 1 || time > 10000) {
            Json::Value error(Json::objectValue);
            error["error"] = -1;
            return error;
        }
        // Both members are written in a single change, after all checks, so a refused request
        // never leaves one of them updated.
        robotStateOf(context).change([&](RobotState::Values& v) {
            v.behaviour = p["behaviour"].asInt();
            v.detectTime = time;
        });
        return Json::Value(0);
    });
}

}  // namespace tandu::sim
