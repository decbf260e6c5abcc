/*
 * Turns welding commands bound for the motion queue into JSON request bodies, and tells beforehand
 * whether their numbers may be sent. For most types weldingBody hands the list to listBody, which
 * gets the pointOf and logOf overloads matching the command; segment-on and the three off commands
 * have specialisations of their own. The weldingSendable overloads are a separate step: the
 * pointOf functions here test no ranges, so the check has to come before the body is built. The
 * three ordinary welding moves reuse the object and the check of the move they extend, while the
 * pendulum builds and checks its own.
 */
#include "arcwelding/welding_payloads.h"

#include <cmath>

#include "checks/command_ranges.h"
#include "common/json_conversions.h"
#include "motion_control/motion_payloads.h"
#include "motion_control/motion_support.h"
#include "network/xservice.h"

namespace qorvex::internal::motion {

namespace {

// Returns before touching point when no arc data is named, because operator[] creates a member as
// soon as it is asked for: the key arc_set is then absent rather than null or empty.
void addArcSet(const AW::ArcSetOpt& opt, Json::Value& point) {
    if (opt.arc_data.empty()) return;
    Json::Value& arcSet = point["arc_set"];
    arcSet["arc_data"] = opt.arc_data;
    arcSet["from_start"] = opt.ref_start;
    arcSet["distance"] = opt.distance;  // stays in millimetres
}

// The three welding moves: the ordinary move's object plus the set names
// (sent also when empty) and the weld-parameter switch.
template <class Move>
Json::Value weldMovePoint(const Move& cmd, Json::Value point) {
    point["weave_data"] = cmd.getWeaveData();
    point["track_data"] = cmd.getTrackData();
    addArcSet(cmd.arc_set_opt, point);
    return point;
}

// The cast to the base command picks the pointObject of the plain linear move, whose result
// weldMovePoint then extends. The circle and CF overloads below work the same way, so a change to
// a base move's object shows up in its welding form as well.
Json::Value pointOf(const AW::WMoveLCommand& cmd) {
    return weldMovePoint(cmd, pointObject(static_cast<const MoveLCommand&>(cmd)));
}
Json::Value pointOf(const AW::WMoveCCommand& cmd) {
    return weldMovePoint(cmd, pointObject(static_cast<const MoveCCommand&>(cmd)));
}
Json::Value pointOf(const AW::WMoveCFCommand& cmd) {
    return weldMovePoint(cmd, pointObject(static_cast<const MoveCFCommand&>(cmd)));
}

// Built from scratch instead of through weldMovePoint: the body has no weave_data or track_data,
// and it takes its offsets from targetOffset, startAuxOffset and targetAuxOffset.
Json::Value pointOf(const AW::WMoveLPendulumCommand& cmd) {
    Json::Value point(Json::objectValue);
    const Json::Value target = postureToJson(cmd.target, cmd.targetOffset);
    point["point"] = target;
    // The swing runs to a stop at every target: the zone is always 0.
    Json::Value& traj = point["traj"];
    // A speed of -1 means "not given" and leaves the key out. With speed -1 and rotSpeed -1, traj
    // holds nothing but zone 0. A given speed is divided by sm, unlike the arc set's distance,
    // which is sent as it stands.
    if (cmd.speed != -1) traj["speed"] = cmd.speed / sm;
    traj["zone"] = 0;
    if (cmd.rotSpeed >= 0) traj["rot_speed"] = cmd.rotSpeed;
    if (!cmd.customInfo.empty()) point["custom"] = cmd.customInfo;
    // Left out entirely unless enabled; weldingSendable skips the check of startAux under the same
    // condition, so the two tests must stay in step.
    if (cmd.enableStartAux) point["start_aux"] = postureToJson(cmd.startAux, cmd.startAuxOffset);
    point["target_aux"] = postureToJson(cmd.targetAux, cmd.targetAuxOffset);
    // The same posture goes out twice, under "point" and under "target"; it is converted once
    // above so that the two cannot differ.
    point["target"] = target;
    point["frequency"] = cmd.frequency;
    point["dwell_time_left"] = cmd.dwellTimeLeft;
    point["dwell_time_right"] = cmd.dwellTimeRight;
    addArcSet(cmd.arc_set_opt, point);
    return point;
}

// Carries only the names of the two data sets, not their contents. The other process commands that
// hold names follow this pattern, each with its own keys.
Json::Value pointOf(const AW::ArcOnCommand& cmd) {
    Json::Value point(Json::objectValue);
    point["arcon_data"] = cmd.getArcOnData();
    point["arc_data"] = cmd.getArcData();
    return point;
}

Json::Value pointOf(const AW::ArcOffCommand& cmd) {
    Json::Value point(Json::objectValue);
    point["arcoff_data"] = cmd.getArcOffData();
    return point;
}

// Feeding and retracting differ only in the name of their switch.
Json::Value wirePoint(double time, double speed, const char* switchKey, bool on) {
    Json::Value point(Json::objectValue);
    point["time"] = time;
    point["speed"] = speed;
    point[switchKey] = on;
    return point;
}

// The getter hands its values back through three reference parameters, hence the locals. Feeding
// and retracting share the kind "wire_feed" in their traits, so within the body it is the key
// "feed" or "reverse" that tells them apart.
Json::Value pointOf(const AW::FeedOnWireCommand& cmd) {
    double time = 0, speed = 0;
    bool feed = false;
    cmd.getFeedOnWireData(time, speed, feed);
    return wirePoint(time, speed, "feed", feed);
}

Json::Value pointOf(const AW::FeedBackWireCommand& cmd) {
    double time = 0, speed = 0;
    bool reverse = false;
    cmd.getFeedBackWireData(time, speed, reverse);
    return wirePoint(time, speed, "reverse", reverse);
}

Json::Value pointOf(const AW::WeaveOnCommand& cmd) {
    Json::Value point(Json::objectValue);
    point["weave_data"] = cmd.getWeaveData();
    return point;
}

Json::Value pointOf(const AW::LaserTrackOnCommand& cmd) {
    Json::Value point(Json::objectValue);
    point["laser_handeye_data"] = cmd.getHandEyeData();
    point["laser_track_data"] = cmd.getLaserTrackData();
    return point;
}

Json::Value pointOf(const AW::SegOnCommand& cmd) {
    Json::Value point(Json::objectValue);
    point["seg_data"] = cmd.segData;
    return point;
}

// --- log line of each command ----------------------------------------------------------

constexpr auto info = spdlog::level::info;

// Logs the values as the caller set them, before any conversion for the body: a speed of -1 shows
// as -1 although the body omits it. The js slot is filled with a constant -1, not with a field of
// the command.
void logOf(const AW::WMoveLCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process posture {} {}, s:{}, z:{}, js:{}, weavedata:{}, arcset:{}, arctrack:{}",
            GlobalLogger::uid, cmd.target, cmd.offset, cmd.speed, cmd.zone, -1, cmd.getWeaveData(),
            cmd.arc_set_opt.arc_data, cmd.getTrackData());
}

void logOf(const AW::WMoveCCommand& cmd, const XService& to) {
    logBoth(to, info,
            "uid: {} | Process circle {} {}, aux {} {}, s:{}, z:{}, rs:{}, {}, weavedata:{}, arcset:{}, arctrack:{}",
            GlobalLogger::uid, cmd.target, cmd.targetOffset, cmd.aux, cmd.auxOffset, cmd.speed, cmd.zone, cmd.rotSpeed,
            -1, cmd.getWeaveData(), cmd.arc_set_opt.arc_data, cmd.getTrackData());
}

// The track name comes before the arc set here, the other way round from the two moves above;
// arguments must follow the order of this format string.
void logOf(const AW::WMoveCFCommand& cmd, const XService& to) {
    logBoth(to, info,
            "uid: {} | Process WMoveCF {} {}, aux {} {}, s:{}, z:{}, rs:{}, {}, weavedata:{}, trackdata:{}, "
            "arcset:{}",
            GlobalLogger::uid, cmd.target, cmd.targetOffset, cmd.aux, cmd.auxOffset, cmd.speed, cmd.zone, cmd.rotSpeed,
            -1, cmd.getWeaveData(), cmd.getTrackData(), cmd.arc_set_opt.arc_data);
}

// The start_aux posture is logged even when enableStartAux is false and the body leaves it out.
void logOf(const AW::WMoveLPendulumCommand& cmd, const XService& to) {
    logBoth(to, info,
            "uid: {} | Process pendulum motion target {} {}, start_aux {} {}, target_aux {} {}, s:{}, f:{}, "
            "dtl:{}, dtr:{}, arcset:{}",
            GlobalLogger::uid, cmd.target, cmd.targetOffset, cmd.startAux, cmd.startAuxOffset, cmd.targetAux,
            cmd.targetAuxOffset, cmd.speed, cmd.frequency, cmd.dwellTimeLeft, cmd.dwellTimeRight,
            cmd.arc_set_opt.arc_data);
}

void logOf(const AW::ArcOnCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process arcon {} {}", GlobalLogger::uid, cmd.getArcOnData(), cmd.getArcData());
}

void logOf(const AW::ArcOffCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process arcoff {}", GlobalLogger::uid, cmd.getArcOffData());
}

void logOf(const AW::FeedOnWireCommand& cmd, const XService& to) {
    double time = 0, speed = 0;
    bool feed = false;
    cmd.getFeedOnWireData(time, speed, feed);
    logBoth(to, info, "uid: {} | Process feedonwire {} {} {}", GlobalLogger::uid, time, speed, feed);
}

void logOf(const AW::FeedBackWireCommand& cmd, const XService& to) {
    double time = 0, speed = 0;
    bool reverse = false;
    cmd.getFeedBackWireData(time, speed, reverse);
    logBoth(to, info, "uid: {} | Process feedbackwire {} {} {}", GlobalLogger::uid, time, speed, reverse);
}

void logOf(const AW::WeaveOnCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process weaveon {}", GlobalLogger::uid, cmd.getWeaveData());
}

void logOf(const AW::LaserTrackOnCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process laserTrackOn {} {}", GlobalLogger::uid, cmd.getHandEyeData(),
            cmd.getLaserTrackData());
}

