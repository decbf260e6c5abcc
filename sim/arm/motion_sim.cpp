// The executor of queued motion commands and the keys that drive it.

#include "sim/arm/motion_sim.h"

#include <algorithm>
#include <future>
#include <set>
#include <string>

#include <asio/post.hpp>

#include "sim/arm/motion_rules.h"
#include "sim/arm/path_recording.h"
#include "sim/arm/robot_motion.h"
#include "sim/server/wire.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

// Holds queued motion commands as single points, gives them out in order and reports how they
// ended on the feedback topic. onQueued splits a command into pending points; takeNext releases
// them only while running is set, which onContinue does after asking motionRefusal. reportFinished
// and reportFailed then close what was taken, and a failure or an interrupt ends the whole queue
// through _end. The handlers update the shared MotionValues first and then start or halt
// RobotMotion to match.
const char* const kFeedbackTopic = "move.last_error_with_setting";

// The replay of a stored path, and the controller's code when none is
// stored under its name ("Path not found").
const char* const kReplay = "move.replay";
constexpr int kPathNotFound = -60511;

// The message of a command ended by a change of the robot's state. A client
// reads a message naming "ik" as a kinematics error and one naming "finish"
// as reached: this one names neither.
const char* const kInterrupted = "interrupted: the robot's state allows no motion";
// The message of a command dropped with the queue when a move before it
// failed, whichever program queued either; it names neither either.
const char* const kDropped = "dropped: a move queued before it failed";

bool isQueuedCommand(const HandlerContext& context) {
    return context.request.verb == "c" && context.request.hasStringId();
}

// A move sent for immediate execution: a motion kind under a numeric id. It
// joins the same queue, reported under the decimal text of its id.
bool isImmediateMove(const HandlerContext& context) {
    static const std::set<std::string> kinds{"move.j", "move.jc", "move.l", "move.c", "move.cf", "move.sp"};
    return context.request.verb == "c" && context.request.id.isIntegral() && kinds.count(context.key) > 0;
}

// Gives the feedback its wire form, {"n": {topic: feedback}, "ts": milliseconds}.
Json::Value notification(const Json::Value& feedback) {
    Json::Value message(Json::objectValue);
    message["n"][kFeedbackTopic] = feedback;
    message["ts"] = static_cast<Json::Int64>(epochMillis());
    return message;
}

// Id "m1" with custom "left" is reported as "m1*left"; a missing, empty or non-string custom
// leaves "m1". Only the reported id changes: the point also keeps the bare id as its command, by
// which _end groups points.
std::string reportedId(const std::string& id, const Json::Value& point) {
    if (point.isObject() && point["custom"].isString() && !point["custom"].asString().empty()) {
        return id + "*" + point["custom"].asString();
    }
    return id;
}

}  // namespace

MotionSim::MotionSim(SimController& sim) : sim_(sim) {}

Json::Value MotionSim::feedback(const std::string& id, int point, const std::string& msg, std::optional<int> error) {
    Json::Value value(Json::objectValue);
    // Without an error the member is left out altogether, whereas finishMessage sends an explicit
    // 0.
    if (error) value["error"] = *error;
    value["data"]["id"] = id;
    value["data"]["point"] = point;
    value["data"]["msg"] = msg;
    return value;
}

Json::Value MotionSim::finishMessage(const MotionPoint& point) {
    return notification(feedback(point.id, point.index, "finish", 0));
}

// Removes up to count points from the front, whether or not the queue is running, and counts them
// as finished. Asked for 3 with 2 pending, it returns 2.
std::vector<MotionPoint> MotionSim::_take(std::size_t count) {
    std::vector<MotionPoint> taken;
    change([&](MotionValues& v) {
        while (count-- > 0 && !v.pending.empty()) {
            taken.push_back(std::move(v.pending.front()));
            v.pending.pop_front();
        }
        v.finished += taken.size();
    });
    sim_.notifyChanged();
    return taken;
}

// Call this from outside the I/O thread: it blocks until the task posted there has run.
std::size_t MotionSim::finishNext(std::size_t count) {
    // Sent from the I/O thread, like every other message of the executor,
    // so that feedback keeps the order of the queue.
    auto done = std::make_shared<std::promise<std::size_t>>();
    // The promise is shared with the posted task, so it still exists if the task runs after the
    // wait below has ended.
    auto result = done->get_future();
    asio::post(sim_.ioContext(), [this, count, done] {
        const auto points = _take(count);
        for (const MotionPoint& point : points) sim_.push(finishMessage(point));
        done->set_value(points.size());
    });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 0;
    return result.get();
}

