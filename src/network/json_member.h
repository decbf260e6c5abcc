#pragma once

#include <string_view>

#include <json/value.h>

namespace qorvex::internal {

// The member `name` of `value`, or null when `value` is not an object or has
// no such member. Unlike operator[], it neither inserts nor asserts on the
// type, so it is safe on untrusted messages.
inline const Json::Value* member(const Json::Value& value, std::string_view name) {
    if (!value.isObject()) return nullptr;
    return value.find(name.data(), name.data() + name.size());
}

}  // namespace qorvex::internal