void logOf(const AW::SegOnCommand& cmd, const XService& to) {
    logBoth(to, info, "uid: {} | Process segon {}", GlobalLogger::uid, cmd.segData);
}

// --- range checks --------------------------------------------------------------------------

// What a welding move adds to the move it extends; every field it inherits
// keeps the rule of its base command (a rotation speed below 0 is "not given"
// and sent as such, as by MoveLCommand).
bool weldingExtras(const AW::ArcSetOpt& opt, Refusal& why) { return why.finite(opt.distance, "arc_set_opt.distance"); }

// A run lasts at least the shortest run; a stop's time is finite, not negative.
bool processTimeSendable(double time, bool running, Refusal& why) {
    // The qualification is needed: inside this namespace the plain name finds the three-argument
    // function itself, which hides the shared two-argument test.
    if (internal::processTimeSendable(time, running)) return true;
    // Serves the message only; the decision has already been made. A run of 0.05 s is refused with
    // "0.05 is no finite time of at least 0.1 s", while a stop with time 0 never gets here.
    const double shortest = running ? kProcessRun.lowest : 0.0;
    return why.require(false, "time", fmt::format("{} is no finite time of at least {} s", time, shortest).c_str());
}

}  // namespace

// The lambdas are needed because pointOf and logOf are overload sets, which cannot be passed as a
// single function. Overloads for a new command belong above this template, where ordinary lookup
// from its definition finds them.
template <class T>
Json::Value weldingBody(const std::vector<T>& cmds, const XService& logTo) {
    return listBody(
        cmds, logTo, [](const T& cmd) { return pointOf(cmd); },
        [](const T& cmd, const XService& to) { logOf(cmd, to); });
}

