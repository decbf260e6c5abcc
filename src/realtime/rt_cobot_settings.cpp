// The collaborative robots' controller-side settings: each checks its values
// against fixed bounds, then sends one set request on the real-time
// connection.

#include <cmath>
#include <initializer_list>
#include <utility>

#include "logging/formatters.h"
#include "realtime/rt_core.h"
#include "realtime/rt_requests.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// Closed interval [low, high], or (0, high] for frequencies.
struct Bound {
    double low;
    double high;
    // Defaults to false so that two-value initialisers such as {0, 3000} mean a closed interval; a
    // bound that must refuse its lower end has to say so.
    bool lowOpen = false;

    // NaN and both infinities are refused whatever the bound. The upper end is always included:
    // with {0, 1000, true}, 1000 is admitted and 0 is not.
    bool admits(double v) const {
        if (!std::isfinite(v) || v > high) return false;
        return lowOpen ? v > low : v >= low;
    }
};

// Whether each value lies within its bound; else `why` names the first that
// does not, as "<field>[i]".
template <std::size_t K>
bool withinBounds(const double* values, const std::array<Bound, K>& bounds, const char* field, internal::Refusal& why) {
    // Stops at the first value outside its bound, so later ones go unreported. The caller must
    // pass at least K values, since the bare pointer carries no length.
    for (std::size_t i = 0; i < K; ++i) {
        const Bound& b = bounds[i];
        if (!b.admits(values[i])) {
            // The text is built only on a refusal. The closing bracket is fixed because the upper
            // end always belongs to the interval.
            why.require(false, fmt::format("{}[{}]", field, i).c_str(),
                        fmt::format("{} outside {}{}, {}]", values[i], b.lowOpen ? "(" : "[", b.low, b.high));
            return false;
        }
    }
    return true;
}
template <std::size_t K>
bool withinBounds(const double* values, const std::array<Bound, K>& bounds) {
    // For callers that need just the verdict: the reason is dropped, and they word the refusal
    // themselves through refuse() and finiteValues().
    internal::Refusal unused;
    return withinBounds(values, bounds, "", unused);
}

// Left undefined on purpose: an axis count without its own table below fails to compile instead of
// running with wrong limits.
template <unsigned short N>
struct CobotBounds;
template <>
struct CobotBounds<7> {
    // Upper ends only, in joint order; fromZero() adds the lower end.
    static constexpr std::array<double, 7> stiffness{3000, 3000, 3000, 3000, 300, 300, 300};
    static constexpr std::array<double, 7> collision{75, 75, 60, 45, 30, 30, 20};
};
template <>
struct CobotBounds<6> {
    static constexpr std::array<double, 6> stiffness{3000, 3000, 3000, 300, 300, 300};
    static constexpr std::array<double, 6> collision{75, 75, 45, 30, 30, 20};
};
template <>
struct CobotBounds<5> {
    static constexpr std::array<double, 5> stiffness{3000, 3000, 3000, 300, 300};
    static constexpr std::array<double, 5> collision{75, 75, 45, 30, 20};
};

template <std::size_t K>
std::array<Bound, K> fromZero(const std::array<double, K>& highs) {
    // The lower end is closed, so 0 is a valid setting: a high of 300 becomes [0, 300].
    std::array<Bound, K> bounds{};
    for (std::size_t i = 0; i < K; ++i) bounds[i] = Bound{0, highs[i]};
    return bounds;
}

constexpr std::array<Bound, 6> kCartesianStiffness{{{0, 3000}, {0, 3000}, {0, 3000}, {0, 300}, {0, 300}, {0, 300}}};
// Symmetric about zero, unlike the other tables here: a negative torque down to the same magnitude
// is accepted.
constexpr std::array<Bound, 6> kDesiredTorque{{{-60, 60}, {-60, 60}, {-60, 60}, {-30, 30}, {-30, 30}, {-30, 30}}};
// Shared by the three filter frequencies and the torque filter's cutoff, so a change here moves
// the limit of both settings.
constexpr Bound kFrequency{0, 1000, true};

// N joint values padded with nulls to the controller's 7 entries.
template <std::size_t N>
Json::Value sevenJoints(const std::array<double, N>& values) {
    Json::Value array = internal::rt::arrayToJson(values);
    // Null marks a joint the robot does not have, which a 0 could not do, as 0 is itself an
    // accepted value. Five values get two nulls; seven get none.
    for (std::size_t i = N; i < 7; ++i) array.append(Json::Value());
    return array;
}

}  // namespace

