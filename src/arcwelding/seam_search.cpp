// The laser seam search, whose result comes as a second message under the
// id of its request, and the intersection of two found seam lines.

#include <fmt/chrono.h>

#include <tuple>

#include "arcwelding/arc_welding_impl.h"
#include "common/json_conversions.h"
#include "motion_control/motion_payloads.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;
namespace json = internal::json;

namespace {

constexpr const char* kSearchKey = "arc_weld_sdk.laser_search";
constexpr const char* kIntersectionKey = "arc_weld_sdk.calc_intersection";
// The controller's word that it has taken the search.
constexpr int kSearchAccepted = 1;
// The least points that give two lines.
constexpr std::size_t kIntersectionPoints = 4;

using SearchResult = std::tuple<bool, CartesianPosition>;

// The search request, or null when the command holds what must not reach the
// arm: a non-finite number anywhere in the end point (sent or not), or a
// negative speed or zone other than -1 ("not given").
// Whether the search may be handed over: else `why` says which field may not.
// A wait that has ended before it began would hand the search over, and start
// it when asked, only to drop its result.
bool searchSendable(const ArcWelding::LaserSearchCommand& cmd, std::chrono::nanoseconds timeout,
                    internal::Refusal& why) {
    return why.require(timeout >= std::chrono::nanoseconds::zero(), "timeout", "negative") &&
           why.require(cmd.speed >= -1, "speed", fmt::format("{} below -1 (-1: the default speed)", cmd.speed)) &&
           why.require(cmd.zone >= -1, "zone", fmt::format("{} below -1 (-1: the default zone)", cmd.zone)) &&
           why.require(internal::motion::finiteJson(internal::postureToJson(cmd.endPoint, false)), "endPoint",
                       "not finite");
}

// The request of a search that searchSendable passed.
Json::Value searchBody(const ArcWelding::LaserSearchCommand& cmd) {
    Json::Value body(Json::objectValue);
    body["laser_search_data"] = cmd.laserSearchData;
    body["laser_handeye_data"] = cmd.laserHandEyeData;
    if (cmd.speed != -1 || cmd.zone != -1) {
        Json::Value& traj = body["traj"] = Json::Value(Json::objectValue);
        if (cmd.speed != -1) traj["speed"] = cmd.speed / internal::sm;
        if (cmd.zone != -1) traj["zone"] = cmd.zone / internal::sm;
    }
    Json::Value& point = body["point"] = Json::Value(Json::objectValue);
    point["trans"] = internal::doublesToJson(cmd.endPoint.trans.data(), cmd.endPoint.trans.size());
    point["rot"] = internal::doublesToJson(cmd.endPoint.rpy.data(), cmd.endPoint.rpy.size());
    return body;
}

// A pose the controller reports; -260 when it cannot be read.
CartesianPosition readPose(const Json::Value& value, std::error_code& ec) {
    try {
        return internal::jsonToCartesianPosition(value);
    } catch (const Json::Exception&) {
        ec = makeError(kProtocolMismatch);
        return CartesianPosition();
    }
}

// The search's result message: {"data": {"found", "point"}}, or the search's
// failure as an "error" member or an integer. A result without data is 257;
// one of the wrong kind -260.
SearchResult readSearchResult(const Json::Value& result, std::error_code& ec) {
    if (aw::takeVerdict(result, ec)) return {};
    if (!result.isObject()) {
        ec = makeError(result.isNull() ? kResponseUnresolved : kProtocolMismatch);
        return {};
    }
    const Json::Value* data = json::find(result, "data");
    if (!data) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    const Json::Value& found = json::member(*data, "found");
    const std::optional<bool> isFound = found.isNull() ? false : json::toBool(found);
    if (!data->isObject() || !isFound) {
        ec = makeError(kProtocolMismatch);
        return {};
    }
    CartesianPosition pose = readPose(json::member(*data, "point"), ec);
    if (ec) return {};
    return {*isFound, std::move(pose)};
}

// Hands the search over, starts it and waits for it, as asked. Whatever it
// reports, it keeps nothing for the search's id when it returns.
SearchResult runSearch(ArcWelding::Impl& impl, const ArcWelding::LaserSearchCommand& cmd, bool isMove,
                       std::chrono::nanoseconds timeout, std::error_code& ec) {
    Json::Value body = searchBody(cmd);
    XService& channel = *impl.service();
    const auto waitForReply = channel.timeouts().request;
    std::uint64_t id = 0;
    const Json::Value accepted = channel.commandAnsweredTwice(kSearchKey, body, id, ec, waitForReply);
    struct Forget {
        XService& channel;
        std::uint64_t id;
        ~Forget() { channel.forget(id); }
    } forget{channel, id};

    // Anything but a refusal lets the search go on.
    if (ec) return {};
    if (const Json::Value* error = json::find(accepted, "error")) {
        internal::applyReplyCode(*error, ec, kProtocolMismatch);
        return {};
    }
    if (aw::isInteger(accepted) && !(accepted.isInt64() && accepted.asInt64() == kSearchAccepted)) {
        internal::applyReplyCode(accepted, ec, kProtocolMismatch);
        return {};
    }

    if (isMove) {
        std::error_code started;
        Json::Value reply;
        channel.command("move.continue", Json::Value(), reply, started, waitForReply);
        if (timeout == std::chrono::nanoseconds::zero()) {
            // Without a wait the start's outcome is all there is to report.
            aw::takeVerdict(reply, started);
            ec = started;
            return {};
        }
        // A start the controller refused (an e-stop, say) means no result
        // will come: its code ends the search at once instead of the wait
        // ending with a time-out. A start that went unanswered leaves the
        // outcome to the wait.
        if (!started) {
            aw::takeVerdict(reply, started);
            if (started) {
                ec = started;
                return {};
            }
        }
    }
    if (timeout == std::chrono::nanoseconds::zero()) return {};

    Json::Value result;
    channel.waitRecive(kSearchKey, id, result, ec, timeout);
    if (ec) return {};
    return readSearchResult(result, ec);
}

// "data" itself when it is a text, else its "msg" when that is one.
std::string controllerMessage(const Json::Value& result) {
    const Json::Value& data = json::member(result, "data");
    if (data.isString()) return data.asString();
    const Json::Value& msg = json::member(data, "msg");
    return msg.isString() ? msg.asString() : std::string();
}

}  // namespace

