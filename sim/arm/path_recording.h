#pragma once

// The controller's path recording: "move.record.start" samples the joints
// (every RobotMotion::kTick, each posture once) until "move.record.stop",
// which samples them a last time and keeps the recording in the cache; "move.record.save" stores the
// cached recording under a name, and a queued "move.replay" {"name",
// "rate"} takes the arm along a stored path (MotionSim). As a controller
// does, it refuses:
//   - a start or a stop while the arm moves (queued motion, a jog or a
//     real-time motion under way): -340 "the path does not start from idle
//     state", -341 "the path does not end with idle state"; a stop refused
//     so ends the recording and caches nothing;
//   - a stop of a recording in which the arm never moved: -337 "recorded
//     path is too short", nothing cached;
//   - a save with the motors off: -342; a save with nothing cached that
//     renames no stored path ("as"): -352 "empty path cache".
// A start while recording, a stop without one and a rename or removal of a
// path not stored answer -1.
//
//   auto& recording = sim->extension<PathRecording>();
//   recording.values().paths.at("taught");   // the postures of a stored path

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

using Posture = std::vector<double>;  // the joints, rad

struct PathRecordingValues {
    bool recording = false;
    std::vector<Posture> samples;                       // of the recording under way or cached
    bool cached = false;                                // a finished recording waits in the cache
    std::map<std::string, std::vector<Posture>> paths;  // stored paths
};

class PathRecording : public LockedExtension<PathRecordingValues> {
public:
    explicit PathRecording(SimController& sim);
    void shutdown() override;

    // The postures of the stored path `name`; nullopt when none is stored.
    std::optional<std::vector<Posture>> path(const std::string& name) const;

    // Used by the handlers (I/O thread): the controller's answer to each.
    int onStart(const Json::Value& param);
    int onStop();
    int onCancel();
    int onSave(const Json::Value& param);
    int onRemove(const Json::Value& param);
    int onRemoveAll();

private:
    // True while nothing moves the arm.
    bool _atRest() const;
    void _sample();
    void _schedule();

    SimController& sim_;
    asio::steady_timer timer_;
    bool shutDown_ = false;
};

}  // namespace tandu::sim
