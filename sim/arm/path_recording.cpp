// Path recording and the stored paths (path_recording.h).

#include "sim/arm/path_recording.h"

#include "sim/arm/robot_motion.h"
#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

// The controller's codes (path_recording.h).
constexpr int kRecordingRefused = -1;
constexpr int kRecordingTooShort = -337;
constexpr int kNotStartedAtRest = -340;
constexpr int kNotEndedAtRest = -341;
constexpr int kSavedMotorsOff = -342;
constexpr int kNothingRecorded = -352;

PathRecording& recordingOf(HandlerContext& context) { return context.sim.extension<PathRecording>(); }

}  // namespace

// The timer runs on the simulator's I/O context, the one the handlers run on, so ticks and
// requests do not overlap there.
PathRecording::PathRecording(SimController& sim) : sim_(sim), timer_(sim.ioContext()) {}

// Cancelling cannot call back a wait that has already expired and whose handler is queued, so the
// flag is set too and checked when that handler runs.
void PathRecording::shutdown() {
    shutDown_ = true;
    timer_.cancel();
}

// Hands out a copy made under the lock, so a replay keeps its postures even if the path is removed
// or replaced meanwhile.
std::optional<std::vector<Posture>> PathRecording::path(const std::string& name) const {
    return read([&](const PathRecordingValues& v) -> std::optional<std::vector<Posture>> {
        const auto found = v.paths.find(name);
        if (found == v.paths.end()) return std::nullopt;
        return found->second;
    });
}

// "idleing" and "joging" are what RobotMotion shows while the joints move; "jog", left by a jog
// that stopped by itself, counts as rest. A real-time motion does not show in these states, so it
// is asked for separately.
bool PathRecording::_atRest() const {
    const std::string state = sim_.extension<RobotState>().values().state;
    if (state == "idleing" || state == "joging") return false;
    return !sim_.extension<RtControlSim>().read([](const RtControlValues& v) { return v.moving; });
}

void PathRecording::_sample() {
    const Posture joints = sim_.extension<RobotState>().values().jointPos;
    bool recording = false;
    change([&](PathRecordingValues& v) {
        recording = v.recording;
        // Compares with the last sample alone: postures A, A, B, A are kept as A, B, A, so a path
        // may pass the same place twice.
        if (recording && (v.samples.empty() || v.samples.back() != joints)) v.samples.push_back(joints);
    });
    // This ends the chain of ticks after a stop or a cancel, even when a tick was already queued.
    if (!recording) return;
    sim_.notifyChanged();
    _schedule();
}

void PathRecording::_schedule() {
    if (shutDown_) return;
    // Setting a new expiry aborts a wait still pending, whose handler then returns on its error,
    // so a stop followed at once by a start leaves one chain of ticks.
    timer_.expires_after(RobotMotion::kTick);
    timer_.async_wait([this](const asio::error_code& ec) {
        if (ec || shutDown_) return;
        _sample();
    });
}

int PathRecording::onStart(const Json::Value& param) {
    if (!param.isObject() || !param["duration"].isInt()) return kRecordingRefused;
    // Checked before the recording flag: a start during a recording answers -340 while the arm
    // moves and -1 while it rests.
    if (!_atRest()) return kNotStartedAtRest;
    bool started = false;
    change([&](PathRecordingValues& v) {
        if (v.recording) return;
        v.recording = true;
        // A finished recording not yet saved is lost here.
        v.cached = false;
        v.samples.clear();
        started = true;
    });
    if (!started) return kRecordingRefused;
    // Takes the starting posture at once and arms the timer.
    _sample();
    return 0;
}