// The template's definition is visible only in this file, so each type that uses it is
// instantiated here for the callers in other units. Segment-on and the three off commands are
// missing from the list because they are specialised below.
template Json::Value weldingBody(const std::vector<AW::WMoveLCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::WMoveCCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::WMoveCFCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::WMoveLPendulumCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::ArcOnCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::ArcOffCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::FeedOnWireCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::FeedBackWireCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::WeaveOnCommand>&, const XService&);
template Json::Value weldingBody(const std::vector<AW::LaserTrackOnCommand>&, const XService&);

// The controller runs one segment set at a time: only the first is written.
template <>
Json::Value weldingBody(const std::vector<AW::SegOnCommand>& cmds, const XService& logTo) {
    // Without this test front() on an empty list would be undefined behaviour; the caller gets a
    // null body instead.
    if (cmds.empty()) return Json::Value();
    // Only the first command is logged, so that the log matches what is written: of three commands
    // passed in, the last two appear in neither.
    if (logging(logTo)) logOf(cmds.front(), logTo);
    return pointOf(cmds.front());
}

// The commands are ignored, however many there are, and no log line is written. The two
// specialisations after it do the same.
template <>
Json::Value weldingBody(const std::vector<AW::WeaveOffCommand>&, const XService&) {
    return Json::Value();
}
template <>
Json::Value weldingBody(const std::vector<AW::LaserTrackOffCommand>&, const XService&) {
    return Json::Value();
}
template <>
Json::Value weldingBody(const std::vector<AW::SegOffCommand>&, const XService&) {
    return Json::Value();
}

