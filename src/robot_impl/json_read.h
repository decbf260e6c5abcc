#pragma once

// Tolerant readers of controller messages. Replies and notifications are
// untrusted: a value of another JSON kind reads as absent instead of making
// the JSON library throw.

#include <string>

#include <json/value.h>

namespace qorvex::internal::json {

// The member `name` of `value`; null when `value` is not an object or lacks it.
inline const Json::Value& member(const Json::Value& value, const char* name) {
    static const Json::Value null;
    if (!value.isObject()) return null;
    const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
    return found != nullptr ? *found : null;
}

inline std::string text(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }
inline int integer(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }
inline double real(const Json::Value& value) { return value.isDouble() || value.isIntegral() ? value.asDouble() : 0.0; }
inline bool boolean(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isNumeric()) return value.asDouble() != 0.0;
    return false;
}

}  // namespace qorvex::internal::json
