#pragma once

// The controller's executor of queued motion commands.
//
//   auto& motion = sim->extension<MotionSim>();
//   ... client sends {"c": {"move.l": body}, "id": "l#0"} ...  // acknowledged, queued
//   motion.finishNext(1);          // "finish" feedback for the oldest point
//   ... client sends "move.continue" ...                      // runs everything queued
//
// A queued command is any "c" request with a string id whose key starts with
// "move." (other than the control keys below) or "arc_weld_sdk.", and any
// motion kind ("move.j", "jc", "l", "c", "cf", "sp") sent under a numeric id
// for immediate execution, reported under the id's decimal text. Unless a
// script answers for its key (then the command is not queued), it is
// acknowledged with 0 and queued with one point per element of its "path",
// or one point without a path. Each point is reported by one notification
// {"n": {"move.last_error_with_setting": {"error": 0, "data": {"id": id or
// "id*custom", "point": k, "msg": "finish"}}}} in queue order.
//
// Control keys: "move.continue" (-1 with nothing to run, else 0 and run),
// "move.pause", "move.stop" (also ends a jog), "move.reset" (drops every
// queued point), "move.jog", and the sets "move.default_speed" and
// "move.default_zone". While running, a newly queued command is reported
// finished right after its acknowledgement. Scripts on these keys answer
// instead, without any effect on the executor.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/sim_controller.h"

namespace tandu::sim {

class MotionSim : public Extension {
public:
    explicit MotionSim(SimController& sim);

    // Reports the oldest `count` queued points finished (fewer when fewer
    // wait); returns how many were reported. Must not be called from a
    // handler.
    std::size_t finishNext(std::size_t count);
    // Sends one feedback notification with this content (the value of
    // "move.last_error_with_setting").
    void sendFeedback(const Json::Value& feedback);
    static Json::Value feedback(const std::string& id, int point, const std::string& msg,
                                std::optional<int> error = std::nullopt);

    // Ids of the queued commands in arrival order, as they were sent.
    std::vector<std::string> receivedIds() const;
    // Waits until this many queued commands have arrived.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until this many points have been reported finished.
    bool waitForFinished(std::size_t count, std::chrono::milliseconds timeout);
    std::size_t pendingPoints() const;
    std::size_t finishedPoints() const;
    bool running() const;
    bool jogging() const;
    Json::Value defaultSpeed() const;
    Json::Value defaultZone() const;
    Json::Value lastJog() const;

    // Used by the handlers (I/O thread).
    Json::Value onQueued(HandlerContext& context);
    Json::Value onContinue(HandlerContext& context);
    Json::Value onPause();
    Json::Value onStop();
    Json::Value onReset();
    Json::Value onJog(const Json::Value& param);
    Json::Value onDefault(const std::string& key, const Json::Value& value);

private:
    struct Point {
        std::string id;  // as reported: "id" or "id*custom"
        int index = 0;
    };
    static Json::Value finishMessage(const Point& point);
    // Takes up to `count` points off the queue.
    std::vector<Point> _take(std::size_t count);

    SimController& sim_;
    mutable std::mutex mutex_;
    std::deque<Point> pending_;
    std::vector<std::string> received_;
    std::size_t finished_ = 0;
    bool running_ = false;
    bool jogging_ = false;
    Json::Value defaultSpeed_;
    Json::Value defaultZone_;
    Json::Value lastJog_;
};

}  // namespace tandu::sim
