// Handlers of the seam search and the seam intersection; see laser_search_sim.h.

#include "sim/subsystems/laser_search_sim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "sim/arm/motion_rules.h"
#include "sim/server/wire.h"

namespace tandu::sim {

namespace {

// Answers the two arc-welding keys and ties the laser search to the start of motion. A request
// with an integral id is acknowledged and queued in waiting_ by take; the next "move.continue"
// that is not refused calls startSearches, which empties the queue and arms a timer for each
// search that is to be answered. When a timer fires, its results go out under the request's id and
// the counter moves. The intersection is a pure calculation on its param and touches none of this
// state.
constexpr const char* kSearchKey = "arc_weld_sdk.laser_search";
constexpr int kSearchAccepted = 1;
constexpr int kMalformedSearch = -1;
constexpr int kCalculationError = -67714;  // "Laser search calculation error"

using Vec = std::array<double, 3>;

// Reads the first three entries of "trans" and ignores further ones. A missing, short or
// non-numeric "trans" gives nullopt, so that intersection answers -1 instead of computing with
// zeros.
std::optional<Vec> translation(const Json::Value& pose) {
    if (!pose.isObject()) return std::nullopt;
    const Json::Value& trans = pose["trans"];
    if (!trans.isArray() || trans.size() < 3) return std::nullopt;
    Vec out{};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        if (!trans[i].isNumeric()) return std::nullopt;
        out[i] = trans[i].asDouble();
    }
    return out;
}

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec along(const Vec& from, const Vec& direction, double by) {
    return {from[0] + by * direction[0], from[1] + by * direction[1], from[2] + by * direction[2]};
}

Json::Value intersection(const Json::Value& param) {
    const Json::Value& points = param["points"];
    std::array<Vec, 4> p{};
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        const auto point = points.isArray() && points.size() >= 4 ? translation(points[i]) : std::nullopt;
        if (!point) {
            Json::Value refusal;
            refusal["error"] = kMalformedSearch;
            return refusal;
        }
        p[i] = *point;
    }
    // The closest points of p0 + s*d1 and p2 + t*d2.
    const Vec d1 = minus(p[1], p[0]);
    const Vec d2 = minus(p[3], p[2]);
    const Vec w = minus(p[0], p[2]);
    const double a = dot(d1, d1), b = dot(d1, d2), c = dot(d2, d2), d = dot(d1, w), e = dot(d2, w);
    const double denominator = a * c - b * b;
    // Scaling by a * c makes the limit independent of how far apart the given points are. The
    // negated comparison also catches two equal points, where both sides are 0, and NaN, so the
    // divisions below never see a zero.
    if (!(std::abs(denominator) > 1e-12 * a * c)) {
        Json::Value refusal;
        refusal["error"] = kCalculationError;
        refusal["data"] = "parallel lines";
        return refusal;
    }
    // For the points (0,0,0), (1,0,0), (2,-1,1), (2,0,1): a = 1, b = 0, c = 1, d = -2, e = 1, so s
    // = 2 and t = 1. The closest points are (2,0,0) and (2,0,1), and the answer is (2,0,0.5).
    const Vec on1 = along(p[0], d1, (b * e - c * d) / denominator);
    const Vec on2 = along(p[2], d2, (a * e - b * d) / denominator);
    // Starts from the whole first pose so that its other members carry over; only "trans" is
    // replaced.
    Json::Value calc = points[0];
    Json::Value& trans = calc["trans"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) trans.append((on1[i] + on2[i]) / 2);
    Json::Value answer;
    answer["data"]["calc"] = calc;
    return answer;
}

}  // namespace

LaserSearchState::LaserSearchState(SimController& sim) : sim_(sim) {
    Json::Value point;
    for (double v : {0.4, 0.1, 0.3}) point["trans"].append(v);
    for (double v : {3.14159, 0.0, 1.5708}) point["rot"].append(v);
    values_.result["data"]["found"] = true;
    values_.result["data"]["point"] = point;
}

void LaserSearchState::take(const ConnectionHandle& connection, const Json::Value& id) {
    waiting_.push_back({connection, id});
    change([](LaserSearchValues& v) { ++v.searchesTaken; });
    sim_.notifyChanged();
}

bool LaserSearchState::startSearches() {
    const bool any = !waiting_.empty();
    const LaserSearchValues now = values();
    for (auto& search : waiting_) {
        // The search is still dropped by the clear below, so turning sendResult on later does not
        // bring its result back.
        if (!now.sendResult) continue;
        std::vector<Json::Value> results{now.result};
        results.insert(results.end(), now.furtherResults.begin(), now.furtherResults.end());
        // One write, so that the results arrive back to back.
        std::string bytes;
        for (const Json::Value& result : results) {
            Json::Value message;
            message["c"][kSearchKey] = result;
            message["id"] = search.id;
            bytes += frame(message);
        }
        auto timer = std::make_shared<asio::steady_timer>(sim_.ioContext(), now.resultDelay);
        // Kept so that shutdown can cancel it; the handler holds a second reference and removes
        // this one after sending.
        timers_.push_back(timer);
        timer->async_wait(
            [this, timer, connection = search.connection, bytes, count = results.size()](const std::error_code& error) {
                if (error) return;  // cancelled at shutdown
                connection.sendRaw(bytes);
                change([count](LaserSearchValues& v) { v.resultsSent += count; });
                sim_.notifyChanged();
                timers_.erase(std::find(timers_.begin(), timers_.end(), timer));
            });
    }
    waiting_.clear();
    return any;
}

void LaserSearchState::shutdown() {
    for (auto& timer : timers_) timer->cancel();
    waiting_.clear();
}

void installLaserSearchHandlers(SimController& sim) {
    sim.handle(kSearchKey, [](HandlerContext& context) {
        // A search without a numeric id could never be answered.
        if (!context.request.id.isIntegral()) return Json::Value(kMalformedSearch);
        context.sim.extension<LaserSearchState>().take(context.connection, context.request.id);
        return Json::Value(kSearchAccepted);
    });
    sim.handle("arc_weld_sdk.calc_intersection", [](HandlerContext& context) { return intersection(context.param); });
    // Fetched before the key is registered again, because the new handler has to call the earlier
    // one.
    Handler startMotion = sim.handlerOf("move.continue");
    sim.handle("move.continue", [startMotion](HandlerContext& context) {
        Json::Value answer = startMotion ? startMotion(context) : Json::Value(0);
        // A search moves the arm: where the robot's state allows no search
        // the start is refused, and the searches wait for a start that is
        // allowed.
        if (const auto refused = motionRefusal(context.sim, MotionKind::search)) return Json::Value(*refused);
        // A search is a motion to start even when no move is queued.
        if (context.sim.extension<LaserSearchState>().startSearches()) answer = 0;
        return answer;
    });
}

}  // namespace tandu::sim