// The request of one setting that passed its checks, and its info line.
template <class... Shown>
static void sendSetting(MotionControl<MotionControlMode::RtCommand>::Impld& core, const XService& service,
                        const char* key, const Json::Value& value, std::error_code& ec, const char* name,
                        const Shown&... shown) {
    // Callers need no connection check of their own: when the controller is cut off from the
    // robot, setOnRt sends nothing and puts kNetworkError in ec.
    core.setOnRt(key, value, ec);
    std::string text = name;
    ((text += fmt::format(" {}", shown)), ...);
    // Logged after the request so that the line carries its outcome; a failed request leaves the
    // same info line, with its error in the brackets.
    internal::rt::logInfo(service, "{} ({})", text, ec);
}

// A finite value outside its bound keeps the settings' own line, "<call>
// <values> exceed limit"; a value that is not finite, which no bound names,
// is refused in the common form, naming the field ("factor[2]").
template <class... Shown>
static void refuse(const XService& service, std::error_code& ec, const char* name, const internal::Refusal& finite,
                   const Shown&... shown) {
    // Call this only after a bound check has failed: if every value is finite, the remaining
    // explanation is a value out of range. Both forms report kParameterExceedLimit.
    if (finite.refused()) return internal::rt::refuse(service, name, finite, kParameterExceedLimit, ec);
    std::string text = name;
    ((text += fmt::format(" {}", shown)), ...);
    internal::refuseWithOwnLine(internal::rt::robotLogger(service), spdlog::level::err, text + " exceed limit",
                                kParameterExceedLimit, ec);
}

// Whether every value is finite; else `why` names the first that is not.
template <std::size_t K>
static internal::Refusal finiteValues(const std::array<double, K>& values, const char* field) {
    internal::Refusal why;
    // The loop ends once a refusal is recorded, which keeps the first offender: {1, NaN, inf} is
    // reported as index 1.
    for (std::size_t i = 0; i < K && !why.refused(); ++i)
        why.finite(values[i], fmt::format("{}[{}]", field, i).c_str());
    return why;
}
// For values that arrive as separate parameters, so the text gives the parameter's name instead of
// an index.
static internal::Refusal finiteValues(std::initializer_list<std::pair<const char*, double>> values) {
    internal::Refusal why;
    for (const auto& [field, value] : values) why.finite(value, field);
    return why;
}

template <unsigned short N>
RtMotionControlCobot<N>::~RtMotionControlCobot() = default;

// The limits depend on the axis count as well as the joint: a fourth factor of 301 is refused for
// six axes, where the limit is 300, and accepted for seven, where it is 3000.
template <unsigned short N>
void RtMotionControlCobot<N>::setJointImpedance(const std::array<double, N>& factor, std::error_code& ec) {
    if (!withinBounds(factor.data(), fromZero(CobotBounds<N>::stiffness))) {
        return refuse(this->_service(), ec, "setJointImpedance", finiteValues(factor, "factor"), factor);
    }
    sendSetting(*this->d_, this->_service(), "joint_impedance", sevenJoints(factor), ec, "setJointImpedance", factor);
}

// Six values whatever the axis count, so they are sent without the padding that joint values get.
template <unsigned short N>
void RtMotionControlCobot<N>::setCartesianImpedance(const std::array<double, 6>& factor, std::error_code& ec) {
    if (!withinBounds(factor.data(), kCartesianStiffness)) {
        return refuse(this->_service(), ec, "setCartesianImpedance", finiteValues(factor, "factor"), factor);
    }
    sendSetting(*this->d_, this->_service(), "cartesian_impedance", internal::rt::arrayToJson(factor), ec,
                "setCartesianImpedance", factor);
}

template <unsigned short N>
void RtMotionControlCobot<N>::setFilterFrequency(double jointFrequency, double cartesianFrequency,
                                                 double torqueFrequency, std::error_code& ec) {
    // This order is also the order in the request: joint, Cartesian, torque. The three go out
    // together, so one refused frequency leaves all of them unsent.
    const std::array<double, 3> values{jointFrequency, cartesianFrequency, torqueFrequency};
    if (!withinBounds(values.data(), std::array<Bound, 3>{kFrequency, kFrequency, kFrequency})) {
        const internal::Refusal finite = finiteValues({{"jointFrequency", jointFrequency},
                                                       {"cartesianFrequency", cartesianFrequency},
                                                       {"torqueFrequency", torqueFrequency}});
        return refuse(this->_service(), ec, "setFilterFrequency", finite, jointFrequency, cartesianFrequency,
                      torqueFrequency);
    }
    sendSetting(*this->d_, this->_service(), "filter", internal::rt::arrayToJson(values), ec, "setFilterFrequency",
                jointFrequency, cartesianFrequency, torqueFrequency);
}

