/*
 * Turns lists of motion commands into the JSON bodies of the requests, and decides which values
 * may go into them. The sendable() overloads have to pass first: they stop at the first bad field
 * and leave its reason in a Refusal, and the builders rely on that without checking again.
 * requestBody() then hands each command to the pointObject() of its type, where basePoint() lays
 * down the target, the trajectory values and the custom text. Commands derived from another one
 * let the base overload build or check its share and add their own part. A wait has no points and
 * gets a body with just a time.
 */
#include "motion_control/motion_payloads.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "checks/axis_checks.h"
#include "checks/command_ranges.h"
#include "checks/enum_checks.h"
#include "common/json_conversions.h"
#include "motion_control/motion_support.h"
#include "network/xservice.h"

namespace qorvex::internal::motion {

namespace {

using Offset = CartesianPosition::Offset;

// Must return string literals, since pointObject() stores the pointer as a StaticString without
// copying the text.
const char* rotTypeName(MoveCFCommand::RotType type) {
    switch (type) {
        case MoveCFCommand::rotAxis:
            return "rot_axis";
        case MoveCFCommand::fixedAxis:
            return "fixed_axis";
        default:
            return "const_pose";
    }
}

// --- log line of each command -------------------------------------------------------

void logPoint(const MoveAbsJCommand& cmd, const XService& to) {
    logBoth(to, spdlog::level::info, "uid: {} | Process target ({}), s:{}, z:{}, js:{}", GlobalLogger::uid, cmd.target,
            cmd.speed, cmd.zone, cmd.jointSpeed);
}

void logPoint(const MoveJCommand& cmd, const XService& to) {
    logBoth(to, spdlog::level::info, "uid: {} | Process posture {} {}, s:{}, z:{}, js:{}", GlobalLogger::uid,
            cmd.target, cmd.offset, cmd.speed, cmd.zone, cmd.jointSpeed);
}

void logPoint(const MoveLCommand& cmd, const XService& to) {
    // The js place gets a fixed -1 because the body of this command carries rotSpeed and no joint
    // speed.
    logBoth(to, spdlog::level::info, "uid: {} | Process posture {} {}, s:{}, z:{}, js:{}", GlobalLogger::uid,
            cmd.target, cmd.offset, cmd.speed, cmd.zone, -1);
}

void logPoint(const MoveCCommand& cmd, const XService& to) {
    logBoth(to, spdlog::level::info, "uid: {} | Process circle {} {}, aux {} {}, s:{}, z:{}, rs:{}, {}",
            GlobalLogger::uid, cmd.target, cmd.targetOffset, cmd.aux, cmd.auxOffset, cmd.speed, cmd.zone, cmd.rotSpeed,
            -1);
}

void logPoint(const MoveCFCommand& cmd, const XService& to) {
    // The cast picks the MoveCCommand overload; without it the function would call itself without
    // end.
    logPoint(static_cast<const MoveCCommand&>(cmd), to);
    logBoth(to, spdlog::level::info, "uid: {} | full circle: {}, {}", GlobalLogger::uid, cmd.angle,
            rotTypeName(cmd.rotType));
}

void logPoint(const MoveSPCommand& cmd, const XService& to) {
    logBoth(to, spdlog::level::info, "uid: {} | Process spiral {} {}, r:{},rs:{},a:{},d:{}, s:{}, z:{}, rs:{}",
            GlobalLogger::uid, cmd.target, cmd.targetOffset, cmd.radius, cmd.radius_step, cmd.angle, cmd.direction,
            cmd.speed, cmd.zone, cmd.rotSpeed);
}

void logPoint(const PulseLCommand& cmd, const XService& to) {
    logBoth(to, spdlog::level::info, "uid: {} | Process PulseL {} {}, s:{}, z:{}, js:{}, pulse: {} {}mm {}s",
            GlobalLogger::uid, cmd.target, cmd.offset, cmd.speed, cmd.zone, -1, cmd.signalName, cmd.periodWidth,
            cmd.pulseTime);
}

// --- range checks ----------------------------------------------------------------------

bool finite(double value) { return std::isfinite(value); }

template <class Container>
bool allFinite(const Container& values) {
    for (double value : values) {
        if (!finite(value)) return false;
    }
    return true;
}

// -1 means "not given"; any other negative value is no speed or zone.
bool sendable(const NrtCommand& cmd, Refusal& why) {
    return why.require(within(cmd.speed, kCommandSpeedZone), "speed", "below -1 (-1: the default speed)") &&
           why.require(within(cmd.zone, kCommandSpeedZone), "zone", "below -1 (-1: the default zone)");
}

bool sendable(const CartesianPosition& posture, Refusal& why, const char* field) {
    return why.allFinite(posture.trans, field) && why.allFinite(posture.rpy, field) &&
           why.finite(posture.elbow, field) && why.allFinite(posture.external, field);
}

bool sendable(const Offset& offset, Refusal& why, const char* field) {
    if (!why.require(namedValue(offset.type), field, "a type the enum does not name")) return false;
    // The frame is sent only with an offset type that has one.
    if (offset.type == Offset::none) return true;
    return why.allFinite(offset.frame.trans, field) && why.allFinite(offset.frame.rpy, field);
}

bool jointSpeedSendable(double fraction, Refusal& why) {
    // The qualifier is needed, as this function hides the one of the same name in internal. A
    // negative fraction passes because basePoint() leaves it out of the body.
    return why.require(internal::jointSpeedSendable(fraction), "jointSpeed",
                       "neither below 0 (not given) nor a finite fraction in [0, 1]");
}

}  // namespace

bool sendable(const CartesianPosition& target, const Offset& offset, Refusal& why, const char* targetField,
              const char* offsetField) {
    // The target and its offset get separate field names, so the refusal tells which of the two
    // was bad.
    return sendable(target, why, targetField) && sendable(offset, why, offsetField);
}

// Builds the part shared by the point objects. With speed 200, zone -1 and rate 0.5, traj holds
// 200 / sm and 0.5 under rateKey, and no zone; with all three at -1 there is no traj at all.
Json::Value basePoint(Json::Value target, const NrtCommand& cmd, double rate, const char* rateKey) {
    Json::Value point(Json::objectValue);
    point[staticKey("point")] = std::move(target);
    // A NaN rate differs from -1.0 and so would give a trajectory object;
    // sendable() keeps such a command from ever being built.
    if (cmd.speed != -1 || cmd.zone != -1 || rate != -1.0) {
        // Stays null when nothing applies: both -1 and a negative rate other
        // than -1.0. The controller takes null as "no trajectory given".
        Json::Value traj;
        if (cmd.speed != -1) traj[staticKey("speed")] = cmd.speed / sm;
        if (cmd.zone != -1) traj[staticKey("zone")] = cmd.zone / sm;
        // Zero is a given rate and is sent; any negative one counts as not given.
        if (rate >= 0) traj[staticKey(rateKey)] = rate;
        point[staticKey("traj")] = std::move(traj);
    }
    if (!cmd.customInfo.empty()) point[staticKey("custom")] = cmd.customInfo;
    return point;
}

// True when at least one of the two loggers takes info lines; the robot's own is asked first.
bool logging(const XService& to) {
    // The robot installs its logger in its slot while requests may
    // be built on other threads.
    if (const auto robotLogger = to.logger_.load(); robotLogger && robotLogger->should_log(spdlog::level::info)) {
        return true;
    }
    // An exception while fetching the global logger counts as "not logging", so a request does not
    // fail because of its log line.
    try {
        return GlobalLogger::get_logger()->should_log(spdlog::level::info);
    } catch (...) {
        return false;
    }
}

// --- point objects -------------------------------------------------------------------

Json::Value pointObject(const MoveAbsJCommand& cmd) {
    // One flat array, joints first: six joints and one external axis give seven numbers. Nothing
    // marks the border, so a wrong joint count would shift the external values; fitsAxes() refuses
    // such lists.
    Json::Value target(Json::arrayValue);
    for (double joint : cmd.target.joints) target.append(joint);
    for (double axis : cmd.target.external) target.append(axis);
    return basePoint(std::move(target), cmd, cmd.jointSpeed, "jnt_speed");
}

Json::Value pointObject(const MoveJCommand& cmd) {
    return basePoint(postureToJson(cmd.target, cmd.offset), cmd, cmd.jointSpeed, "jnt_speed");
}

Json::Value pointObject(const MoveLCommand& cmd) {
    // The rate goes out as "rot_speed" here and in the circle and spiral commands below, but as
    // "jnt_speed" in the two joint commands above.
    return basePoint(postureToJson(cmd.target, cmd.offset), cmd, cmd.rotSpeed, "rot_speed");
}

Json::Value pointObject(const MoveCCommand& cmd) {
    Json::Value point = basePoint(postureToJson(cmd.target, cmd.targetOffset), cmd, cmd.rotSpeed, "rot_speed");
    // The auxiliary point sits beside "point" and "traj", with its own offset but no trajectory
    // values of its own.
    point[staticKey("aux")] = postureToJson(cmd.aux, cmd.auxOffset);
    return point;
}

Json::Value pointObject(const MoveCFCommand& cmd) {
    // The cast selects the base overload, which gives point, traj and aux; calling without it
    // would recurse without end.
    Json::Value point = pointObject(static_cast<const MoveCCommand&>(cmd));
    // Looking up the missing key adds a null member, which becomes an object with the first key
    // written through the reference.
    Json::Value& circle = point[staticKey("circle")];
    circle[staticKey("angle")] = cmd.angle;
    circle[staticKey("rot_type")] = Json::StaticString(rotTypeName(cmd.rotType));
    return point;
}

Json::Value pointObject(const MoveSPCommand& cmd) {
    Json::Value point = basePoint(postureToJson(cmd.target, cmd.targetOffset), cmd, cmd.rotSpeed, "rot_speed");
    Json::Value& spiral = point[staticKey("spiral")];
    // Radius and step go out as given, without the division by sm that basePoint() applies to
    // speed and zone.
    spiral[staticKey("radius")] = cmd.radius;
    spiral[staticKey("step")] = cmd.radius_step;
    spiral[staticKey("angle")] = cmd.angle;
    spiral[staticKey("dir")] = cmd.direction;
    return point;
}

Json::Value pointObject(const PulseLCommand& cmd) {
    Json::Value point = pointObject(static_cast<const MoveLCommand&>(cmd));
    Json::Value& pulse = point[staticKey("pulse")];
    pulse[staticKey("signal_name")] = cmd.signalName;
    // Stays in millimetres, unlike speeds and zones.
    pulse[staticKey("period_width")] = cmd.periodWidth;
    pulse[staticKey("pulse_time")] = cmd.pulseTime;
    return point;
}

// --- bodies ----------------------------------------------------------------------------------

template <class T>
Json::Value requestBody(const std::vector<T>& cmds, const XService& logTo) {
    // The lambdas are needed because pointObject and logPoint are overloaded, and an overloaded
    // name cannot be deduced as a template argument.
    return listBody(
        cmds, logTo, [](const T& cmd) { return pointObject(cmd); },
        [](const T& cmd, const XService& to) { logPoint(cmd, to); });
}

// Waits have no point list: the body is a single time, read from the first command, and an empty
// object for an empty list.
template <>
Json::Value requestBody(const std::vector<MoveWaitCommand>& cmds, const XService&) {
    Json::Value body(Json::objectValue);
    if (cmds.empty()) return body;
    // Whole milliseconds, cut towards zero.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(cmds.front().duration_).count();
    // Sent in seconds; dividing by a double keeps the fraction, so 1250 ms becomes 1.25.
    body["time"] = static_cast<double>(ms) / 1000.0;
    return body;
}

// The template's body exists only in this source file, so other files can link only to the types
// named here. A new command type needs a line here besides its pointObject() and logPoint()
// overloads; MoveWaitCommand needs none, as its full specialization is already a definition.
template Json::Value requestBody(const std::vector<MoveAbsJCommand>&, const XService&);
template Json::Value requestBody(const std::vector<MoveJCommand>&, const XService&);
template Json::Value requestBody(const std::vector<MoveLCommand>&, const XService&);
template Json::Value requestBody(const std::vector<MoveCCommand>&, const XService&);
template Json::Value requestBody(const std::vector<MoveCFCommand>&, const XService&);
template Json::Value requestBody(const std::vector<MoveSPCommand>&, const XService&);
template Json::Value requestBody(const std::vector<PulseLCommand>&, const XService&);

// --- sendable -------------------------------------------------------------------------------

bool sendable(const MoveAbsJCommand& cmd, Refusal& why) {
    // The cast picks the check of the shared speed and zone fields instead of this same overload.
    // Only the values are looked at here; the number of joints is checked by fitsAxes(), which
    // knows the robot's axes.
    return sendable(static_cast<const NrtCommand&>(cmd), why) && jointSpeedSendable(cmd.jointSpeed, why) &&
           why.allFinite(cmd.target.joints, "target") && why.allFinite(cmd.target.external, "target");
}

bool sendable(const MoveJCommand& cmd, Refusal& why) {
    return sendable(static_cast<const NrtCommand&>(cmd), why) && jointSpeedSendable(cmd.jointSpeed, why) &&
           sendable(cmd.target, cmd.offset, why, "target", "offset");
}

bool sendable(const MoveLCommand& cmd, Refusal& why) {
    // Being finite is enough for rotSpeed: a negative one passes, since basePoint() does not send
    // it.
    return sendable(static_cast<const NrtCommand&>(cmd), why) && why.finite(cmd.rotSpeed, "rotSpeed") &&
           sendable(cmd.target, cmd.offset, why, "target", "offset");
}

bool sendable(const MoveCCommand& cmd, Refusal& why) {
    return sendable(static_cast<const NrtCommand&>(cmd), why) && why.finite(cmd.rotSpeed, "rotSpeed") &&
           sendable(cmd.target, cmd.targetOffset, why, "target", "targetOffset") &&
           sendable(cmd.aux, cmd.auxOffset, why, "aux", "auxOffset");
}

bool sendable(const MoveCFCommand& cmd, Refusal& why) {
    // rotTypeName() would turn a value the enum does not name into "const_pose", so it has to be
    // refused here, before a body is built.
    return sendable(static_cast<const MoveCCommand&>(cmd), why) && why.finite(cmd.angle, "angle") &&
           why.require(namedValue(cmd.rotType), "rotType", "a value the enum does not name");
}

bool sendable(const MoveSPCommand& cmd, Refusal& why) {
    return sendable(static_cast<const NrtCommand&>(cmd), why) && why.finite(cmd.rotSpeed, "rotSpeed") &&
           sendable(cmd.target, cmd.targetOffset, why, "target", "targetOffset") && why.finite(cmd.radius, "radius") &&
           why.finite(cmd.radius_step, "radius_step") && why.finite(cmd.angle, "angle");
}

bool sendable(const PulseLCommand& cmd, Refusal& why) {
    // Speed, zone, rotSpeed and posture are covered by the base check; the two pulse values must
    // also lie in ranges of their own.
    return sendable(static_cast<const MoveLCommand&>(cmd), why) &&
           why.within(cmd.periodWidth, kPulsePeriodWidth, "periodWidth") &&
           why.within(cmd.pulseTime, kPulseTime, "pulseTime");
}

// Stops at the first command whose joint count does not suit the robot, and passes an empty list.
bool fitsAxes(const std::vector<MoveAbsJCommand>& cmds, int axes, Refusal& why) {
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        const std::size_t count = cmds[i].target.joints.size();
        if (!fillsAxes(count, axes)) {
            // The formatted text is a temporary that lives until the end of this statement, so its
            // pointer is valid only during the call.
            why.require(false, "target.joints", fmt::format("{} values for a {}-axis robot", count, axes).c_str());
            // The index counts from zero: a bad third command is reported as commands[2].
            why.locate(fmt::format("commands[{}]", i));
            return false;
        }
    }
    return true;
}

bool sendable(const MoveWaitCommand& cmd, Refusal& why) {
    // Zero is accepted and gives a time of 0.
    return why.require(cmd.duration_.count() >= 0, "duration", "negative");
}

// Walks arrays and objects to any depth and fails at the first NaN or infinity, for which JSON has
// no number: [1, [NaN]] gives false through the inner array. Integers, strings, booleans, null and
// empty containers pass.
bool finiteJson(const Json::Value& value) {
    if (value.isDouble()) return finite(value.asDouble());
    if (value.isArray() || value.isObject()) {
        for (const Json::Value& member : value) {
            if (!finiteJson(member)) return false;
        }
    }
    return true;
}

}  // namespace qorvex::internal::motion
