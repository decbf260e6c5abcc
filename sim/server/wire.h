#pragma once

// Message framing and small JSON helpers of the simulated controller.

#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

namespace tandu::sim {

// Compact JSON text with members in name order, followed by one carriage return.
std::string frame(const Json::Value& message);
// Compact JSON text without delimiter.
std::string compact(const Json::Value& value);
// Parses one message; false when the text is not JSON.
bool parseJson(std::string_view text, Json::Value& out);
// A value of another JSON type than `value`, so that a reader expecting the
// original type fails.
Json::Value wrongTypeOf(const Json::Value& value);
std::int64_t epochMillis();
// Lower-case hexadecimal MD5 digest (32 characters).
std::string md5Hex(std::string_view bytes);

}  // namespace tandu::sim
