// The welder's signal bindings and its current and voltage characteristic
// curves. Both are stored by a command carrying the record itself.

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;
namespace json = internal::json;

namespace {

// The current and the voltage curve differ only in their keys and names.
struct CurveKeys {
    const char* key;        // get and store
    const char* calculate;  // compute without storing
    const char* noun;       // getXCharacteristicCurveData, setX...
    // Used whole as the call's name in logs and refusals, whereas the noun is inserted into a
    // longer name.
    const char* calculation;
};

constexpr CurveKeys kCurrent{"arc_weld.current_characteristic_curve", "arc_weld.calculate_current_curve", "Current",
                             "calculateCurrentCurve"};
constexpr CurveKeys kVoltage{"arc_weld.voltage_characteristic_curve", "arc_weld.calculate_voltage_curve", "Voltage",
                             "calculateVoltageCurve"};

// Reads `source` into a curve of defaults; ec = -260 when unreadable.
ArcWelding::CharacteristicCurveData decodeCurve(const Json::Value& source, std::error_code& ec) {
    // A failed read returns a fresh curve, not this one, which may be partly filled.
    ArcWelding::CharacteristicCurveData curve;
    if (aw::fromJson(source, curve)) return curve;
    ec = makeError(kProtocolMismatch);
    return {};
}

// Shared by both getters. A null impl means ready() has already put the reason in ec, so the
// default curve is returned with that code untouched and nothing is logged.
ArcWelding::CharacteristicCurveData getCurve(ArcWelding::Impl* impl, const CurveKeys& keys, const std::string& name,
                                             std::error_code& ec) {
    ArcWelding::CharacteristicCurveData curve;
    if (!impl) return curve;
    Json::Value params(Json::objectValue);
    // The curve is asked for by using its name as a key with a null value: for "steel" the
    // parameters are {"steel": null}, and the curve is then read from the member "steel" of the
    // answer.
    params[name] = Json::Value();
    const Json::Value answer = impl->get(keys.key, params, ec);
    if (!aw::takeVerdict(answer, ec)) curve = decodeCurve(json::member(answer, name), ec);
    impl->log(spdlog::level::info, "get{}CharacteristicCurveData, name: {}, ({}), ret: {}", keys.noun, name, ec, curve);
    return curve;
}

// Checks the curve before sending, so data that isSendable turns down never reaches the controller
// and ec becomes kArgumentInvalid. An answer without a verdict is success and goes unlogged.
void setCurve(ArcWelding::Impl* impl, const CurveKeys& keys, const ArcWelding::CharacteristicCurveData& data,
              std::error_code& ec) {
    if (!impl) return;
    if (internal::Refusal why; !aw::isSendable(data, why)) {
        // The formatted name is a temporary that lives until the end of this full expression, so
        // the pointer from c_str() stays valid throughout refuse(). Keeping that pointer in a
        // variable first would leave it dangling.
        return impl->refuse(fmt::format("set{}CharacteristicCurveData", keys.noun).c_str(), why, kArgumentInvalid, ec);
    }
    // Name and points only: slope and intercept are the controller's.
    const Json::Value answer = impl->command(keys.key, aw::toJson(data), ec);
    if (aw::takeVerdict(answer, ec)) {
        impl->log(spdlog::level::info, "set{}CharacteristicCurveData, data: {}, ({})", keys.noun, data, ec);
    }
}

// Sends the same record as setCurve but under the calculate key, and returns the curve the
// controller answers with. That curve sits under the fixed member "data", not under its own name
// as in getCurve. On refusal, failure or an unreadable answer the result is a default curve and ec
// tells why.
ArcWelding::CharacteristicCurveData calculateCurve(ArcWelding::Impl* impl, const CurveKeys& keys,
                                                   const ArcWelding::CharacteristicCurveData& data,
                                                   std::error_code& ec) {
    ArcWelding::CharacteristicCurveData curve;
    if (!impl) return curve;
    if (internal::Refusal why; !aw::isSendable(data, why)) {
        impl->refuse(keys.calculation, why, kArgumentInvalid, ec);
        return curve;
    }
    const Json::Value answer = impl->command(keys.calculate, aw::toJson(data), ec);
    if (!aw::takeVerdict(answer, ec)) curve = decodeCurve(json::member(answer, "data"), ec);
    impl->log(spdlog::level::info, "{}, data: {}, ({}), ret: {}", keys.calculation, data, ec, curve);
    return curve;
}

// Only {"error": code} alone is a refusal: a whole setting has an "error"
// member too, the binding of the welder's alarm.
bool isRefusal(const Json::Value& answer) {
    // The size test separates the two meanings: {"error": 5} has one member and is a refusal,
    // while a setting with "error" beside other bindings has more and is decoded as data.
    return answer.isObject() && answer.size() == 1 && answer.isMember("error");
}

}  // namespace

