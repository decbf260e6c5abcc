// Rail parameters by library name. The controller keeps them in one record
// ("rail_param"), keyed by its own names and in its own units (millimetres
// where the library speaks metres); the base frame has a command of its own.

#include <cmath>
#include <string_view>
#include <utility>

#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;

// One row ties a library name to the controller's key and to the factor between their units.
struct RailEntry {
    std::string_view name;
    const char* key;
    // Controller units per library unit. Writing multiplies and reading divides: a maxSpeed of 1.5
    // is sent as 1500 and read back as 1.5.
    double scale;
};

// The soft limits and the range take two rows each. The vector calls are given "softLimit" or
// "range" and append 0 for the lower and 1 for the upper row, so the two names of a pair must
// differ only in that digit.
constexpr RailEntry kRailParameters[] = {
    {"encoderResolution", "recolution_ratio", 1},
    {"reductionRatio", "reduction_ratio", 1},
    {"maxSpeed", "max_speed", 1000},
    {"maxAcc", "max_acc", 1000},
    {"maxJerk", "max_jerk", 1000},
    {"motorSpeed", "motor_speed", 1},
    {"enable", "enable", 1},
    {"name", "name", 1},
    {"softLimit0", "soft_limit_lower", 1000},
    {"softLimit1", "soft_limit_upper", 1000},
    {"range0", "lower", 1000},
    {"range1", "upper", 1000},
    {"baseFrame", "base_frame", 1},
};

}  // namespace

namespace internal::api {

// The controller's key and unit scale of a rail parameter; 259 (and an empty
// key, scale 0) for a name outside the table.
std::pair<std::string, double> railParameterKey(const std::string& name, std::error_code& ec) {
    // Callers test ec right after the lookup, so a code left over from an earlier call must be
    // cleared here.
    ec = makeError(kSuccess);
    for (const RailEntry& entry : kRailParameters) {
        if (entry.name == name) return {entry.key, entry.scale};
    }
    ec = makeError(kArgumentInvalid);
    return {std::string(), 0.0};
}

}  // namespace internal::api

namespace {

using api::railParameterKey;

// railParameterKey, a name outside the table refused with its error line.
std::pair<std::string, double> knownKey(const BaseRobot::Impl& impl, const char* call, const std::string& name,
                                        std::error_code& ec) {
    auto found = railParameterKey(name, ec);
    // On failure the returned pair has an empty key and scale 0. Callers must test ec before they
    // use the key or divide by the scale.
    if (ec) impl.refuse(call, "name", fmt::format("{} names no rail parameter", name), kArgumentInvalid, ec);
    return found;
}

// The whole rail record; an object, or ec set.
Json::Value railRecord(const BaseRobot::Impl& impl, std::error_code& ec) {
    Json::Value record;
    impl.query("rail_param", record, ec);
    if (ec) return {};
    // A bare integer in place of the record is a code, and it is passed on unchanged as the error.
    if (record.isInt()) {
        ec = makeError(record.asInt());
        return {};
    }
    if (!record.isObject()) {
        ec = makeError(kProtocolMismatch);
        return {};
    }
    return record;
}

// `params` holds just the keys being set, one or two of them, not a full record that was read
// first.
void setRailRecord(const BaseRobot::Impl& impl, const Json::Value& params, std::error_code& ec) {
    impl.connection_.service()->set("rail_param", params, ec);
}

// The member `key` of the record, read as the type the caller asks; false
// when it holds another kind.
bool readValue(const Json::Value& v, double scale, double& out) {
    // The type of `out` selects the overload. The overloads share a parameter list, so
    // getRailParameter can call them alike, and those without a unit ignore the scale. On false,
    // `out` is unchanged.
    if (!v.isNumeric()) return false;
    out = v.asDouble() / scale;
    return true;
}
bool readValue(const Json::Value& v, double, bool& out) {
    if (!v.isBool()) return false;
    out = v.asBool();
    return true;
}
bool readValue(const Json::Value& v, double, std::string& out) {
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}
bool readValue(const Json::Value& v, double, Frame& out) {
    std::array<double, 6> values{};
    // A null is let through to the converter as well as an object; `values` starts as six zeros.
    if (!v.isNull() && !v.isObject()) return false;
    // Turns a Json::Exception thrown for a malformed frame into the same false as any other wrong
    // kind. `out` is assigned only after the whole conversion has succeeded.
    try {
        internal::jsonToFrameArray(v, values);
    } catch (const Json::Exception&) {
        return false;
    }
    out = Frame(values);
    return true;
}

// A missing value reads as 0; anything but a number is refused.
bool numberOrZero(const Json::Value& v, double& out) {
    if (v.isNull()) {
        out = 0.0;
        return true;
    }
    if (!v.isNumeric()) return false;
    out = v.asDouble();
    return true;
}

}  // namespace