void MotionSim::sendFeedback(const Json::Value& value) { sim_.push(notification(value)); }

// Counts commands, not points: a path of three points adds one entry. The count is a running total
// that onReset does not lower.
bool MotionSim::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    return sim_.waitFor([&] { return values().received.size() >= count; }, timeout);
}

// Failures and dropped commands raise this count too, so reaching it does not mean that the moves
// succeeded.
bool MotionSim::waitForFinished(std::size_t count, std::chrono::milliseconds timeout) {
    return sim_.waitFor([&] { return values().finished >= count; }, timeout);
}

// The answer 0 means accepted, not reached; the outcome follows as feedback. Whether motion is
// allowed is not asked here but in onContinue.
Json::Value MotionSim::onQueued(HandlerContext& context) {
    const std::string id = context.request.id.asString();
    std::optional<std::vector<Posture>> replayed;
    if (context.key == kReplay) {
        const Json::Value& name = context.param.isObject() ? context.param["name"] : Json::Value::nullSingleton();
        if (name.isString()) replayed = sim_.extension<PathRecording>().path(name.asString());
        // Returns before the change below, so a replay that is not found is neither queued nor
        // listed as received.
        if (!replayed || replayed->empty()) return Json::Value(kPathNotFound);
    }
    bool run = false;
    change([&](MotionValues& v) {
        v.received.push_back(id);
        const Json::Value& path = context.param.isObject() ? context.param["path"] : Json::Value::nullSingleton();
        if (replayed) {
            // Through each posture recorded, at the rate asked of the
            // joints' speeds; reached once at the last.
            Json::Value traj(Json::objectValue);
            // The parameter is known to be an object here, since replayed is set only from its
            // name.
            const Json::Value& rate = context.param["rate"];
            traj["jnt_speed"] = rate.isNumeric() ? rate.asDouble() : 1.0;
            for (std::size_t i = 0; i < replayed->size(); ++i) {
                Json::Value point(Json::objectValue);
                for (double q : (*replayed)[i]) point["point"].append(q);
                point["traj"] = traj;
                // The last member is true only for the final posture: three postures carry false,
                // false, true. All share index 0 and the same command.
                v.pending.push_back({id, 0, point, id, i + 1 == replayed->size()});
            }
        } else if (path.isArray()) {
            // An empty path queues nothing, yet the command counts as received and is answered 0.
            for (Json::ArrayIndex i = 0; i < path.size(); ++i) {
                v.pending.push_back({reportedId(id, path[i]), static_cast<int>(i), path[i], id});
            }
        } else {
            v.pending.push_back({reportedId(id, context.param), 0, context.param, id});
        }
        run = v.running;
    });
    sim_.notifyChanged();
    // A running queue may have run dry, so the arm is prompted again; otherwise the points wait
    // for onContinue.
    if (run) sim_.extension<RobotMotion>().run();
    return Json::Value(0);
}

// The point leaves pending but is not yet counted as finished. From then on the queue no longer
// knows it, which is why _end is given the move under way separately and onContinue asks underWay.
std::optional<MotionPoint> MotionSim::takeNext() {
    std::optional<MotionPoint> next;
    change([&](MotionValues& v) {
        if (!v.running || v.pending.empty()) return;
        next = std::move(v.pending.front());
        v.pending.pop_front();
    });
    return next;
}

void MotionSim::reportFinished(const Json::Value& feedback) {
    // Counted before the feedback goes out, so a client that hears it finds the count already
    // raised.
    change([](MotionValues& v) { ++v.finished; });
    sendFeedback(feedback);
    sim_.notifyChanged();
}

void MotionSim::reportFailed(const MotionPoint& failed, const Json::Value& feedback, int code) {
    // The failed command's own later points go with it, answered by its
    // failure.
    _end({}, &feedback, failed.command, code, kDropped);
}

void MotionSim::interrupt(int code) {
    // The abandoned move, if there was one, is answered first, and its command's remaining points
    // then get no answer of their own.
    _end(sim_.extension<RobotMotion>().abandon(), nullptr, std::string(), code, kInterrupted);
}

