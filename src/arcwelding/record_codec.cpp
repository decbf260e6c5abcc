/*
 * Turns single field values of the arc-welding records into JSON, back again, and into log text.
 * The visitors in the header walk a record's fields and pick one of these overloads by the field's
 * C++ type, so a new field type needs its own toJsonValue, readValue and appendLog. Decoding
 * reports a misfit by returning false, which JsonReader gathers into one flag for the whole
 * record.
 */
#include "arcwelding/record_codec.h"

#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::arcweld {

namespace {

// A word's position is the numeric value of its enumerator, used as an index when writing and cast
// back when reading. The assertion below checks only the count, so the order must be kept in step
// by hand.
constexpr const char* kSensorWords[] = {"CRNT", "SMART_IMAGE", "INTELLIGENT"};
static_assert(std::size(kSensorWords) == EnumCount<AW::LaserSensorType>::value);

const char* sensorWord(AW::LaserSensorType type, const char* fallback) {
    // Going through unsigned turns a negative value into a very large one, so the single
    // upper-bound test catches both ends.
    const auto index = static_cast<unsigned>(type);
    return index < std::size(kSensorWords) ? kSensorWords[index] : fallback;
}

}  // namespace

const char* sensorTypeWire(AW::LaserSensorType type) { return sensorWord(type, "default"); }
const char* sensorTypeLog(AW::LaserSensorType type) { return sensorWord(type, "Unknown"); }

AW::LaserSensorType sensorTypeFromWire(const std::string& text) {
    for (std::size_t i = 0; i < std::size(kSensorWords); ++i) {
        if (text == kSensorWords[i]) return static_cast<AW::LaserSensorType>(i);
    }
    // The "default" written for an unnamed value also lands here, so such a value does not survive
    // a round trip.
    return AW::LaserSensorType::CRNT;
}

// --- JSON form ------------------------------------------------------------------------------

Json::Value toJsonValue(const std::string& value) { return Json::Value(value); }
Json::Value toJsonValue(int value) { return Json::Value(value); }
Json::Value toJsonValue(double value) { return Json::Value(value); }
Json::Value toJsonValue(bool value) { return Json::Value(value); }
// Only the number is written; the category is lost and readValue puts it back through makeError.
Json::Value toJsonValue(const std::error_code& value) { return Json::Value(value.value()); }
Json::Value toJsonValue(AW::LaserSensorType value) { return Json::Value(sensorTypeWire(value)); }

Json::Value toJsonValue(const std::array<int, 3>& value) {
    Json::Value out(Json::arrayValue);
    for (int v : value) out.append(v);
    return out;
}

Json::Value toJsonValue(const std::vector<double>& value) {
    // Starting from arrayValue makes an empty list come out as [], where a default Json::Value
    // would be null.
    Json::Value out(Json::arrayValue);
    for (double v : value) out.append(v);
    return out;
}

Json::Value toJsonValue(const std::vector<std::array<double, 2>>& value) {
    Json::Value out(Json::arrayValue);
    for (const auto& point : value) {
        Json::Value pair(Json::arrayValue);
        pair.append(point[0]);
        pair.append(point[1]);
        out.append(std::move(pair));
    }
    return out;
}

// --- decoding ----------------------------------------------------------------------------

namespace {

template <class T>
bool take(const std::optional<T>& value, T& out) {
    // On failure the target keeps its old value.
    if (!value) return false;
    out = *value;
    return true;
}

// An element of a list field (times at the weave's edges, coordinates,
// points): a number only. The record's own number fields take a boolean too.
bool readElement(const Json::Value& in, int& out) { return take(json::toInt(in), out); }
bool readElement(const Json::Value& in, double& out) { return take(json::toDouble(in), out); }

}  // namespace

bool readValue(const Json::Value& in, std::string& out) { return take(json::toText(in), out); }
bool readValue(const Json::Value& in, int& out) { return take(json::toIntField(in), out); }
bool readValue(const Json::Value& in, double& out) { return take(json::toDoubleField(in), out); }
bool readValue(const Json::Value& in, bool& out) { return take(json::toBool(in), out); }

bool readValue(const Json::Value& in, std::error_code& out) {
    int code = 0;
    if (!readValue(in, code)) return false;
    out = makeError(code);
    return true;
}

bool readValue(const Json::Value& in, AW::LaserSensorType& out) {
    std::string text;
    if (!readValue(in, text)) return false;
    out = sensorTypeFromWire(text);
    return true;
}

bool readValue(const Json::Value& in, std::array<int, 3>& out) {
    if (!in.isArray()) return false;
    // Filled aside, so a bad element leaves the field untouched. [5, null] gives {5, 0, 0}, and
    // [1, 2, 3, 4] gives {1, 2, 3}.
    std::array<int, 3> values{};
    for (Json::ArrayIndex i = 0; i < values.size() && i < in.size(); ++i) {
        if (!in[i].isNull() && !readElement(in[i], values[i])) return false;
    }
    out = values;
    return true;
}

bool readValue(const Json::Value& in, std::vector<double>& out) {
    // The size of the vector on entry is the expected length, so callers must size it first. With
    // six expected, four elements change nothing and still count as readable, while seven give the
    // first six.
    if (!in.isArray() || in.size() < out.size()) return true;
    std::vector<double> values(out.size());
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
        if (!readElement(in[i], values[i])) return false;
    }
    out = std::move(values);
    return true;
}

bool readValue(const Json::Value& in, std::vector<std::array<double, 2>>& out) {
    out.clear();
    if (!in.isArray()) return true;
    for (const Json::Value& element : in) {
        // A wrong shape is skipped, but a pair holding something other than numbers fails the
        // read: [[1, 2], [3], [4, 5]] gives two points, [[1, "a"]] gives false.
        if (!element.isArray() || element.size() != 2) continue;
        std::array<double, 2> point{};
        if (!readElement(element[0], point[0]) || !readElement(element[1], point[1])) return false;
        out.push_back(point);
    }
    return true;
}

// Left alone because the current length is what readValue measures an array against.
void readAbsent(std::vector<double>&) {}
void readAbsent(AW::LaserSensorType& out) { out = AW::LaserSensorType::CRNT; }
void readAbsent(std::error_code& out) { out = makeError(0); }

const Json::Value* JsonReader::find(const char* key) const { return json::find(in_, key); }

// --- log form ------------------------------------------------------------------------------

void appendLog(std::string& out, const std::string& value) { out += value; }
void appendLog(std::string& out, int value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void appendLog(std::string& out, double value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void appendLog(std::string& out, bool value) { out += value ? "true" : "false"; }
void appendLog(std::string& out, const std::error_code& value) { appendLog(out, value.value()); }
void appendLog(std::string& out, AW::LaserSensorType value) { out += sensorTypeLog(value); }

void appendLog(std::string& out, const std::array<int, 3>& value) {
    // Doubled braces print as single ones: 1, 2, 3 gives {left: 1, middle: 2, right: 3}.
    fmt::format_to(std::back_inserter(out), "{{left: {}, middle: {}, right: {}}}", value[0], value[1], value[2]);
}

void appendLog(std::string& out, const std::vector<double>& value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void appendLog(std::string& out, const std::vector<std::array<double, 2>>& value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The first argument is the separator, empty for the first point.
        fmt::format_to(std::back_inserter(out), "{}({}, {})", i == 0 ? "" : ", ", value[i][0], value[i][1]);
    }
    out += ']';
}

}  // namespace qorvex::internal::arcweld
