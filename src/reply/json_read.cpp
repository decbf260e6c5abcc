/*
 * Turns JSON values of uncertain kind into C++ values by testing the kind before converting, so
 * that the JSON library's throwing conversions are not reached. The strict number readers are the
 * base: the field variants settle booleans first and then delegate to them, and the list reader
 * applies the strict one to each element. Lookups share one null value, created at load.
 */
#include "reply/json_read.h"

#include <cmath>
#include <limits>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"

namespace qorvex::internal::json {

const Json::Value& member(const Json::Value& value, std::string_view name) {
    // Never destroyed: replies are read until the process ends.
    static const NeverDestroyed<Json::Value> null;
    const Json::Value* found = find(value, name);
    // A found member is returned by reference into `value`, so it must not outlive it.
    return found != nullptr ? *found : null.get();
}

namespace {
// A null value is no object, so this call finds nothing and exists only to construct the static
// null early.
const internal::MadeAtLoad nullMadeAtLoad{[] { member(Json::Value(), {}); }};
}  // namespace

const Json::Value* find(const Json::Value& value, std::string_view name) {
    if (!value.isObject()) return nullptr;
    // Passed as a begin and end pair because a string_view need not be null-terminated.
    return value.find(name.data(), name.data() + name.size());
}

std::optional<int> toInt(const Json::Value& value) {
    if (value.isInt()) return value.asInt();
    // Integers beyond int, such as 3000000000, stop here too.
    if (value.type() != Json::realValue) return std::nullopt;
    // Truncated first, so that -0.5 and 2147483647.9 still fit; NaN fails
    // both comparisons.
    const double truncated = std::trunc(value.asDouble());
    if (!(truncated >= std::numeric_limits<int>::min() && truncated <= std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(truncated);
}

std::optional<double> toDouble(const Json::Value& value) {
    if (!value.isNumeric() || value.isBool()) return std::nullopt;
    return value.asDouble();
}

std::optional<int> toIntField(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? 1 : 0;
    return toInt(value);
}

std::optional<double> toDoubleField(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
    return toDouble(value);
}

std::optional<bool> toBool(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    // 0.5 is therefore true, while -0.0 is false.
    if (value.isNumeric()) return value.asDouble() != 0.0;
    return std::nullopt;
}

std::optional<std::string> toText(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            return value.asString();
        default:
            return std::nullopt;
    }
}

bool doubles(const Json::Value& value, std::vector<double>& out) {
    out.clear();
    if (!value.isArray()) return false;
    out.reserve(value.size());
    for (const Json::Value& element : value) {
        const std::optional<double> number = toDouble(element);
        if (!number) {
            // All or nothing: [1, 2.5, "3"] discards the two numbers already read.
            out.clear();
            return false;
        }
        out.push_back(*number);
    }
    return true;
}

}  // namespace qorvex::internal::json
