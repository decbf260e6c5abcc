// The welder: its set-up, the link to it, its status, the weld mode and the
// running parameters.

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "checks/enum_checks.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;
namespace aw = internal::arcweld;
namespace json = internal::json;

namespace {

// Set-up and connection share this key. The body tells them apart: switchWelder sends "enable"
// alone, the setWelder forms send the description of the welder.
constexpr const char* kSetWelderKey = "arc_weld.set_welder";
// The position of a word is the numeric value of its WeldMode: setWeldMode indexes the table with
// the enum and getWeldMode casts the index back. The assertion below compares the counts only, so
// reordering the enumerators means reordering the words too.
constexpr const char* kWeldModeWords[] = {"test_run", "simu", "real"};
static_assert(std::size(kWeldModeWords) == internal::EnumCount<ArcWelding::WeldMode>::value);

// The answer of a query; false when it carries a verdict (then in ec) and
// is not to be decoded.
bool queryAnswer(const ArcWelding::Impl& impl, const char* key, Json::Value& answer, std::error_code& ec) {
    answer = impl.get(key, Json::Value(), ec);
    return !aw::takeVerdict(answer, ec);
}

// A record read from a query's answer; the defaults on a verdict or an
// unreadable answer (-260).
template <class Record>
Record queryRecord(const ArcWelding::Impl& impl, const char* key, aw::Absent absent, std::error_code& ec) {
    // absent is handed on to the decoder and settles what a member missing from the answer
    // becomes: status and running parameters ask for zero, the welder setting keeps its defaults.
    Record record;
    Json::Value answer;
    if (!queryAnswer(impl, key, answer, ec)) return record;
    // Decoding works on a copy because it may fail halfway; the untouched record is then returned,
    // and no mixture of read and default members gets out.
    Record decoded = record;
    if (!aw::fromJson(answer, decoded, absent)) {
        ec = makeError(kProtocolMismatch);
        return record;
    }
    return decoded;
}

// Takes the result of Impl::ready as it is, null included, which is why the null test sits here
// and not in connectToWelder and disconnectFromWelder.
void switchWelder(ArcWelding::Impl* impl, bool enable, const char* operation, std::error_code& ec) {
    if (!impl) return;
    Json::Value body(Json::objectValue);
    body["enable"] = enable;
    if (aw::commandVerdict(*impl, kSetWelderKey, body, ec)) impl->log(spdlog::level::info, "{}, ({})", operation, ec);
}

}  // namespace

ArcWelding::WelderStatus ArcWelding::getWelderStatus(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    const auto status = queryRecord<WelderStatus>(*impl, "arc_weld.welder_state", aw::Absent::zero, ec);
    // Logged on failure as well; the line then shows the error next to the default record that is
    // returned.
    impl->log(spdlog::level::info, "getWelderStatus, ({}), ret: {}", ec, status);
    return status;
}

void ArcWelding::setWelder(const std::string& protocol, const std::string& mfr, const std::string& model,
                           int current_type, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // An analog welder needs the whole setting (the record form).
    if (protocol == "analog") {
        // The comparison is exact, so only this spelling is caught. The refusal comes before the
        // body is built, and nothing is sent.
        return impl->refuse("setWelder", "protocol", "analog needs the whole setting (the WelderSetting form)",
                            kArgumentInvalid, ec);
    }
    Json::Value body(Json::objectValue);
    body["protocol"] = protocol;
    body["mfr"] = mfr;
    body["model"] = model;
    body["current_type"] = current_type;
    if (aw::commandVerdict(*impl, kSetWelderKey, body, ec)) {
        impl->log(spdlog::level::info, "setWelder, protocol: {}, mfr: {}, type: {}, current: {}, ({})", protocol, mfr,
                  model, current_type, ec);
    }
}

void ArcWelding::setWelder(const WelderSetting& welderSetting, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // The check has to precede toJson and the command. It fills why with the reason, which lives
    // only as long as this if statement.
    if (internal::Refusal why; !aw::isSendable(welderSetting, why)) {
        return impl->refuse("setWelder", why, kArgumentInvalid, ec);
    }
    if (aw::commandVerdict(*impl, kSetWelderKey, aw::toJson(welderSetting), ec)) {
        impl->log(spdlog::level::info, "setWelder, welderSetting: {}, ({})", welderSetting, ec);
    }
}

ArcWelding::WelderSetting ArcWelding::getWelderSetting(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    // Members the controller leaves out keep their defaults.
    const auto setting = queryRecord<WelderSetting>(*impl, "arc_weld.welder_setting", aw::Absent::keep, ec);
    impl->log(spdlog::level::info, "getWelderSetting, ({}), ret: {}", ec, setting);
    return setting;
}