// Ends the queue with one answer per command. Say A fails at its point 1 with its point 2 pending,
// followed by B's points 0 and 1: A's failure is sent, then B's point 0 with the reason and code.
// A's point 2 and B's point 1 go silently, and finished rises by 2.
void MotionSim::_end(std::optional<MotionPoint> underWay, const Json::Value* failure,
                     const std::string& answeredCommand, int code, const char* why) {
    std::vector<MotionPoint> answered;
    if (underWay) answered.push_back(std::move(*underWay));
    // The queue is ended before any answer goes out: a client that hears
    // one finds nothing left running.
    change([&](MotionValues& v) {
        if (failure != nullptr) ++v.finished;
        for (MotionPoint& point : v.pending) {
            // A command counts as seen if its failure is the one being sent or an earlier point of
            // it is already in answered.
            const bool seen = point.command == answeredCommand ||
                              std::any_of(answered.begin(), answered.end(),
                                          [&](const auto& a) { return a.command == point.command; });
            if (!seen) answered.push_back(std::move(point));
        }
        v.pending.clear();
        v.running = false;
        v.finished += answered.size();
    });
    if (failure != nullptr) sendFeedback(*failure);
    for (const MotionPoint& point : answered) sendFeedback(feedback(point.id, point.index, why, code));
    sim_.notifyChanged();
}

// Sets running before calling run, because takeNext yields nothing while it is false.
Json::Value MotionSim::onContinue(HandlerContext&) {
    if (const auto refused = motionRefusal(sim_, MotionKind::queued)) return Json::Value(*refused);
    auto& robot = sim_.extension<RobotMotion>();
    bool queued = false;
    change([&](MotionValues& v) {
        // A move halted midway is no longer in pending, so an empty queue can still have something
        // to resume.
        queued = !v.pending.empty() || robot.underWay();
        if (queued) v.running = true;
    });
    if (!queued) return Json::Value(-1);
    robot.run();
    return Json::Value(0);
}

// Pending points stay and no feedback is sent, so onContinue can pick the queue up again.
Json::Value MotionSim::onPause() {
    change([](MotionValues& v) { v.running = false; });
    sim_.extension<RobotMotion>().halt();
    return Json::Value(0);
}

// Ends a jog as well as halting the queue, but keeps the pending points; only onReset discards
// them. stopDisallowedMotion also uses it to end a jog.
Json::Value MotionSim::onStop() {
    change([](MotionValues& v) {
        v.running = false;
        v.jogging = false;
    });
    auto& robot = sim_.extension<RobotMotion>();
    robot.endJog();
    robot.halt();
    return Json::Value(0);
}

// Unlike _end, this clears the pending points without answering them or raising finished, so a
// wait on that count must not include them.
Json::Value MotionSim::onReset() {
    change([](MotionValues& v) {
        v.pending.clear();
        v.running = false;
    });
    sim_.extension<RobotMotion>().drop();
    sim_.notifyChanged();
    return Json::Value(0);
}

// A refused jog leaves lastJog as it was. An accepted one sets jogging, which stays set until
// onStop clears it.
Json::Value MotionSim::onJog(const Json::Value& param) {
    if (const auto refused = motionRefusal(sim_, MotionKind::jog)) return Json::Value(*refused);
    change([&](MotionValues& v) {
        v.jogging = true;
        v.lastJog = param;
    });
    sim_.extension<RobotMotion>().jog(param);
    return Json::Value(0);
}

Json::Value MotionSim::onDefault(const std::string& key, const Json::Value& value) {
    // Any key other than the speed one writes the zone, so register this only for the two keys
    // listed in installMotionHandlers. The value is stored as received.
    change([&](MotionValues& v) { (key == "move.default_speed" ? v.defaultSpeed : v.defaultZone) = value; });
    return Json::Value(0);
}

void installMotionHandlers(SimController& sim) {
    auto queued = [](HandlerContext& context) {
        // Other requests under these prefixes are acknowledged with 0 and leave the queue
        // untouched, as is a move.replay under a numeric id.
        if (!isQueuedCommand(context) && !isImmediateMove(context)) return Json::Value(0);
        return context.sim.extension<MotionSim>().onQueued(context);
    };
    sim.handlePrefix("move.", queued);
    sim.handlePrefix("arc_weld_sdk.", queued);
    sim.handle("move.continue",
               [](HandlerContext& context) { return context.sim.extension<MotionSim>().onContinue(context); });
    sim.handle("move.pause", [](HandlerContext& context) { return context.sim.extension<MotionSim>().onPause(); });
    sim.handle("move.stop", [](HandlerContext& context) { return context.sim.extension<MotionSim>().onStop(); });
    sim.handle("move.reset", [](HandlerContext& context) { return context.sim.extension<MotionSim>().onReset(); });
    sim.handle("move.jog",
               [](HandlerContext& context) { return context.sim.extension<MotionSim>().onJog(context.param); });
    for (const char* key : {"move.default_speed", "move.default_zone"}) {
        sim.handle(key, [](HandlerContext& context) {
            return context.sim.extension<MotionSim>().onDefault(context.key, context.param);
        });
    }
}

}  // namespace tandu::sim