// The base move's check runs first and && stops at the first failure, so why describes the
// earliest problem found. The arc set's distance must be finite even when arc_data is empty and
// the distance would not be sent.
bool weldingSendable(const AW::WMoveLCommand& cmd, Refusal& why) {
    return sendable(static_cast<const MoveLCommand&>(cmd), why) && weldingExtras(cmd.arc_set_opt, why);
}

bool weldingSendable(const AW::WMoveCCommand& cmd, Refusal& why) {
    return sendable(static_cast<const MoveCCommand&>(cmd), why) && weldingExtras(cmd.arc_set_opt, why);
}

bool weldingSendable(const AW::WMoveCFCommand& cmd, Refusal& why) {
    return sendable(static_cast<const MoveCFCommand&>(cmd), why) && weldingExtras(cmd.arc_set_opt, why);
}

// The pendulum's own offsets replace the inherited one, which is never sent.
bool weldingSendable(const AW::WMoveLPendulumCommand& cmd, Refusal& why) {
    // A disabled start posture is not sent, so its contents, NaN included, do not block the
    // command.
    const bool startAux =
        !cmd.enableStartAux || sendable(cmd.startAux, cmd.startAuxOffset, why, "startAux", "startAuxOffset");
    // Speed -1 passes as "not given" and -2 is refused. No zone is tested because the body writes
    // 0 in any case. Both ends of the frequency and dwell ranges are allowed: 0.1 Hz and 5 Hz
    // pass, 6 Hz does not.
    return startAux && why.require(within(cmd.speed, kCommandSpeedZone), "speed", "below -1 (-1: the default speed)") &&
           why.finite(cmd.rotSpeed, "rotSpeed") && weldingExtras(cmd.arc_set_opt, why) &&
           sendable(cmd.target, cmd.targetOffset, why, "target", "targetOffset") &&
           sendable(cmd.targetAux, cmd.targetAuxOffset, why, "targetAux", "targetAuxOffset") &&
           why.within(cmd.frequency, kPendulumFrequency, "frequency") &&
           why.within(cmd.dwellTimeLeft, kPendulumDwell, "dwellTimeLeft") &&
           why.within(cmd.dwellTimeRight, kPendulumDwell, "dwellTimeRight");
}

// The feed switch decides which time rule applies: time 0 is accepted with feed false and refused
// with feed true, where at least 0.1 s is needed. The speed only has to be finite; its size is
// left to the controller.
bool weldingSendable(const AW::FeedOnWireCommand& cmd, Refusal& why) {
    double time = 0, speed = 0;
    bool feed = false;
    cmd.getFeedOnWireData(time, speed, feed);
    return processTimeSendable(time, feed, why) && why.finite(speed, "speed");
}

// Here reverse plays the part of the running switch, so a retract follows the same time rule as a
// feed.
bool weldingSendable(const AW::FeedBackWireCommand& cmd, Refusal& why) {
    double time = 0, speed = 0;
    bool reverse = false;
    cmd.getFeedBackWireData(time, speed, reverse);
    return processTimeSendable(time, reverse, why) && why.finite(speed, "speed");
}

}  // namespace qorvex::internal::motion