std::tuple<bool, CartesianPosition> ArcWelding::executeLaserSearch(LaserSearchCommand cmd, bool isMove,
                                                                   std::chrono::nanoseconds timeout,
                                                                   std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    SearchResult result;
    try {
        if (internal::Refusal why; !searchSendable(cmd, timeout, why)) {
            impl->refuse("executeLaserSearch", why, kArgumentInvalid, ec);
            return {};
        }
        result = runSearch(*impl, cmd, isMove, timeout, ec);
    } catch (const std::exception&) {
        // Only allocation can fail here; the search's outcome is then unknown.
        ec = makeError(kResponseUnresolved);
        result = {};
    }
    impl->log(spdlog::level::info,
              "executeLaserSearch, cmd: laserHandEyeData: {}, laserSearchData: {}, endPoint: {}, speed: {}, zone: {}, "
              "isModve: {}, timeout: {}, ({}), ret: {},{}",
              cmd.laserHandEyeData, cmd.laserSearchData, cmd.endPoint, cmd.speed, cmd.zone, isMove, timeout, ec,
              std::get<0>(result), std::get<1>(result));
    return result;
}

CartesianPosition ArcWelding::calcIntersection(const std::vector<CartesianPosition>& points,
                                               std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    if (points.size() < kIntersectionPoints) {
        ec = makeError(kArgumentInvalid);
        impl->log(spdlog::level::err, "calcIntersection points less than 4 ({})", ec);
        return {};
    }
    try {
        Json::Value body(Json::objectValue);
        Json::Value& list = body["points"] = Json::Value(Json::arrayValue);
        for (const auto& point : points) list.append(internal::postureToJson(point, false));
        if (!internal::motion::finiteJson(body)) {
            impl->refuse("calcIntersection", "points", "a value that is not finite", kArgumentInvalid, ec);
            return {};
        }

        const Json::Value result = impl->command(kIntersectionKey, body, ec);
        std::string message;
        if (!ec) {
            // A positive integer is no code; like 0 it leaves no result.
            if (result.isInt64() && result.asInt64() <= 0) internal::applyReplyCode(result, ec, kProtocolMismatch);
            if (const Json::Value* error = json::find(result, "error")) {
                internal::applyReplyCode(*error, ec, kProtocolMismatch);
            }
            message = controllerMessage(result);
        }
        CartesianPosition intersection;
        if (const Json::Value* calc = ec ? nullptr : json::find(json::member(result, "data"), "calc")) {
            intersection = readPose(*calc, ec);
            if (!ec) {
                impl->log(spdlog::level::info, "calcIntersection {} ({})", points, ec);
                return intersection;
            }
        }
        if (ec) {
            impl->log(spdlog::level::err, "calcIntersection {} ({} {})", points, ec, message);
        } else {
            ec = makeError(kResponseUnresolved);
        }
        return {};
    } catch (const std::exception&) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
}

}  // namespace qorvex
