// Laser seam tracking: its parameters, the sensor frame, start and stop, and
// corrections of the tracked offset.

#include <cmath>
#include <optional>

#include "arcwelding/base_welding_impl.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using namespace internal::error_codes;
using internal::makeError;
using internal::weld::kRefusalOnly;
using internal::weld::kResultCode;
using internal::weld::readReplyCode;

constexpr const char* kLaserTrack = "utils.laser_track";

// One numeric field of the tracking parameters, with its accepted range.
struct TrackLimit {
    const char* name;
    double LaserTrackParams::*field;
    double lowest;
    bool lowestAllowed;
    double highest;  // +infinity when unbounded
};

constexpr double kUnbounded = HUGE_VAL;

// In the order they are checked; the first violation is reported.
const TrackLimit kTrackLimits[] = {
    {"vmax", &LaserTrackParams::vmax, 0.0, false, kUnbounded},
    {"amax", &LaserTrackParams::amax, 0.0, false, kUnbounded},
    {"jmax", &LaserTrackParams::jmax, 0.0, false, kUnbounded},
    {"filter1", &LaserTrackParams::filter1, 0.0, true, 10.0},
    {"filter2", &LaserTrackParams::filter2, 0.0, true, 1.0},
    {"filter3", &LaserTrackParams::filter3, 0.0, true, 1.0},
    {"delay_time", &LaserTrackParams::delay_time, 0.0, true, kUnbounded},
    {"cycle_time", &LaserTrackParams::cycle_time, 0.0, true, 0.5},
    {"y_max", &LaserTrackParams::y_max, 0.0, true, kUnbounded},
    {"z_max", &LaserTrackParams::z_max, 0.0, true, kUnbounded},
};

// "above 0", "in [0, 10]", "at least 0": the range a refusal names.
std::string rangeText(const TrackLimit& limit) {
    if (limit.highest == kUnbounded) {
        return fmt::format("{} {}", limit.lowestAllowed ? "at least" : "above", limit.lowest);
    }
    return fmt::format("in {}{}, {}]", limit.lowestAllowed ? "[" : "(", limit.lowest, limit.highest);
}

bool withinLimit(double value, const TrackLimit& limit) {
    const bool aboveLowest = limit.lowestAllowed ? value >= limit.lowest : value > limit.lowest;
    return aboveLowest && value <= limit.highest;
}

// A NaN or an infinity would never reach the controller: refused as an
// argument before the ranges are judged. The code, and in `why` the field
// and the reason.
int trackParamsVerdict(const LaserTrackParams& params, internal::Refusal& why) {
    for (const auto& limit : kTrackLimits) {
        if (!why.finite(params.*limit.field, limit.name)) return kArgumentInvalid;
    }
    for (const auto& limit : kTrackLimits) {
        const double value = params.*limit.field;
        if (!why.require(withinLimit(value, limit), limit.name, fmt::format("{} not {}", value, rangeText(limit)))) {
            return kParameterExceedLimit;
        }
    }
    if (!why.require(params.coord_feature == "xz" || params.coord_feature == "yz", "coord_feature",
                     fmt::format("\"{}\" is neither \"xz\" nor \"yz\"", params.coord_feature))) {
        return kArgumentInvalid;
    }
    return kSuccess;
}

// {"x", "y" (when given), "z", "valid"}. The controller's answer to an
// offset is not read: only a failed exchange (256, 257, 263) reaches the caller.
void sendTrackOffset(BaseWelding::Impl& impl, double x, std::optional<double> y, double z, bool valid,
                     std::error_code& ec) {
    Json::Value body(Json::objectValue);
    body["x"] = x;
    if (y) body["y"] = *y;
    body["z"] = z;
    body["valid"] = valid;
    impl.service()->_set(kLaserTrack, body, ec);
}

}  // namespace

void BaseWelding::setLaserTrackParameters(const LaserTrackParams& params, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    internal::Refusal why;
    if (const int verdict = trackParamsVerdict(params, why); verdict != kSuccess) {
        return impl->refuse("setLaserTrackParameters", why, verdict, ec);
    }
    Json::Value body(Json::objectValue);
    body["coord_feature"] = params.coord_feature == "xz";
    Json::Value& limits = body["param"];
    limits["vmax"] = params.vmax;
    limits["amax"] = params.amax;
    limits["jmax"] = params.jmax;
    limits["filter1"] = params.filter1;
    limits["filter2"] = params.filter2;
    limits["filter3"] = params.filter3;
    limits["delay_time"] = params.delay_time;
    limits["cycle_time"] = params.cycle_time;
    Json::Value& directions = body["dir_info"];
    directions["y_dir"] = params.y_dir;
    directions["z_dir"] = params.z_dir;
    directions["y_max"] = params.y_max;
    directions["z_max"] = params.z_max;
    readReplyCode(impl->command("utils.set_laser_track_params", body, ec), kResultCode, ec);
}

void BaseWelding::startTracking(std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    readReplyCode(impl->command("utils.start_tracking", Json::Value(), ec), kRefusalOnly, ec);
}

void BaseWelding::stopTracking(std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    readReplyCode(impl->command("utils.stop_tracking", Json::Value(), ec), kRefusalOnly, ec);
}

void BaseWelding::setSensorFrame(const Frame& frame, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value body(Json::objectValue);
    body["sensor_frame"] = internal::weld::frameJson(frame);
    readReplyCode(impl->command("utils.set_sensor_frame", body, ec), kRefusalOnly, ec);
}

void BaseWelding::adjustTrackOffset(const std::array<double, 3>& offset, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value body(Json::arrayValue);
    for (double value : offset) body.append(value);
    readReplyCode(impl->command("move.weaving.incr_offset", body, ec), kResultCode, ec);
}

void BaseWelding::addLaserTrackOffset(double x, double z, bool valid, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    sendTrackOffset(*impl, x, std::nullopt, z, valid, ec);
}

void BaseWelding::addLaserTrackOffset(double x, double y, double z, bool valid, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    sendTrackOffset(*impl, x, y, z, valid, ec);
}

}  // namespace qorvex
