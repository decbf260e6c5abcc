/*
 * Writes poses, loads and number lists as JSON for the controller and reads its replies back. The
 * writers build on doublesToJson and frameToJson, the readers on jsonToDoubles, which passes each
 * element through jsonCoordinate so that booleans are refused alike. Absent members read as JSON
 * null, which the array checks treat as not given. Conversion errors leave these functions as JSON
 * library exceptions, even from process_imol_result, which otherwise reports through `ec`.
 */
#include "common/json_conversions.h"

#include <algorithm>

#include "tanduSDK/error_code.h"

namespace qorvex {
namespace internal {

namespace {

// The controller expects exactly eight configuration values.
constexpr std::size_t kConfCount = 8;

template <std::size_t N>
Json::Value arrayToJson(const std::array<double, N>& values) {
    return doublesToJson(values.data(), values.size());
}

// `type` is kept as a pointer, not copied, so it must be a string literal or otherwise outlive the
// value.
Json::Value offsetToJson(const char* type, const Frame& frame) {
    Json::Value out(Json::objectValue);
    out[staticKey("type")] = Json::StaticString(type);
    frameToJson(frame, out);
    return out;
}

// Looks at the stored type because the library's own isInt also accepts a real with a whole value,
// such as 1.0.
bool isInteger(const Json::Value& v) { return v.type() == Json::intValue || v.type() == Json::uintValue; }

}  // namespace

Json::Value postureToJson(const CartesianPosition& posture, bool redundant) {
    Json::Value out(Json::objectValue);
    frameToJson(posture, out);
    if (redundant) {
        // Appending to the new null member turns it into an array, giving "redundant": [elbow].
        out[staticKey("redundant")].append(posture.elbow);
    } else {
        out[staticKey("elb")] = posture.elbow;
    }
    // A given configuration is padded or cut to eight: {1, 0, -1} is sent as 1, 0, -1 and five
    // zeros, and a ninth value is dropped. The cast makes them reals in the JSON.
    if (!posture.confData.empty()) {
        Json::Value& conf = out[staticKey("conf")] = Json::Value(Json::arrayValue);
        const std::size_t given = std::min(posture.confData.size(), kConfCount);
        for (std::size_t i = 0; i < kConfCount; ++i) {
            conf.append(i < given ? static_cast<double>(posture.confData[i]) : 0.0);
        }
    }
    if (!posture.external.empty()) {
        out[staticKey("external")] = doublesToJson(posture.external.data(), posture.external.size());
    }
    return out;
}

Json::Value postureToJson(const CartesianPosition& posture, const CartesianPosition::Offset& offset) {
    Json::Value out = postureToJson(posture, false);
    switch (offset.type) {
        case CartesianPosition::Offset::offs:
            out[staticKey("offset")] = offsetToJson("offs", offset.frame);
            break;
        case CartesianPosition::Offset::relTool:
            out[staticKey("offset")] = offsetToJson("reltool", offset.frame);
            break;
        // Other offset types add no "offset" member; the posture goes out alone.
        default:
            break;
    }
    return out;
}

// `out` must be an object or null, as the library refuses member access on other types. Only
// `trans` and `rpy` are read, so a frame's matrix does not reach the JSON.
void frameToJson(const Frame& frame, Json::Value& out) {
    out[staticKey("trans")] = arrayToJson(frame.trans);
    out[staticKey("rot")] = arrayToJson(frame.rpy);
}

Json::Value loadToJson(const Load& load) {
    Json::Value out(Json::objectValue);
    out[staticKey("mass")] = load.mass;
    out[staticKey("cog")] = arrayToJson(load.cog);
    out[staticKey("inertia")] = arrayToJson(load.inertia);
    return out;
}

// Starting from an array value makes a count of 0 give [] rather than null.
Json::Value doublesToJson(const double* values, std::size_t count, double scale) {
    Json::Value out(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) out.append(values[i] * scale);
    return out;
}

CartesianPosition jsonToCartesianPosition(const Json::Value& v) {
    std::array<double, 6> pose{};
    jsonToFrameArray(v, pose);  // a short "trans" or "rot" leaves zeros
    CartesianPosition out(pose);

    const Json::Value& conf = v["conf"];
    if (conf.isArray()) {
        out.confData.reserve(conf.size());
        // asInt keeps integers and truncates reals toward zero; a real outside
        // the int range raises the JSON library's error instead of overflowing.
        // A boolean is refused like a text.
        for (const Json::Value& c : conf) {
            if (c.isBool()) Json::throwLogicError("a configuration value is a boolean");
            out.confData.push_back(c.asInt());
        }
    }
    // The membership test keeps the default arm angle when "elb" is absent; reading the null
    // directly would set it to 0.
    if (v.isMember("elb")) out.elbow = jsonCoordinate(v["elb"]);
    const Json::Value& external = v["external"];
    if (external.isArray()) jsonToDoubles(external, out.external);
    return out;
}

// The order matters to callers that ignore the status: with a valid "trans" and a "rot" of two
// elements, `out` keeps the new position and its old angles, and 1 is returned.
int jsonToFrameArray(const Json::Value& v, std::array<double, 6>& out) {
    if (jsonToDoubles(v["trans"], out.begin(), 3) != 0) return 1;
    if (jsonToDoubles(v["rot"], out.begin() + 3, 3) != 0) return 1;
    return 0;
}

int jsonToToolset(const Json::Value& v, Toolset& out) {
    if (!v.isObject() || !v.isMember("load") || !v.isMember("end") || !v.isMember("ref")) return 1;

    // Built aside so that a conversion error leaves `out` as it was.
    std::array<double, 6> end{};
    std::array<double, 6> ref{};
    // The status is ignored on purpose: the arrays start at zero, so a missing "trans" or "rot"
    // simply stays zero.
    jsonToFrameArray(v["end"], end);
    jsonToFrameArray(v["ref"], ref);

    const Json::Value& load = v["load"];
    std::array<double, 3> cog{};
    std::array<double, 3> inertia{};
    jsonToDoubles(load["cog"], cog.begin(), 3);
    jsonToDoubles(load["inertia"], inertia.begin(), 3);
    const double mass = load["mass"].asDouble();

    out = Toolset(Load(mass, cog, inertia), Frame(end), Frame(ref));
    return 0;
}

// asDouble alone would turn true into 1.0 and let it pass as a coordinate.
double jsonCoordinate(const Json::Value& v) {
    if (v.isBool()) Json::throwLogicError("a boolean where a coordinate is expected");
    return v.asDouble();
}

int jsonToDoubles(const Json::Value& v, std::vector<double>& out) {
    if (!v.isArray()) return 1;
    // Filled aside, so an element that throws halfway leaves `out` as it was.
    std::vector<double> values;
    values.reserve(v.size());
    for (const Json::Value& e : v) values.push_back(jsonCoordinate(e));
    out = std::move(values);
    return 0;
}

void process_imol_result(const Json::Value& reply, std::error_code& ec, std::string& msg) {
    if (ec) return;
    if (isInteger(reply)) {
        // Any positive value is success, however large; a code must fit an int,
        // and asInt raises the JSON library's error for one that does not.
        const bool positive = reply.type() == Json::uintValue ? reply.asUInt64() > 0 : reply.asInt64() > 0;
        if (!positive) ec = std::error_code(reply.asInt(), apiErrorCategory());
        return;
    }
    if (!reply.isObject()) return;
    // An "error" of 0 still tests as no error, because a std::error_code is true only for a
    // nonzero value.
    if (reply.isMember("error")) ec = std::error_code(reply["error"].asInt(), apiErrorCategory());
    const Json::Value& data = reply["data"];
    if (data.isString()) {
        msg = data.asString();
    } else if (data.isObject() && data["msg"].isString()) {
        // data.isObject() must come first: looking up a member by name in an array or a number
        // raises the JSON library's error. Without a text, `msg` keeps what it held.
        msg = data["msg"].asString();
    }
}

}  // namespace internal
}  // namespace qorvex
