#pragma once

// Checked readers of controller messages. Replies and notifications are
// untrusted: none of these throws, whatever the JSON kind of the value.
//
// The to* readers say whether a value converts; the plain ones give a
// fallback instead, for members that the caller reads as absent when they are
// missing or unusable. Numbers convert as the JSON library converts them for
// a well-formed message (a real read as an integer is truncated toward zero),
// except that a value it would refuse with an exception (a real outside the
// int range, a text where a number is read) reads as absent.
//
// Two readings of a number: an element of a list (coordinates, joints,
// parameters, readings) is a JSON number or nothing, as a text is no
// coordinate and neither is a boolean (toInt, toDouble, doubles); a record's
// own number field (a time, a count, a flag the controller writes now as 0/1,
// now as false/true) also takes a boolean as 1 or 0, as the JSON library
// converts it (toIntField, toDoubleField, integer, real).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

namespace qorvex::internal::json {

// The member `name` of `value`; null when `value` is no object or lacks it.
// Unlike operator[], it neither inserts nor asserts on the kind of `value`.
const Json::Value& member(const Json::Value& value, std::string_view name);

// The member `name` of `value`, or nullptr: tells a missing member from one
// that is present and null.
const Json::Value* find(const Json::Value& value, std::string_view name);

// A number as an int: integers in range as they are, reals in range
// truncated toward zero. Empty for anything else (booleans included).
std::optional<int> toInt(const Json::Value& value);

// Any number as a double. Empty for anything else (booleans included).
std::optional<double> toDouble(const Json::Value& value);

// A record's number field: as toInt and toDouble, and true 1, false 0.
// Never for the elements of a list.
std::optional<int> toIntField(const Json::Value& value);
std::optional<double> toDoubleField(const Json::Value& value);

// A boolean, or a number (true when not 0). Empty for anything else.
std::optional<bool> toBool(const Json::Value& value);

// A text as it is; a number or a boolean in the JSON library's text form
// ("12", "12.5", "true"). Empty for null, arrays and objects.
std::optional<std::string> toText(const Json::Value& value);

// A record's number field, or `fallback`.
inline int integer(const Json::Value& value, int fallback = 0) { return toIntField(value).value_or(fallback); }
inline double real(const Json::Value& value, double fallback = 0.0) { return toDoubleField(value).value_or(fallback); }
inline bool boolean(const Json::Value& value, bool fallback = false) { return toBool(value).value_or(fallback); }
inline std::string text(const Json::Value& value, std::string fallback = {}) {
    return toText(value).value_or(std::move(fallback));
}

// Every element of the array `value` as a double. False, with `out` empty,
// when `value` is no array or holds something other than a number (a
// boolean included: a list of coordinates holding one is no list of them).
bool doubles(const Json::Value& value, std::vector<double>& out);

}  // namespace qorvex::internal::json
