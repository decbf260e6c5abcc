#pragma once

// The controller's laser seam search and seam intersection.
//
// "arc_weld_sdk.laser_search" (a command with a numeric id) is acknowledged
// with 1; the search then waits for the motion to start ("move.continue",
// which also starts the queued moves as before, and answers 0 when there
// was a search to start; where the robot's state allows no search,
// motion_rules.h, the start is refused with the controller's code and the
// search waits on). Once started, its result
// follows as a second message under the id of the search's request:
// {"c": {"arc_weld_sdk.laser_search": result}, "id": n}, `resultDelay`
// after the start, or never while `sendResult` is false; `furtherResults`
// follow it back to back under the same id, as a controller that reports a
// search twice would send them. Tests choose the result, its delay and
// whether it comes; a refusal of the search itself, or of the start, is
// scripted (SimController::script) like any other reply:
//
//   auto& search = sim->extension<LaserSearchState>();
//   search.change([](auto& v) { v.resultDelay = std::chrono::milliseconds(300); });
//   ... executeLaserSearch(cmd, true, 50ms, ec) ... // 263: the result comes late
//   sim->waitFor([&] { return search.values().resultsSent == 1; }, 2s);
//
// "arc_weld_sdk.calc_intersection" {"points": [4 or more poses]} answers
// {"data": {"calc": pose}}: the point halfway between the closest points of
// the line through the first two points and the line through the next two,
// with the orientation, arm angle and configuration of the first point;
// {"error": -1} for fewer than 4 readable points and {"error": -67714,
// "data": "parallel lines"} for lines without one closest pair.

#include <chrono>
#include <memory>
#include <vector>

#include <json/value.h>
#include <asio/steady_timer.hpp>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct LaserSearchValues {
    // Placed under the key of the second message; by default a found seam.
    Json::Value result;
    std::chrono::milliseconds resultDelay{0};
    bool sendResult = true;
    // Sent right behind the result, in this order, each as a message of its own.
    std::vector<Json::Value> furtherResults;
    std::size_t searchesTaken = 0;  // acknowledged searches
    std::size_t resultsSent = 0;    // second messages written
};

class LaserSearchState : public LockedExtension<LaserSearchValues> {
public:
    explicit LaserSearchState(SimController& sim);

    // On the I/O thread: remembers a search until the motion starts.
    void take(const ConnectionHandle& connection, const Json::Value& id);
    // On the I/O thread: starts every remembered search; false when there
    // was none.
    bool startSearches();
    void shutdown() override;

private:
    struct Search {
        ConnectionHandle connection;
        Json::Value id;
    };
    SimController& sim_;
    // Touched on the I/O thread only.
    std::vector<Search> waiting_;
    std::vector<std::shared_ptr<asio::steady_timer>> timers_;
};

// Registers both keys and extends "move.continue"; run after the motion
// handlers (from the arc-welding installer).
void installLaserSearchHandlers(SimController& sim);

}  // namespace tandu::sim