ArcWelding::IOSetting ArcWelding::getIOSetting(std::error_code& ec) noexcept {
    IOSetting setting;
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return setting;
    const Json::Value answer = impl->get("arc_weld.io_setting", Json::Value(), ec);
    // A whole setting must go through takeCode, since takeVerdict would take its alarm binding for
    // an error code. takeCode still catches a channel failure and a bare integer answer.
    const bool verdict = isRefusal(answer) ? aw::takeVerdict(answer, ec) : aw::takeCode(answer, ec);
    if (!verdict && !aw::fromJson(answer, setting)) {
        // fromJson writes straight into the returned record here, so anything it read before
        // giving up is dropped.
        setting = {};
        ec = makeError(kProtocolMismatch);
    }
    impl->log(spdlog::level::info, "getIOSetting, ({}), ret: {}", ec, setting);
    return setting;
}

void ArcWelding::setIOSetting(const IOSetting& ioSetting, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    const Json::Value answer = impl->command("arc_weld.io_setting", aw::toJson(ioSetting), ec);
    // The answer to a store is judged by takeVerdict, because no setting is expected back and an
    // "error" member can only be a refusal.
    if (aw::takeVerdict(answer, ec)) impl->log(spdlog::level::info, "setIOSetting, ioSetting: {}, ({})", ioSetting, ec);
}

ArcWelding::CharacteristicCurveData ArcWelding::getCurrentCharacteristicCurveData(const std::string& name,
                                                                                  std::error_code& ec) noexcept {
    // ready() is evaluated before getCurve's body starts, so ec is already cleared or set when the
    // body looks at impl. The other curve wrappers rely on the same order.
    return getCurve(Impl::ready(impl_, ec), kCurrent, name, ec);
}

void ArcWelding::setCurrentCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept {
    setCurve(Impl::ready(impl_, ec), kCurrent, data, ec);
}

ArcWelding::CharacteristicCurveData ArcWelding::getVoltageCharacteristicCurveData(const std::string& name,
                                                                                  std::error_code& ec) noexcept {
    return getCurve(Impl::ready(impl_, ec), kVoltage, name, ec);
}

void ArcWelding::setVoltageCharacteristicCurveData(const CharacteristicCurveData& data, std::error_code& ec) noexcept {
    setCurve(Impl::ready(impl_, ec), kVoltage, data, ec);
}

ArcWelding::CharacteristicCurveData ArcWelding::calculateCurrentCurve(const CharacteristicCurveData& data,
                                                                      std::error_code& ec) noexcept {
    return calculateCurve(Impl::ready(impl_, ec), kCurrent, data, ec);
}

ArcWelding::CharacteristicCurveData ArcWelding::calculateVoltageCurve(const CharacteristicCurveData& data,
                                                                      std::error_code& ec) noexcept {
    return calculateCurve(Impl::ready(impl_, ec), kVoltage, data, ec);
}

}  // namespace qorvex