// T decides how the name is read: a vector needs a lower and an upper key, an int is read as a
// number and cut, and the other types are read directly. On each error path `value` keeps what the
// caller had in it.
template <class T>
void BaseRobot::getRailParameter(const std::string& name, T& value, std::error_code& ec) {
    if constexpr (std::is_same_v<T, std::vector<double>>) {
        const auto lower = knownKey(*impl_, "getRailParameter", name + "0", ec);
        if (ec) return;
        const auto upper = knownKey(*impl_, "getRailParameter", name + "1", ec);
        if (ec) return;
        // Fetched once, after both names are known. A wrong name costs no request, and both bounds
        // come from the same answer.
        const Json::Value record = railRecord(*impl_, ec);
        if (ec) return;
        double low = 0.0;
        double high = 0.0;
        // operator[] on a const Json::Value yields null for an absent key, which numberOrZero
        // accepts as 0. In the other branch readValue refuses a null number.
        if (!numberOrZero(record[lower.first], low) || !numberOrZero(record[upper.first], high)) {
            ec = makeError(kArgumentInvalid);
            return;
        }
        // For "softLimit", a stored lower of -500 and upper of 1500 give {-0.5, 1.5}.
        value = {low / lower.second, high / upper.second};
    } else {
        const auto [key, scale] = knownKey(*impl_, "getRailParameter", name, ec);
        if (ec) return;
        const Json::Value record = railRecord(*impl_, ec);
        if (ec) return;
        if constexpr (std::is_same_v<T, int>) {
            // Read through the double overload because the record may hold a real and the scale
            // may leave a fraction.
            double number = 0.0;
            if (!readValue(record[key], scale, number)) {
                ec = makeError(kArgumentInvalid);
                return;
            }
            // The division has already happened, so a stored max_speed of 1999 is 1.999 and comes
            // back as 1.
            value = static_cast<int>(std::trunc(number));
        } else {
            // Read into a temporary so that a refused value does not disturb the caller's.
            T read{};
            if (!readValue(record[key], scale, read)) {
                ec = makeError(kArgumentInvalid);
                return;
            }
            value = std::move(read);
        }
    }
}

template <class T>
void BaseRobot::setRailParameter(const std::string& name, T value, std::error_code& ec) {
    Json::Value params(Json::objectValue);
    if constexpr (std::is_same_v<T, Frame>) {
        // The base frame is not written through the record. This branch sends its own command and
        // returns without reaching setRailRecord.
        if (name != "baseFrame") {
            return impl_->refuse("setRailParameter", "name", fmt::format("{} is no frame parameter", name),
                                 kArgumentInvalid, ec);
        }
        if (!api::allFiniteIn(value.trans) || !api::allFiniteIn(value.rpy)) {
            return impl_->refuse("setRailParameter", "value", fmt::format("{} holds a value that is not finite", value),
                                 kArgumentInvalid, ec);
        } else {
            Json::Value reply;
            impl_->command("rail.set_rail_frame", api::frameTransRot(value), reply, ec);
            // The answer may take two forms: an integer is a code, while an object must carry a
            // boolean "data" that is true.
            if (!ec && reply.isInt()) {
                internal::applyReplyCode(reply, ec, kSuccess);
            } else if (!ec && reply.isObject()) {
                const Json::Value& data = reply["data"];
                // isBool() guards asBool(), which throws for some other kinds. A missing "data"
                // counts as a refusal too.
                if (!(data.isBool() && data.asBool())) ec = makeError(kParameterExceedLimit);
            }
        }
        const std::string line = fmt::format("setRail base frame {} ({})", value, ec);
        // The logger pointer can be null, so it is tested before use.
        if (auto logger = impl_->logger()) logger->info(line);
        return;
    } else if constexpr (std::is_same_v<T, std::vector<double>>) {
        const auto lower = knownKey(*impl_, "setRailParameter", name + "0", ec);
        if (ec) return;
        const auto upper = knownKey(*impl_, "setRailParameter", name + "1", ec);
        if (ec) return;
        internal::Refusal why;
        // The size test must come first: || stops there, so value[0] and value[1] are not touched
        // when the vector is too short. Elements after the second are ignored.
        if (!why.require(value.size() >= 2, "value",
                         fmt::format("{} values, not a lower and an upper", value.size())) ||
            !why.finite(value[0], "value[0]") || !why.finite(value[1], "value[1]")) {
            return impl_->refuse("setRailParameter", why, kArgumentInvalid, ec);
        }
        // 1000 equals the table's scale for the softLimit and range rows, the only names that end
        // in 0 or 1. {-0.5, 1.5} is sent as -500 and 1500, both in one request. A new pair with
        // another scale would need this factor changed.
        params[lower.first] = value[0] * 1000;
        params[upper.first] = value[1] * 1000;
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        // These two parameters have the same name in the library and the controller, so the name
        // serves as the key without a table lookup.
        const char* only = std::is_same_v<T, bool> ? "enable" : "name";
        if (name != only) {
            return impl_->refuse("setRailParameter", "name", fmt::format("{} is not \"{}\"", name, only),
                                 kArgumentInvalid, ec);
        }
        params[only] = value;
    } else {
        const auto [key, scale] = knownKey(*impl_, "setRailParameter", name, ec);
        if (ec) return;
        // Scaled before the check, so an overflow is caught as well: 1e306 for maxSpeed is finite,
        // but times 1000 it is infinite and refused.
        const double number = static_cast<double>(value) * scale;
        if (!api::allFinite({number})) {
            return impl_->refuse("setRailParameter", "value", fmt::format("{} not finite", number), kArgumentInvalid,
                                 ec);
        }
        params[key] = number;
    }
    setRailRecord(*impl_, params, ec);
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new type needs a line below, and a branch above that handles it.
#define QORVEX_RAIL_TYPE(T)                                                                           \
    template TANDU_API void BaseRobot::getRailParameter<T>(const std::string&, T&, std::error_code&); \
    template TANDU_API void BaseRobot::setRailParameter<T>(const std::string&, T, std::error_code&);
QORVEX_RAIL_TYPE(double)
QORVEX_RAIL_TYPE(int)
QORVEX_RAIL_TYPE(bool)
QORVEX_RAIL_TYPE(std::string)
QORVEX_RAIL_TYPE(std::vector<double>)
QORVEX_RAIL_TYPE(Frame)
#undef QORVEX_RAIL_TYPE

}  // namespace qorvex