void ArcWelding::connectToWelder(std::error_code& ec) noexcept {
    switchWelder(Impl::ready(impl_, ec), true, "connectToWelder", ec);
}

void ArcWelding::disconnectFromWelder(std::error_code& ec) noexcept {
    switchWelder(Impl::ready(impl_, ec), false, "disconnectFromWelder", ec);
}

bool ArcWelding::isEniHaveWeld(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return false;
    // Stays false on a verdict, on an answer without "data" and on one that cannot be read. Of the
    // last two only the unreadable one sets an error; missing data counts as a plain "no".
    bool present = false;
    const Json::Value answer = impl->command("arc_weld.is_eni_have_weld", Json::Value(), ec);
    if (!aw::takeVerdict(answer, ec)) {
        const Json::Value& data = json::member(answer, "data");
        if (!data.isNull() && !aw::readValue(data, present)) {
            // A failed readValue is not relied on to have left present alone, so it is set back
            // before the value is logged and returned.
            present = false;
            ec = makeError(kProtocolMismatch);
        }
    }
    impl->log(spdlog::level::info, "isEniHaveWeld, ({}), ret: {}", ec, present);
    return present;
}

void ArcWelding::setIsEniHaveWeld(bool isEniHaveWeld, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // The request body is the bare boolean, not an object with a member.
    if (aw::commandVerdict(*impl, "arc_weld.set_is_eni_have_weld", Json::Value(isEniHaveWeld), ec)) {
        impl->log(spdlog::level::info, "setIsEniHaveWeld, isEniHaveWeld: {}, ({})", isEniHaveWeld, ec);
    }
}

ArcWelding::WeldMode ArcWelding::getWeldMode(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return WeldMode::TestRun;
    // TestRun is the answer whenever no mode could be established: on a verdict, an unreadable or
    // missing "mode", or a word not in the table. For a missing or unknown word ec is not set
    // here.
    WeldMode mode = WeldMode::TestRun;
    Json::Value answer;
    if (queryAnswer(*impl, "arc_weld.weld_mode", answer, ec)) {
        std::string word;
        const Json::Value& member = json::member(answer, "mode");
        if (!member.isNull() && !aw::readValue(member, word)) ec = makeError(kProtocolMismatch);
        // The test of ec skips the search after a mismatch. Otherwise "simu" matches at i = 1 and
        // yields the mode with the value 1; an empty word matches no entry.
        for (std::size_t i = 0; !ec && i < std::size(kWeldModeWords); ++i) {
            if (word == kWeldModeWords[i]) mode = static_cast<WeldMode>(i);
        }
    }
    impl->log(spdlog::level::info, "getWeldMode, ({}), ret: {}", ec, mode);
    return mode;
}

void ArcWelding::setWeldMode(const WeldMode& weldMode, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // Guards the table lookup below: with three words, a value of 3 or a negative one would index
    // outside the array.
    if (!internal::namedValue(weldMode)) {
        return impl->refuse("setWeldMode", "weldMode", fmt::format("{} names no mode", static_cast<int>(weldMode)),
                            kArgumentInvalid, ec);
    }
    Json::Value body(Json::objectValue);
    body["mode"] = kWeldModeWords[static_cast<int>(weldMode)];
    impl->set("arc_weld.weld_mode", body, ec);
    // Unlike the methods that go through commandVerdict, this one logs whatever the outcome, so
    // the line may carry an error in ec.
    impl->log(spdlog::level::info, "setWeldMode, weldMode: {}, ({})", weldMode, ec);
}

ArcWelding::ArcWeldRunningParam ArcWelding::getRunningParam(std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    const auto param = queryRecord<ArcWeldRunningParam>(*impl, "arc_weld.running_param", aw::Absent::zero, ec);
    impl->log(spdlog::level::info, "getRunningParam, ({}), ret: {}", ec, param);
    return param;
}

void ArcWelding::setRunningParam(const ArcWeldRunningParam& data, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // Nothing is sent unless isSendable accepts the whole record; on a refusal the parameters in
    // force at the controller are not touched by this call.
    if (internal::Refusal why; !aw::isSendable(data, why)) {
        return impl->refuse("setRunningParam", why, kArgumentInvalid, ec);
    }
    impl->set("arc_weld.running_param", aw::toJson(data), ec);
    impl->log(spdlog::level::info, "setRunningParam, data: {}, ({})", data, ec);
}

}  // namespace qorvex
