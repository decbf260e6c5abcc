/*
 * Answers the keys of the real-time port and records what clients sent in one shared
 * RtControlValues. A motion needs an accepted "mode" first, then "start_move", which sets the
 * moving flag, and "stop_move", which clears it after pending commands have been worked off.
 * Starting also depends on the robot's state through motionRefusal, and accepted starts and
 * recoveries reset the fault flags kept by UdpSim. The remaining settings are stored under their
 * key without a look at their content.
 */
#include "sim/arm/rt_control_sim.h"

#include <set>

#include "sim/arm/motion_rules.h"
#include "sim/arm/robot_motion.h"
#include "sim/server/udp_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

RtControlSim& rtOf(HandlerContext& context) { return context.sim.extension<RtControlSim>(); }

// A new motion or a recovery clears the fault flags an earlier motion's
// commands raised (RobotMotion::commandPose).
void clearFault(HandlerContext& context) { context.sim.extension<UdpSim>().clearErrorFlags(); }

// The controller modes and the motion generator each one needs.
const std::map<std::string, std::string>& generatorOfMode() {
    // Built once and kept for the whole run, so iterators into it stay valid. Impedance modes
    // share the generator of the matching position mode; "torque" pairs with "idle".
    static const std::map<std::string, std::string> modes{{"joint_position", "joint_position"},
                                                          {"cartesian_position", "cartesian_position"},
                                                          {"joint_impedance", "joint_position"},
                                                          {"cartesian_impedance", "cartesian_position"},
                                                          {"torque", "idle"}};
    return modes;
}

}  // namespace

RtControlSim::RtControlSim(SimController&) {}

void installRtControlHandlers(SimController& sim) {
    sim.handle("mode", [](HandlerContext& context) {
        const Json::Value& param = context.param;
        if (!param.isObject() || !param["controller"].isString() || !param["motion_generator"].isString()) {
            return Json::Value(-1);
        }
        const auto found = generatorOfMode().find(param["controller"].asString());
        // Both names must match as a pair: "joint_impedance" with "cartesian_position" is refused,
        // and the mode set earlier stays in force.
        if (found == generatorOfMode().end() || found->second != param["motion_generator"].asString()) {
            return Json::Value(-1);
        }
        rtOf(context).change([&](RtControlValues& v) {
            v.controller = found->first;
            v.motionGenerator = found->second;
        });
        return Json::Value(0);
    });
    sim.handle("start_move", [](HandlerContext& context) {
        Json::Value reply(Json::objectValue);
        reply["error"] = 0;
        // The robot's state is checked before the mode, so when both stand in the way the client
        // gets the state's code.
        if (const auto refused = motionRefusal(context.sim, MotionKind::realtime)) {
            reply["error"] = *refused;
            reply["data"] = "motion not allowed in the robot's state";
            return reply;
        }
        rtOf(context).change([&](RtControlValues& v) {
            // Testing the mode and setting the flag happen in one change, so nothing can come
            // between them. A refused start leaves moving and starts alone.
            if (v.controller.empty()) {
                reply["error"] = -1;
                reply["data"] = "no control mode set";
                return;
            }
            v.moving = true;
            ++v.starts;
        });
        // A refused start must not wipe the flags of an earlier motion.
        if (reply["error"] == 0) clearFault(context);
        return reply;
    });
    sim.handle("stop_move", [](HandlerContext& context) {
        // The commands sent before the stop are carried out before it, as a
        // controller takes each in within its cycle, however far this port's
        // thread lags behind their sender.
        context.sim.extension<UdpSim>().takeInCommands();
        // Solves the poses just taken in, so it has to follow takeInCommands() and precede the
        // clearing of moving below.
        context.sim.extension<RobotMotion>().solvePoseCommands();
        rtOf(context).change([](RtControlValues& v) {
            v.moving = false;
            // Counts requests, including one that arrives while nothing is moving.
            ++v.stops;
        });
        // Comes after the change so that whoever reacts finds moving already false.
        context.sim.notifyChanged();
        return Json::Value(0);
    });
    sim.handle("recover_error", [](HandlerContext& context) {
        // Only the counter changes here; moving is left as it is.
        rtOf(context).change([](RtControlValues& v) { ++v.recoveries; });
        clearFault(context);
        return Json::Value(0);
    });
    for (const char* key :
         {"cartesian_limit", "coor", "load", "joint_impedance", "cartesian_impedance", "filter",
          "cartesian_impedance_desired_torque", "torque_filter_cutoff_frequency", "fc_coor", "collision_behaviour"}) {
        sim.handle(key, [name = std::string(key)](HandlerContext& context) {
            // The whole parameter is kept, and a later request with the same key replaces it.
            rtOf(context).change([&](RtControlValues& v) { v.settings[name] = context.param; });
            return Json::Value(0);
        });
    }
}

}  // namespace tandu::sim
