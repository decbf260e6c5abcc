// Frame calibration from taught joint positions.

#include <cmath>

#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// The name the controller knows the frame type by, when it calibrates it
// from `count` points; nullptr otherwise, with `why` naming the field.
const char* calibrationName(FrameType type, std::size_t count, internal::Refusal& why) {
    // Yields the name when the number of points fits. Otherwise it records the refusal against
    // `points` and yields nullptr, so five points for a tool read "5 given, tool calibration takes
    // 3, 4 or 6".
    const auto counted = [&](const char* name, bool fits, const char* counts) -> const char* {
        return why.require(fits, "points", fmt::format("{} given, {} calibration takes {}", count, name, counts))
                   ? name
                   : nullptr;
    };
    switch (type) {
        case FrameType::base:
            return counted("base", count == 6, "6");
        case FrameType::tool:
            return counted("tool", count == 3 || count == 4 || count == 6, "3, 4 or 6");
        case FrameType::wobj:
            return counted("wobj", count == 3, "3");
        case FrameType::rail:
            return counted("rail", count == 3, "3");
        default:
            // The condition is a constant false: the call is there to fill `why` for the caller's
            // refusal.
            why.require(false, "type",
                        fmt::format("{} names no frame that can be calibrated (base, tool, wobj or rail)",
                                    static_cast<int>(type)));
            return nullptr;
    }
}

// The first three numbers of `value` into out[offset..]; false when `value`
// is not an array of at least three numbers.
bool readThree(const Json::Value& value, std::array<double, 6>& out, std::size_t offset) {
    if (!value.isArray() || value.size() < 3) return false;
    // All three elements are tested before the first is written, so a bad one leaves `out`
    // untouched. The callers rely on this to keep their zeros.
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        if (!value[i].isNumeric()) return false;
    }
    // The offset may be at most 3, since `out` has six places.
    for (Json::ArrayIndex i = 0; i < 3; ++i) out[offset + i] = value[i].asDouble();
    return true;
}

}  // namespace

template <WorkType W, unsigned short N>
FrameCalibrationResult Robot_T<W, N>::calibrateFrame(FrameType type, const std::vector<std::array<double, N>>& points,
                                                     bool is_held, std::error_code& ec,
                                                     const std::array<double, 3>& base_aux) {
    using internal::json::member;
    FrameCalibrationResult result{};
    internal::Refusal why;
    const char* name = calibrationName(type, points.size(), why);
    // The comma runs the refusal first, which sets ec, and then returns the still empty result.
    if (name == nullptr) return impl_->refuse("calibrateFrame", why, kArgumentInvalid, ec), result;

    Json::Value data(Json::objectValue);
    data["type"] = name;
    data["points"] = Json::Value(Json::arrayValue);
    for (const auto& point : points) {
        // Points are checked as they are added. A bad one abandons the half-built message, and
        // nothing has been sent yet.
        if (!why.allFinite(point, "points")) return impl_->refuse("calibrateFrame", why, kArgumentInvalid, ec), result;
        data["points"].append(internal::doublesToJson(point.data(), point.size()));
    }
    if (!why.allFinite(base_aux, "base_aux")) {
        return impl_->refuse("calibrateFrame", why, kArgumentInvalid, ec), result;
    }
    data["held"] = is_held;
    data["aux"] = internal::doublesToJson(base_aux.data(), base_aux.size());

    // Clears an older error, so the test after the command sees that command's outcome.
    ec = internal::makeError(kSuccess);
    Json::Value reply;
    impl_->command("utils.calibrate_frame", data, reply, ec);
    if (ec) return result;
    const Json::Value& calibrated = member(reply, "data");
    // Tested before `error`, so a reply without a data object is a kProtocolMismatch even if it
    // also names an error.
    if (!calibrated.isObject()) {
        ec = internal::makeError(kProtocolMismatch);
        return result;
    }
    // isMember needs an object, which the check above has established: a reply with a `data`
    // member is one.
    if (reply.isMember("error")) {
        ec = internal::makeError(kCalibrationFrameError);
        return result;
    }

    const Json::Value& errors = member(calibrated, "errors");
    std::array<double, 6> deviations{};
    // The buffer has six places just to suit readThree, and the first three are used. If the
    // deviations cannot be read, result.errors keeps its initial values and ec stays clear.
    if (readThree(errors, deviations, 0)) std::copy_n(deviations.begin(), 3, result.errors.begin());
    const Json::Value& frame = member(calibrated, "frame");
    std::array<double, 6> pose{};
    // Translation fills places 0 to 2 and rotation 3 to 5. Rotation is read only after a readable
    // translation, and whatever is not read stays zero in the frame.
    if (readThree(member(frame, "trans"), pose, 0)) readThree(member(frame, "rot"), pose, 3);
    result.frame = Frame(pose);
    return result;
}

#define TANDU_INSTANTIATE(W, N)                                    \
    template FrameCalibrationResult Robot_T<W, N>::calibrateFrame( \
        FrameType, const std::vector<std::array<double, N>>&, bool, std::error_code&, const std::array<double, 3>&);
// Instantiates the template for the listed robot classes and axis counts, since its body is
// visible in this source file alone.
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
