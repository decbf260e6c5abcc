// Joint readings and soft limits of the robot templates.

#include <cfloat>
#include <cmath>

#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// The first N numbers of an array reply into `out`: 0, else the error code
// (out untouched): 261 for fewer values, 257 for a value that is neither a
// number nor null.
template <std::size_t N>
int readJoints(const Json::Value& reply, std::array<double, N>& out) {
    // Extra values are ignored: with N = 6 a reply of seven passes and its last is dropped, while
    // one of five is refused.
    if (!reply.isArray() || reply.size() < N) return kAxisMismatch;
    std::array<double, N> values{};
    for (Json::ArrayIndex i = 0; i < N; ++i) {
        // A null entry reads as 0.
        if (!reply[i].isNumeric() && !reply[i].isNull()) return kResponseUnresolved;
        // asDouble throws on text, arrays and objects, which the test above has already turned
        // away.
        values[i] = reply[i].asDouble();
    }
    out = values;
    return 0;
}

// Reads the array under `key` into a fixed array. On failure the result is all zeros, which could
// also be a real reading, so callers must look at ec first.
template <std::size_t N>
std::array<double, N> jointReading(const BaseRobot::Impl& impl, const char* key, std::error_code& ec) {
    std::array<double, N> values{};
    Json::Value reply;
    impl.query(key, reply, ec);
    if (ec) return values;
    if (const int code = readJoints(reply, values)) ec = internal::makeError(code);
    return values;
}

}  // namespace

template <WorkType W, unsigned short N>
std::array<double, N> Robot_T<W, N>::jointPos(std::error_code& ec) {
    return jointReading<N>(*impl_, "sys.rt.jnt_pos", ec);
}

template <WorkType W, unsigned short N>
std::array<double, N> Robot_T<W, N>::jointVel(std::error_code& ec) {
    return jointReading<N>(*impl_, "sys.rt.jnt_vel", ec);
}

template <WorkType W, unsigned short N>
std::array<double, N> Robot_T<W, N>::jointTorque(std::error_code& ec) {
    return jointReading<N>(*impl_, "sys.rt.jnt_trq", ec);
}

// Returns whether the limits are enabled. False also stands for a failure, so only ec tells the
// two apart; on failure `limits` keeps its old contents.
template <WorkType W, unsigned short N>
bool Robot_T<W, N>::getSoftLimit(SoftLimits& limits, std::error_code& ec) {
    Json::Value reply;
    impl_->query("safety.soft_limit", reply, ec);
    if (ec) return false;
    using internal::json::member;
    const Json::Value& enable = member(reply, "enable");
    const Json::Value& lower = member(reply, "lower");
    const Json::Value& upper = member(reply, "upper");
    if (!reply.isObject() || !reply.isMember("enable") || !lower.isArray() || !upper.isArray()) {
        ec = internal::makeError(kResponseUnresolved);
        return false;
    }
    // Bounds of fewer axes than the robot has would leave axes unlimited
    // without telling the caller.
    std::array<double, N> low{};
    std::array<double, N> high{};
    // Both lists must be whole before any limit is written. The upper one is read only after the
    // lower has passed, so the first bad list decides the code.
    int code = readJoints(lower, low);
    if (code == 0) code = readJoints(upper, high);
    if (code != 0) {
        ec = internal::makeError(code);
        return false;
    }
    // Two lists become one pair per axis: lower [-3, -2, ...] and upper [3, 2, ...] give limits[0]
    // = {-3, 3} and limits[1] = {-2, 2}.
    for (std::size_t i = 0; i < N; ++i) {
        limits[i][0] = low[i];
        limits[i][1] = high[i];
    }
    return internal::json::boolean(enable);
}

// Sends the switch and the bounds in one command. DBL_MAX as the very first lower bound marks
// bounds that are not given: both lists then go out empty and no value is checked.
template <WorkType W, unsigned short N>
void Robot_T<W, N>::setSoftLimit(bool enable, std::error_code& ec, const SoftLimits& limits) {
    impl_->logDebug("setSoftLimit {}, {}", enable, limits);
    Json::Value data(Json::objectValue);
    data["enable"] = enable;
    data["lower"] = Json::Value(Json::arrayValue);
    data["upper"] = Json::Value(Json::arrayValue);
    if (limits[0][0] != DBL_MAX) {
        for (const auto& bounds : limits) {
            if (!std::isfinite(bounds[0]) || !std::isfinite(bounds[1])) {
                // The distance of `bounds` from the array's start is its index, so the third entry
                // is reported as joint 3; this needs the loop to go by reference. Returning here
                // leaves the command unsent.
                return impl_->refuse("setSoftLimit", "limits",
                                     fmt::format("joint {} bounds [{}, {}] not finite", &bounds - limits.data() + 1,
                                                 bounds[0], bounds[1]),
                                     kArgumentInvalid, ec);
            }
            data["lower"].append(bounds[0]);
            data["upper"].append(bounds[1]);
        }
    }
    impl_->commandCode("safety.soft_limit", data, ec, kProtocolMismatch);
    impl_->logInfo("setSoftLimit end {}, {}, ({})", enable, limits, ec);
}

// The bodies live in this source file, so other files can link only the instances made here. A new
// axis count needs an entry in TANDU_ROBOT_INSTANCES.
#define TANDU_INSTANTIATE(W, N)                                                  \
    template std::array<double, N> Robot_T<W, N>::jointPos(std::error_code&);    \
    template std::array<double, N> Robot_T<W, N>::jointVel(std::error_code&);    \
    template std::array<double, N> Robot_T<W, N>::jointTorque(std::error_code&); \
    template bool Robot_T<W, N>::getSoftLimit(SoftLimits&, std::error_code&);    \
    template void Robot_T<W, N>::setSoftLimit(bool, std::error_code&, const SoftLimits&);
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
