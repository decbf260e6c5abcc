#pragma once

// The JSON form, the decoding and the log form of the arc-welding records,
// each one walk over the record's field table (record_fields.h).
//
// Decoding reads the controller's answers, which are untrusted: a member of
// a kind its field cannot take (a text for a number, an array for a nested
// record) makes the whole answer unreadable instead of throwing. A member
// that is missing or null reads as empty, 0 or false, replacing the default,
// as the controller's own clients read it; arrays of a fixed length are taken
// only when long enough and otherwise leave the field as it was.

#include <array>
#include <cmath>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <json/value.h>

#include "arcwelding/record_fields.h"
#include "checks/enum_checks.h"
#include "errors/refusal.h"
#include "logging/formatters.h"

namespace qorvex::internal::arcweld {

// --- wire words of the enumerations ----------------------------------------------------

// "CRNT", "SMART_IMAGE", "INTELLIGENT"; "default" on the wire and "Unknown"
// in logs for a value outside the enumeration.
const char* sensorTypeWire(AW::LaserSensorType type);
const char* sensorTypeLog(AW::LaserSensorType type);
// Any other text reads as CRNT.
AW::LaserSensorType sensorTypeFromWire(const std::string& text);

// --- JSON form ------------------------------------------------------------------------------

Json::Value toJsonValue(const std::string& value);
Json::Value toJsonValue(int value);
Json::Value toJsonValue(double value);  // always a JSON real
Json::Value toJsonValue(bool value);
Json::Value toJsonValue(const std::error_code& value);
Json::Value toJsonValue(AW::LaserSensorType value);
Json::Value toJsonValue(const std::array<int, 3>& value);
Json::Value toJsonValue(const std::vector<double>& value);
Json::Value toJsonValue(const std::vector<std::array<double, 2>>& value);
template <std::size_t N>
Json::Value toJsonValue(const std::array<double, N>& value) {
    return toJsonValue(std::vector<double>(value.begin(), value.end()));
}

struct JsonWriter {
    Json::Value& out;

    template <class T>
    void field(const char* key, const T& value) {
        out[key] = toJsonValue(value);
    }
    template <class T>
    void field(const char* key, const char*, const T& value) {
        field(key, value);
    }
    template <class T>
    void optional(const char* key, const char*, const T& value) {
        field(key, value);
    }
    template <class T>
    void result(const char*, const T&) {}
    template <class N>
    void nested(const char* key, const N& record) {
        Json::Value inner(Json::objectValue);
        JsonWriter writer{inner};
        visitFields(record, writer);
        out[key] = std::move(inner);
    }
    template <class N>
    void flat(const char* key, const N& record) {
        nested(key, record);
    }
};

// Every field (results excepted) under its wire name.
template <class Record>
Json::Value toJson(const Record& record) {
    Json::Value out(Json::objectValue);
    JsonWriter writer{out};
    visitFields(record, writer);
    return out;
}

// {record.name: JSON form}: how the controller keys a named set.
template <class Record>
Json::Value keyedByName(const Record& record) {
    Json::Value out(Json::objectValue);
    out[record.name] = toJson(record);
    return out;
}

// --- decoding ----------------------------------------------------------------------------

// Each reads a present, non-null member; false when its kind does not fit.
// A number field takes a boolean as 1 or 0; the elements of a list field must
// be numbers.
bool readValue(const Json::Value& in, std::string& out);
bool readValue(const Json::Value& in, int& out);
bool readValue(const Json::Value& in, double& out);
bool readValue(const Json::Value& in, bool& out);
bool readValue(const Json::Value& in, std::error_code& out);
bool readValue(const Json::Value& in, AW::LaserSensorType& out);
// Elements 0..2; missing ones read 0.
bool readValue(const Json::Value& in, std::array<int, 3>& out);
// The first out.size() elements when there are that many, else unchanged.
bool readValue(const Json::Value& in, std::vector<double>& out);
// Every element that is a pair; others are skipped.
bool readValue(const Json::Value& in, std::vector<std::array<double, 2>>& out);
template <std::size_t N>
bool readValue(const Json::Value& in, std::array<double, N>& out) {
    std::vector<double> values(out.begin(), out.end());
    if (!readValue(in, values)) return false;
    std::copy(values.begin(), values.end(), out.begin());
    return true;
}

// What a missing or null member leaves in its field.
template <class T>
void readAbsent(T& out) {
    out = T{};
}
template <std::size_t N>
void readAbsent(std::array<double, N>&) {}
void readAbsent(std::vector<double>& out);
void readAbsent(AW::LaserSensorType& out);
void readAbsent(std::error_code& out);  // 0 in the library's category

enum class Absent {
    zero,  // a missing member reads as empty, 0 or false
    keep,  // a missing member leaves the field's value
};

class JsonReader {
public:
    JsonReader(const Json::Value& in, Absent absent, bool& unreadable)
        : in_(in), absent_(absent), unreadable_(unreadable) {
        if (!in.isNull() && !in.isObject()) unreadable_ = true;
    }

