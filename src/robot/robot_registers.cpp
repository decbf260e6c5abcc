// Named registers of bool, int or float values, scalars or arrays. A scalar
// read asks for "<name>.#<index>", an array read for the name alone; a
// scalar write sends the index as "bias", an array write replaces the whole
// register.

#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "reply/error_codes.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;

// The register's value, or null with ec set.
Json::Value readRegisterValue(const BaseRobot::Impl& impl, const std::string& key, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    // The register is asked for by a member whose name is the key and whose value is null, for
    // example {"speed.#3": null}.
    data[key] = Json::Value();
    Json::Value reply;
    api::queryWith(impl, "register.values", data, reply, ec);
    if (ec) return {};
    // An integer answer is a code and not the register's value. Values arrive in an object under
    // the requested key.
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isCode, kReadRegisterFailed);
        return {};
    }
    // find() takes the key literally, with its dot and '#', and returns a null pointer if it is
    // absent. It must only be called on an object, hence the test before it.
    const Json::Value* value = reply.isObject() ? reply.find(key.data(), key.data() + key.size()) : nullptr;
    if (value == nullptr || value->isNull()) {
        ec = makeError(kProtocolMismatch);
        return {};
    }
    // Returns a copy, since `reply` ends with this function.
    return *value;
}

// Converts one register element; false when it is not of the accepted kind.
bool convert(const Json::Value& v, bool& out) {
    if (!v.isBool() && !v.isNumeric()) return false;
    // A number counts as true unless it is exactly 0, so 0.5 reads as true.
    out = v.isBool() ? v.asBool() : v.asDouble() != 0.0;
    return true;
}
bool convert(const Json::Value& v, int& out) {
    if (v.isInt()) {
        out = v.asInt();
        return true;
    }
    if (!v.isDouble()) return false;
    const double d = v.asDouble();
    // A fraction is refused and not rounded, so 7.5 fails while 7.0 reads as 7. NaN fails the
    // first comparison because it is unequal to itself. The range must be tested before the cast,
    // which is undefined for a double that does not fit in an int.
    if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
        return false;
    }
    out = static_cast<int>(d);
    return true;
}
bool convert(const Json::Value& v, float& out) {
    if (!v.isNumeric()) return false;
    // Narrows to float, so digits beyond float precision are lost.
    out = static_cast<float>(v.asDouble());
    return true;
}
template <class E>
bool convert(const Json::Value& v, std::vector<E>& out) {
    // An empty array is refused just like a value that is no array.
    if (!v.isArray() || v.empty()) return false;
    std::vector<E> values;
    values.reserve(v.size());
    for (const Json::Value& element : v) {
        E converted{};
        // One bad element refuses the whole array: [1, 2, 2.5] read as int gives false. Because
        // the elements are collected in a local vector, `out` never receives a partial result.
        if (!convert(element, converted)) return false;
        values.push_back(converted);
    }
    out = std::move(values);
    return true;
}

// Tells array registers from scalar ones at compile time, which selects the key form, the request
// layout and the log line.
template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

// A JSON element as the controller stores it: a float travels as a real.
template <class E>
Json::Value element(E value) {
    if constexpr (std::is_same_v<E, float>) {
        return Json::Value(static_cast<double>(value));
    } else {
        return Json::Value(value);
    }
}

template <class E>
bool finiteElement(E value) {
    if constexpr (std::is_same_v<E, float>) {
        return std::isfinite(value);
    } else {
        return true;
    }
}

}  // namespace

template <class T>
void BaseRobot::readRegister(const std::string& name, unsigned index, T& value, std::error_code& ec) {
    // Index 3 of "speed" becomes "speed.#3". For a vector the index is ignored.
    const std::string key = IsVector<T>::value ? name : fmt::format("{}.#{}", name, index);
    const Json::Value stored = readRegisterValue(*impl_, key, ec);
    if (ec) return;
    // After a successful read the old elements are dropped, so a failed conversion leaves an empty
    // vector. A scalar keeps its previous value in that case, and a failed read changes neither.
    if constexpr (IsVector<T>::value) value.clear();
    if (!convert(stored, value)) ec = makeError(kArgumentInvalid);
}

template <class T>
void BaseRobot::writeRegister(const std::string& name, unsigned index, T value, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["name"] = name;
    bool finite = true;
    if constexpr (IsVector<T>::value) {
        Json::Value values(Json::arrayValue);
        for (auto v : value) {
            // Once one element is not finite the flag stays false. The loop still runs to the end,
            // but the request is not sent.
            finite = finite && finiteElement(v);
            values.append(element(v));
        }
        data["value"] = values;
        data["type"] = "array";
    } else {
        finite = finiteElement(value);
        data["bias"] = index;
        data["value"] = element(value);
    }
    // Checked before the command, so a NaN or an infinity in a single element keeps the whole
    // array from being written. Only float values can fail this test.
    if (!finite) {
        return impl_->refuse("writeRegister", "value", fmt::format("{} (register {}) not finite", value, name),
                             kArgumentInvalid, ec);
    }
    Json::Value reply;
    impl_->command("register.write", data, reply, ec);
    if constexpr (IsVector<T>::value) {
        internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isCode, kWriteRegisterFailed);
        impl_->logInfo("writeRegister {}, values: {} ({})", name, value, ec);
    } else {
        internal::applyReplyCode(reply, ec, kSuccess);
        impl_->logInfo("writeRegister {}, {}, {} ({})", name, index, value, ec);
    }
}

// Readers and writers exist for the six types listed below only. Another element type needs a
// convert overload as well as a line here.
#define QORVEX_REGISTER_TYPE(T)                                                                             \
    template TANDU_API void BaseRobot::readRegister<T>(const std::string&, unsigned, T&, std::error_code&); \
    template TANDU_API void BaseRobot::writeRegister<T>(const std::string&, unsigned, T, std::error_code&);
QORVEX_REGISTER_TYPE(bool)
QORVEX_REGISTER_TYPE(int)
QORVEX_REGISTER_TYPE(float)
QORVEX_REGISTER_TYPE(std::vector<bool>)
QORVEX_REGISTER_TYPE(std::vector<int>)
QORVEX_REGISTER_TYPE(std::vector<float>)
#undef QORVEX_REGISTER_TYPE

}  // namespace qorvex
