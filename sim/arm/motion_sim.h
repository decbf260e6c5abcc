#pragma once

// The controller's executor of queued motion commands.
//
//   auto& motion = sim->extension<MotionSim>();
//   ... client sends {"c": {"move.l": body}, "id": "l#0"} ...  // acknowledged, queued
//   motion.finishNext(1);          // "finish" feedback for the oldest point
//   ... client sends "move.continue" ...                      // runs everything queued
//   motion.values().received       // a copy of the executor's state, taken under its lock
//
// A queued command is any "c" request with a string id whose key starts with
// "move." (other than the control keys below) or "arc_weld_sdk.", and any
// motion kind ("move.j", "jc", "l", "c", "cf", "sp") sent under a numeric id
// for immediate execution, reported under the id's decimal text. Unless a
// script answers for its key (then the command is not queued), it is
// acknowledged with 0 and queued with one point per element of its "path",
// or one point without a path; a "move.replay" {"name", "rate"} is queued
// as one point per posture of the stored path (path_recording.h), moving
// the joints at `rate` times their speed (1 at most) and reported once, at
// the last, or answered -60511 ("Path not found") without being queued when
// no path is stored under its name. Running, the points move the robot's joints
// one after another (robot_motion.h), and each is reported, once the joints
// are at its target, by one notification {"n": {"move.last_error_with_setting":
// {"error": 0, "data": {"id": id or "id*custom", "point": k, "msg":
// "finish"}}}} in queue order; a target that is no pose or joint list moves
// nothing and finishes. A Cartesian target the arm cannot reach from where
// it stands is answered as a controller answers a failed inverse
// kinematics: {"data": {"id", "point", "msg": "ik failed: target out of
// reach"}} without "error" (a client reads a message naming "ik" as its
// kinematics error, -32), the joints stay, and the queue stops: the points
// queued after it are dropped, each command among them answered {"error":
// -32, "data": {"id", "point", "msg": "dropped: a move queued before it
// failed"}} on its first point (whichever connection queued it: every
// connection shares the one queue), and nothing runs until the next
// continue. A
// running queue that the robot's state no longer allows (the motors
// switched off, motion_rules.h) ends the same way, each of its commands
// answered {"error": code, "data": {"id", "point", "msg": "interrupted:
// the robot's state allows no motion"}} (interrupt).
//
// Control keys: "move.continue" (the controller's refusal when the robot's
// state allows no queued motion, motion_rules.h; -1 with nothing to run;
// else 0 and run),
// "move.pause" (the joints stop; continue resumes the point under way),
// "move.stop" (as pause, and ends a jog), "move.reset" (drops every queued
// point and the one under way), "move.jog" (moves the joints until stopped;
// refused as motion_rules.h says),
// and the sets "move.default_speed" and "move.default_zone". While running, a
// newly queued command runs after those before it. Scripts on these keys
// answer instead, without any effect on the executor or the joints.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// One queued point, as its "finish" feedback reports it.
struct MotionPoint {
    std::string id;  // "id" or "id*custom"
    int index = 0;
    Json::Value point;    // the point object as sent: "point" (the target), "traj", ...
    std::string command;  // the id of the command it came in, as sent
    // False for a point on the way that no feedback reports (a replayed
    // path's but the last).
    bool reported = true;
};

struct MotionValues {
    std::deque<MotionPoint> pending;    // queued points, oldest first
    std::vector<std::string> received;  // ids of queued commands in arrival order, as sent
    std::size_t finished = 0;           // points reported finished (or failed)
    bool running = false;
    bool jogging = false;
    Json::Value defaultSpeed;
    Json::Value defaultZone;
    Json::Value lastJog;
};

class MotionSim : public LockedExtension<MotionValues> {
public:
    explicit MotionSim(SimController& sim);

    // Reports the oldest `count` queued points finished (fewer when fewer
    // wait) without moving the joints: a test's scripted feedback. Returns
    // how many were reported. Must not be called from a handler.
    std::size_t finishNext(std::size_t count);
    // Sends one feedback notification with this content (the value of
    // "move.last_error_with_setting").
    void sendFeedback(const Json::Value& feedback);
    static Json::Value feedback(const std::string& id, int point, const std::string& msg,
                                std::optional<int> error = std::nullopt);

    // Waits until this many queued commands have arrived.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until this many points have been reported finished.
    bool waitForFinished(std::size_t count, std::chrono::milliseconds timeout);

    // Used by the robot's motion (I/O thread): the next queued point while
    // running, the feedback of one done, and that of one that cannot be
    // carried out (`failed`), which stops the queue and drops what waits in
    // it: each other command queued, by whichever connection, is answered
    // on its first point waiting with `code`, the error a client reads from
    // `feedback`. Every answer counts in MotionValues::finished.
    std::optional<MotionPoint> takeNext();
    void reportFinished(const Json::Value& feedback);
    void reportFailed(const MotionPoint& failed, const Json::Value& feedback, int code);

    // Ends a running queue that the robot's state no longer allows
    // (motion_rules.h), answering with `code`: the point under way, then
    // each command queued after it on its first point waiting; the queue is
    // dropped and the joints stop where they are. Each answer counts in
    // MotionValues::finished. I/O thread.
    void interrupt(int code);

    // Used by the handlers (I/O thread).
    Json::Value onQueued(HandlerContext& context);
    Json::Value onContinue(HandlerContext& context);
    Json::Value onPause();
    Json::Value onStop();
    Json::Value onReset();
    Json::Value onJog(const Json::Value& param);
    Json::Value onDefault(const std::string& key, const Json::Value& value);

private:
    static Json::Value finishMessage(const MotionPoint& point);
    // Ends the queue, dropping every point waiting, then sends `failure`
    // (when given) and answers `underWay` and each command waiting other
    // than `answeredCommand` on its first point, with `code` and `why`.
    void _end(std::optional<MotionPoint> underWay, const Json::Value* failure, const std::string& answeredCommand,
              int code, const char* why);
    // Takes up to `count` points off the queue.
    std::vector<MotionPoint> _take(std::size_t count);

    SimController& sim_;
};

}  // namespace tandu::sim