    template <class T>
    void field(const char* key, T& out) {
        const Json::Value* member = find(key);
        if (member == nullptr || member->isNull()) {
            if (absent_ == Absent::zero) readAbsent(out);
            return;
        }
        if (!readValue(*member, out)) unreadable_ = true;
    }
    template <class T>
    void field(const char* key, const char*, T& out) {
        field(key, out);
    }
    template <class T>
    void result(const char* key, T& out) {
        field(key, out);
    }
    template <class T>
    void optional(const char* key, const char*, T& out) {
        if (const Json::Value* member = find(key)) {
            if (!readValue(*member, out)) unreadable_ = true;
        }
    }
    template <class N>
    void nested(const char* key, N& record) {
        const Json::Value* member = find(key);
        JsonReader reader(member ? *member : Json::Value::nullSingleton(), absent_, unreadable_);
        visitFields(record, reader);
    }
    template <class N>
    void flat(const char* key, N& record) {
        nested(key, record);
    }

private:
    const Json::Value* find(const char* key) const;

    const Json::Value& in_;
    Absent absent_;
    bool& unreadable_;
};

// Reads `record` from the object `in` (null reads as an empty object).
// False when something in it cannot be read; `record` is then partly read
// and the caller discards it.
template <class Record>
bool fromJson(const Json::Value& in, Record& record, Absent absent = Absent::zero) {
    bool unreadable = false;
    JsonReader reader(in, absent, unreadable);
    visitFields(record, reader);
    return !unreadable;
}

// --- what may be sent ------------------------------------------------------------------------

// A record may be sent when every number it would send is finite and every
// enum field holds a value its enum names (enum_checks.h); what the
// controller only reports back is not looked at.
struct SendableCheck {
    bool sendable = true;
    // The first field that may not be sent and why, for the refusal's line.
    Refusal why;

    // Why `value` may not be sent; nullptr when it may.
    static const char* fault(double value) { return std::isfinite(value) ? nullptr : "not finite"; }
    template <class T>
    static const char* fault(const T& value) {
        if constexpr (std::is_enum_v<T>) return namedValue(value) ? nullptr : "a value its enum does not name";
        return nullptr;
    }
    template <std::size_t N>
    static const char* fault(const std::array<double, N>& values) {
        for (double v : values) {
            if (const char* f = fault(v)) return f;
        }
        return nullptr;
    }
    static const char* fault(const std::vector<double>& values) {
        for (double v : values) {
            if (const char* f = fault(v)) return f;
        }
        return nullptr;
    }
    static const char* fault(const std::vector<std::array<double, 2>>& points) {
        for (const auto& point : points) {
            if (const char* f = fault(point)) return f;
        }
        return nullptr;
    }
    template <class T>
    void check(const char* key, const T& value) {
        if (const char* f = fault(value)) {
            sendable = false;
            why.require(false, key, f);
        }
    }