int PathRecording::onStop() {
    const bool atRest = _atRest();
    const Posture joints = sim_.extension<RobotState>().values().jointPos;
    int result = 0;
    change([&](PathRecordingValues& v) {
        // Returning here leaves a cached recording as it was.
        if (!v.recording) {
            result = kRecordingRefused;
            return;
        }
        v.recording = false;
        // The path ends where the arm stands, sampled since the last tick
        // or not.
        if (v.samples.empty() || v.samples.back() != joints) v.samples.push_back(joints);
        // Motion outranks length. An arm that stayed at A has the one sample A, since the last
        // equals it, and gets -337; one that went from A to B has two and is cached.
        if (!atRest) {
            result = kNotEndedAtRest;
        } else if (v.samples.size() < 2) {
            result = kRecordingTooShort;
        }
        v.cached = result == 0;
        // Keeps the rule that samples outlive a recording only while cached is set.
        if (!v.cached) v.samples.clear();
    });
    timer_.cancel();
    return result;
}

// Also discards a finished recording waiting in the cache, and answers 0 with nothing to cancel.
int PathRecording::onCancel() {
    change([](PathRecordingValues& v) {
        v.recording = false;
        v.cached = false;
        v.samples.clear();
    });
    timer_.cancel();
    return 0;
}

int PathRecording::onSave(const Json::Value& param) {
    if (!param.isObject() || !param["name"].isString()) return kRecordingRefused;
    // Comes before the cache is touched, so a save refused here can be repeated once the motors
    // are on.
    if (sim_.extension<RobotState>().values().power != "on") return kSavedMotorsOff;
    const std::string name = param["name"].asString();
    const std::string as = param["as"].isString() ? param["as"].asString() : std::string();
    int result = 0;
    change([&](PathRecordingValues& v) {
        if (v.cached) {
            // With a cached recording, name "a" and as "b" store it under "b" and leave a stored
            // "a" alone; without one, the same request renames "a" to "b". Either way a path
            // already under "b" is replaced.
            v.paths[as.empty() ? name : as] = std::move(v.samples);
            v.samples.clear();
            v.cached = false;
            return;
        }
        if (as.empty()) {
            result = kNothingRecorded;
            return;
        }
        const auto found = v.paths.find(name);
        if (found == v.paths.end()) {
            result = kRecordingRefused;
            return;
        }
        // Moved out and erased before the insertion, so renaming a path to its own name keeps it.
        std::vector<Posture> postures = std::move(found->second);
        v.paths.erase(found);
        v.paths[as] = std::move(postures);
    });
    return result;
}

int PathRecording::onRemove(const Json::Value& param) {
    if (!param.isString()) return kRecordingRefused;
    bool removed = false;
    change([&](PathRecordingValues& v) { removed = v.paths.erase(param.asString()) == 1; });
    return removed ? 0 : kRecordingRefused;
}

int PathRecording::onRemoveAll() {
    change([](PathRecordingValues& v) { v.paths.clear(); });
    return 0;
}

void installPathRecordingHandlers(SimController& sim) {
    sim.handle("move.record.start",
               [](HandlerContext& context) { return Json::Value(recordingOf(context).onStart(context.param)); });
    sim.handle("move.record.stop", [](HandlerContext& context) { return Json::Value(recordingOf(context).onStop()); });
    sim.handle("move.record.cancel",
               [](HandlerContext& context) { return Json::Value(recordingOf(context).onCancel()); });
    sim.handle("move.record.save",
               [](HandlerContext& context) { return Json::Value(recordingOf(context).onSave(context.param)); });
    sim.handle("move.record.remove",
               [](HandlerContext& context) { return Json::Value(recordingOf(context).onRemove(context.param)); });
    sim.handle("move.record.remove.all",
               [](HandlerContext& context) { return Json::Value(recordingOf(context).onRemoveAll()); });
    sim.handle("move.record.paths", [](HandlerContext& context) {
        // An explicit array, so that with no stored paths the answer is an empty list and not
        // null.
        Json::Value names(Json::arrayValue);
        recordingOf(context).read([&](const PathRecordingValues& v) {
            for (const auto& [name, postures] : v.paths) names.append(name);
            return 0;
        });
        return names;
    });
}

}  // namespace tandu::sim
