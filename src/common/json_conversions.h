#pragma once

// Conversions between the library's value types and the controller's JSON
// shapes. Numbers pass through unchanged (metres, radians, kilograms).
//
// The readers take controller replies. A member of the wrong shape is
// reported only where a function returns a status; a value that the JSON
// library cannot convert to a number (a text where a number is read, an
// integer out of range) makes it throw Json::LogicError, which callers that
// report through std::error_code must catch.

#include <json/json.h>

#include <array>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "tanduSDK/base.h"

namespace qorvex {
namespace internal {

/// Millimetres (and mm/s) per metre: speeds and zones given in millimetres
/// are divided by it before they are sent.
constexpr double sm = 1000.0;

/// A member name that outlives every value (a string literal): the JSON
/// library then keeps the pointer instead of a copy of its own, which spares
/// an allocation and a release per member of every request object.
inline Json::StaticString staticKey(const char* literal) { return Json::StaticString(literal); }

/// {"trans", "rot", "elb" | "redundant": [elbow], "conf" (8 reals, only when
/// given), "external" (only when given)}. The arm angle is always written;
/// `redundant` selects the one-element array form used by inverse
/// kinematics requests.
Json::Value postureToJson(const CartesianPosition& posture, bool redundant);

/// postureToJson(posture, false) plus "offset" for an offset of type offs or
/// relTool.
Json::Value postureToJson(const CartesianPosition& posture, const CartesianPosition::Offset& offset);

/// Sets out["trans"] and out["rot"]; other members of `out` stay.
void frameToJson(const Frame& frame, Json::Value& out);

/// {"mass", "cog", "inertia"}
Json::Value loadToJson(const Load& load);

/// An array of `count` reals, each multiplied by `scale`.
Json::Value doublesToJson(const double* values, std::size_t count, double scale = 1.0);

/// Pose from "trans"/"rot" (each used only as an array of at least 3, and
/// "rot" only when "trans" was used), "conf", "elb" and "external". `pos`
/// stays zero and `hasElbow` false.
CartesianPosition jsonToCartesianPosition(const Json::Value& v);

/// [X, Y, Z, Rx, Ry, Rz] from "trans" and "rot". Returns 1 as soon as one of
/// them is not an array of at least 3 (what was written stays), else 0.
int jsonToFrameArray(const Json::Value& v, std::array<double, 6>& out);

/// Tool set from {"end", "ref", "load"}. Returns 1, leaving `out` unchanged,
/// when `v` is not an object with all three members; missing parts inside
/// them read as zero.
int jsonToToolset(const Json::Value& v, Toolset& out);

/// A coordinate (an element of a list of coordinates or joints, a pose's arm
/// angle) as the JSON library reads it, null as 0; throws Json::LogicError for
/// a boolean as the library does for a text: a list holding one is no list
/// of numbers.
double jsonCoordinate(const Json::Value& v);

/// The first `n` elements of the array `v`, as doubles, through `out`.
/// Returns 1 and writes nothing when `v` is not an array of at least `n`;
/// throws Json::LogicError for an element that is no number.
template <class OutputIt>
int jsonToDoubles(const Json::Value& v, OutputIt out, std::size_t n) {
    if (!v.isArray() || v.size() < n) return 1;
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        *out = jsonCoordinate(v[i]);
        ++out;
    }
    return 0;
}

/// Every element of the array `v` as a double. Returns 1, leaving `out`
/// unchanged, when `v` is not an array; throws as jsonCoordinate.
int jsonToDoubles(const Json::Value& v, std::vector<double>& out);

/// Decodes a reply that is either an integer (above 0 success, else the
/// code) or an object with an optional "error" code and an optional "data"
/// text (or "data"."msg") into `ec` and `msg`. Does nothing when `ec` is
/// already set.
void process_imol_result(const Json::Value& reply, std::error_code& ec, std::string& msg);

}  // namespace internal
}  // namespace qorvex