    template <class T>
    void field(const char* key, const T& value) {
        check(key, value);
    }
    template <class T>
    void field(const char* key, const char*, const T& value) {
        check(key, value);
    }
    template <class T>
    void optional(const char* key, const char*, const T& value) {
        check(key, value);
    }
    // Never sent.
    template <class T>
    void result(const char*, const T&) {}
    template <class N>
    void nested(const char*, const N& record) {
        visitFields(record, *this);
    }
    template <class N>
    void flat(const char*, const N& record) {
        visitFields(record, *this);
    }
};

// Whether the record may be sent (SendableCheck); a setter refuses it with
// 259 otherwise, before anything is sent, `why` naming the first field that
// may not be.
template <class Record>
bool isSendable(const Record& record, Refusal& why) {
    SendableCheck check;
    visitFields(record, check);
    why = check.why;
    return check.sendable;
}

// --- log form ------------------------------------------------------------------------------

void appendLog(std::string& out, const std::string& value);
void appendLog(std::string& out, int value);
void appendLog(std::string& out, double value);
void appendLog(std::string& out, bool value);
void appendLog(std::string& out, const std::error_code& value);  // its value only
void appendLog(std::string& out, AW::LaserSensorType value);
void appendLog(std::string& out, const std::array<int, 3>& value);  // {left: , middle: , right: }
void appendLog(std::string& out, const std::vector<double>& value);
void appendLog(std::string& out, const std::vector<std::array<double, 2>>& value);  // [(a, b), ...]
template <std::size_t N>
void appendLog(std::string& out, const std::array<double, N>& value) {
    appendLog(out, std::vector<double>(value.begin(), value.end()));
}

class LogWriter {
public:
    explicit LogWriter(std::string& out) : out_(out) {}

    template <class T>
    void field(const char* key, const T& value) {
        field(key, key, value);
    }
    template <class T>
    void field(const char*, const char* label, const T& value) {
        start(label);
        appendLog(out_, value);
    }
    template <class T>
    void optional(const char* key, const char* label, const T& value) {
        field(key, label, value);
    }
    template <class T>
    void result(const char* key, const T& value) {
        field(key, value);
    }
    template <class N>
    void nested(const char* key, const N& record) {
        start(key);
        out_ += '{';
        LogWriter inner(out_);
        visitFields(record, inner);
        out_ += '}';
    }
    template <class N>
    void flat(const char* key, const N& record) {
        start(key);
        LogWriter inner(out_);
        visitFields(record, inner);
    }

private:
    void start(const char* label) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += label;
        out_ += ": ";
    }

    std::string& out_;
    bool first_ = true;
};

template <class Record>
std::string logForm(const Record& record) {
    std::string out;
    LogWriter writer(out);
    visitFields(record, writer);
    return out;
}

}  // namespace qorvex::internal::arcweld

// Every record with a field table prints in its log form.
template <class Record>
struct fmt::formatter<Record, char, std::enable_if_t<qorvex::internal::arcweld::HasFields<Record>::value>>
    : qorvex::internal::fmt_support::IgnoreSpecs {
    template <class FormatContext>
    auto format(const Record& record, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string text = qorvex::internal::arcweld::logForm(record);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};

// Printed as a text, honouring the placeholder's text options.
template <>
struct fmt::formatter<qorvex::ArcWelding::WeldMode> : fmt::formatter<fmt::string_view> {
    template <class FormatContext>
    auto format(qorvex::ArcWelding::WeldMode mode, FormatContext& ctx) const -> decltype(ctx.out()) {
        static constexpr const char* kWords[] = {"TestRun", "Simu", "Real"};
        const auto index = static_cast<unsigned>(mode);
        return fmt::formatter<fmt::string_view>::format(index < 3 ? kWords[index] : "unknown", ctx);
    }
};
