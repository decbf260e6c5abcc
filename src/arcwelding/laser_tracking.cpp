// Laser seam tracking: its parameters, the sensor frame, start and stop, and
// corrections of the tracked offset.

#include <optional>
#include <string>

#include "arcwelding/base_welding_impl.h"
#include "checks/command_ranges.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using namespace internal::error_codes;
using internal::makeError;
using internal::weld::kRefusalOnly;
using internal::weld::kResultCode;
using internal::weld::readReplyCode;

// Both addLaserTrackOffset overloads write to this key through the service's set, while the other
// operations here go through impl->command.
constexpr const char* kLaserTrack = "utils.laser_track";

// One numeric field of the tracking parameters, with its accepted range.
struct TrackLimit {
    const char* name;
    // A pointer to member lets one loop read each numeric field as params.*limit.field. The text
    // field coord_feature cannot be listed this way and is checked on its own after the table.
    double LaserTrackParams::*field;
    internal::Range range;
};

// In the order they are checked; the first violation is reported.
const TrackLimit kTrackLimits[] = {
    {"vmax", &LaserTrackParams::vmax, internal::kTrackMotionLimit},
    {"amax", &LaserTrackParams::amax, internal::kTrackMotionLimit},
    {"jmax", &LaserTrackParams::jmax, internal::kTrackMotionLimit},
    {"filter1", &LaserTrackParams::filter1, internal::kTrackFirstFilter},
    {"filter2", &LaserTrackParams::filter2, internal::kTrackFilter},
    {"filter3", &LaserTrackParams::filter3, internal::kTrackFilter},
    {"delay_time", &LaserTrackParams::delay_time, internal::kTrackFromZero},
    {"cycle_time", &LaserTrackParams::cycle_time, internal::kTrackCycleTime},
    {"y_max", &LaserTrackParams::y_max, internal::kTrackFromZero},
    {"z_max", &LaserTrackParams::z_max, internal::kTrackFromZero},
};

// "above 0", "in [0, 10]", "at least 0": the range a refusal names.
std::string rangeText(internal::Range range) {
    // Just the lower end can be open; a finite upper end is printed as included. A range above 0
    // and up to 10 reads "in (0, 10]", and without an upper end it reads "above 0".
    const bool included = range.lowestEnd == internal::Lowest::included;
    if (range.highest == internal::kNoUpperEnd)
        return fmt::format("{} {}", included ? "at least" : "above", range.lowest);
    return fmt::format("in {}{}, {}]", included ? "[" : "(", range.lowest, range.highest);
}

// A NaN or an infinity would never reach the controller: refused as an
// argument before the ranges are judged. The code, and in `why` the field
// and the reason.
int trackParamsVerdict(const LaserTrackParams& params, internal::Refusal& why) {
    // A full pass of its own, so that a non-finite value outranks a range violation wherever it
    // stands in the table: with vmax out of range and z_max NaN, the refusal names z_max and the
    // code is kArgumentInvalid.
    for (const auto& limit : kTrackLimits) {
        if (!why.finite(params.*limit.field, limit.name)) return kArgumentInvalid;
    }
    for (const auto& limit : kTrackLimits) {
        const double value = params.*limit.field;
        // The two texts join into one reason: 12.5 against a range of 0 to 10 gives "12.5 not in
        // [0, 10]".
        if (!why.require(internal::within(value, limit.range), limit.name,
                         fmt::format("{} not {}", value, rangeText(limit.range)))) {
            return kParameterExceedLimit;
        }
    }
    // The comparison is exact, so "XZ" is refused as well. A wrong word is an invalid argument,
    // not an exceeded limit, hence the different code.
    if (!why.require(params.coord_feature == "xz" || params.coord_feature == "yz", "coord_feature",
                     fmt::format("\"{}\" is neither \"xz\" nor \"yz\"", params.coord_feature))) {
        return kArgumentInvalid;
    }
    return kSuccess;
}

// {"x", "y" (when given), "z", "valid"}. The caller gets the controller's
// answer: its refusal code, or a failed exchange's (256, 257, 263).
void sendTrackOffset(BaseWelding::Impl& impl, double x, std::optional<double> y, double z, bool valid,
                     std::error_code& ec) {
    Json::Value body(Json::objectValue);
    body["x"] = x;
    // Tests whether y was given, not its value: a y of 0 is still sent.
    if (y) body["y"] = *y;
    body["z"] = z;
    body["valid"] = valid;
    impl.service()->set(kLaserTrack, body, ec);
}

}  // namespace

void BaseWelding::setLaserTrackParameters(const LaserTrackParams& params, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    internal::Refusal why;
    // Nothing is built or sent until the whole parameter set has passed; a refusal carries both
    // the code and the reason collected in why.
    if (const int verdict = trackParamsVerdict(params, why); verdict != kSuccess) {
        return impl->refuse("setLaserTrackParameters", why, verdict, ec);
    }
    Json::Value body(Json::objectValue);
    // Sent as a boolean: true for "xz", false for "yz". The verdict above has ruled out other
    // texts, so false can mean nothing but "yz".
    body["coord_feature"] = params.coord_feature == "xz";
    // A reference into body, so the assignments below fill the nested object in place; a copy
    // would leave "param" empty.
    Json::Value& limits = body["param"];
    limits["vmax"] = params.vmax;
    limits["amax"] = params.amax;
    limits["jmax"] = params.jmax;
    limits["filter1"] = params.filter1;
    limits["filter2"] = params.filter2;
    limits["filter3"] = params.filter3;
    limits["delay_time"] = params.delay_time;
    limits["cycle_time"] = params.cycle_time;
    // y_max and z_max are checked in the same table as the values above but travel here, beside
    // their directions.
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
    // The null value stands for a command without parameters.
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
    // The three values go as a bare array in the caller's order, so {1, 0, -2} is sent as [1, 0,
    // -2]; position alone tells them apart.
    Json::Value body(Json::arrayValue);
    for (double value : offset) body.append(value);
    readReplyCode(impl->command("move.weaving.incr_offset", body, ec), kResultCode, ec);
}

void BaseWelding::addLaserTrackOffset(double x, double z, bool valid, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // Without a y the member is left out of the body altogether, which differs from sending 0.
    sendTrackOffset(*impl, x, std::nullopt, z, valid, ec);
}

void BaseWelding::addLaserTrackOffset(double x, double y, double z, bool valid, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    sendTrackOffset(*impl, x, y, z, valid, ec);
}

}  // namespace qorvex
