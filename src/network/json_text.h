#pragma once

#include <string>

#include <json/value.h>

namespace qorvex::internal {

// Appends `value` as compact JSON text to `out`, byte for byte as jsoncpp's
// FastWriter writes it (members in key order, strings escaped alike, a real
// number always with a fraction or an exponent) except for the digits of real
// numbers: the shortest text that reads back as the same double, so that
// nothing is lost on the way to the controller and no time is spent on 17
// digits.
//
// Returns false, leaving `out` with a partial text, when the value holds a
// NaN or an infinity: such a number must never reach the arm.
bool writeJson(const Json::Value& value, std::string& out);

}  // namespace qorvex::internal