// A refused torque sends nothing; 60 and -60 pass in the first three places, while the last three
// stop at 30 either way.
template <unsigned short N>
void RtMotionControlCobot<N>::setCartesianImpedanceDesiredTorque(const std::array<double, 6>& torque,
                                                                 std::error_code& ec) {
    if (!withinBounds(torque.data(), kDesiredTorque)) {
        return refuse(this->_service(), ec, "setCartesianImpedanceDesiredTorque", finiteValues(torque, "torque"),
                      torque);
    }
    sendSetting(*this->d_, this->_service(), "cartesian_impedance_desired_torque", internal::rt::arrayToJson(torque),
                ec, "setCartesianImpedanceDesiredTorque", torque);
}

// Sent as a bare number, not as a one-element array like the list settings.
template <unsigned short N>
void RtMotionControlCobot<N>::setTorqueFilterCutOffFrequency(double frequency, std::error_code& ec) {
    if (!kFrequency.admits(frequency)) {
        return refuse(this->_service(), ec, "setTorqueFilterCutOffFrequency", finiteValues({{"frequency", frequency}}),
                      frequency);
    }
    sendSetting(*this->d_, this->_service(), "torque_filter_cutoff_frequency", Json::Value(frequency), ec,
                "setTorqueFilterCutOffFrequency", frequency);
}

template <unsigned short N>
void RtMotionControlCobot<N>::setFcCoor(const std::array<double, 16>& frame, FrameType type, std::error_code& ec) {
    // The matrix is checked before the type, so a call with both wrong reports kInvalidMatrix.
    if (!internal::rt::isHomogeneousMatrix(frame)) {
        return internal::refuseWithOwnLine(internal::rt::robotLogger(this->_service()), spdlog::level::err,
                                           fmt::format("setFcCoor invalid frame {}", frame), kInvalidMatrix, ec);
    }
    // The number sent is chosen by this switch and not taken from the enum's own value, so
    // reordering FrameType does not change the request.
    int code = 0;
    switch (type) {
        case FrameType::world:
            code = 0;
            break;
        case FrameType::tool:
            code = 2;
            break;
        case FrameType::path:
            code = 3;
            break;
        // Reached by any other FrameType value, including an integer cast to the enum; it returns
        // before a request is built.
        default: {
            internal::Refusal why;
            why.require(false, "type", fmt::format("{} is no force-control frame (world, tool or path)", type));
            return internal::rt::refuse(this->_service(), "setFcCoor", why, kArgumentInvalid, ec);
        }
    }
    // Type and matrix travel in one object, so a single request sets both.
    Json::Value value(Json::objectValue);
    value["type"] = code;
    value["coor"] = internal::rt::arrayToJson(frame);
    sendSetting(*this->d_, this->_service(), "fc_coor", value, ec, "setFcCoor", frame, type);
}

template <unsigned short N>
void RtMotionControlCobot<N>::setCollisionBehaviour(const std::array<double, N>& torqueThresholds,
                                                    std::error_code& ec) {
    // Here the bound check itself fills in the reason, so the refusal names the joint and its
    // interval. For five axes, {75, 75, 45, 31, 20} fails at torqueThresholds[3], as 31 is above
    // 30.
    internal::Refusal why;
    if (!withinBounds(torqueThresholds.data(), fromZero(CobotBounds<N>::collision), "torqueThresholds", why)) {
        return internal::rt::refuse(this->_service(), "setCollisionBehaviour", why, kParameterExceedLimit, ec);
    }
    // The request carries seven entries, padded with nulls, while the log line shows the N
    // thresholds as given.
    sendSetting(*this->d_, this->_service(), "collision_behaviour", sevenJoints(torqueThresholds), ec,
                "setCollisionBehaviour", torqueThresholds);
}

// The member definitions live in this source file, so other files can link only against the axis
// counts instantiated here. A new count needs a line here and its own CobotBounds table, and
// sevenJoints() would not shorten more than seven values.
template class RtMotionControlCobot<5>;
template class RtMotionControlCobot<6>;
template class RtMotionControlCobot<7>;

}  // namespace qorvex
