// The parameter sets the controller stores: one road for every kind (get,
// set, remove), driven by the table of kinds below. Kinds differ in their
// keys, their log texts and a few reading rules the controller's keys grew
// over time, all of which are columns of the table, never code of their own.

#include <fmt/ranges.h>

#include "arcwelding/arc_welding_impl.h"
#include "arcwelding/record_codec.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;

namespace internal::arcweld {

namespace {

// What a getter asks for.
enum class Lookup {
    named,      // {name: null}; the answer holds the set under its name
    namedZero,  // {name: 0}; likewise
    table,      // null; the answer holds every set of the kind by name
    single,     // null; the answer is the set itself
};

// When a getter decodes.
enum class Decode {
    unlessVerdict,  // only when the answer carries no verdict at all
    whenSuccess,    // also after a verdict of 0
};

// The line a getter writes when it fails.
enum class FailureLine {
    withRecord,  // the success line, with the defaults behind "ret:"
    bare,        // without "ret:", at info level
    bareError,   // without "ret:", at error level
};

// How a removal reads its answer.
enum class Removal {
    verdict,     // an "error" member or an integer is logged; anything else is quiet success
    code,        // only an integer is a verdict, logged; anything else is quiet success
    silentCode,  // only an integer is a verdict; nothing is logged
};

struct Kind {
    const char* key;
    const char* removalKey;
    const char* noun;          // getX, setX, removeX
    const char* nameLabel;     // the name in the getter's line; null for single kinds
    const char* removalLabel;  // the name in a removal's line
    const char* namesLabel;    // the list in a removal's line
    const char* recordLabel;   // the record in the setter's line
    Lookup lookup;
    Decode decode;
    FailureLine failure;
    Removal removal;
    bool recordInParentheses;  // "ret: ({})" and "label: ({})"
};

enum class KindId {
    arcOn,
    arc,
    arcOff,
    weave,
    weaveAdaptive,
    seg,
    laserTrack,
    laserSearch,
    laserSensorCfg,
    handeye,
    arcTrack,
};

// In the order of KindId.
constexpr Kind kKinds[] = {
    {"arc_weld.arcon_param", "arc_weld.remove.arcon_param", "ArcOnData", "arconDataName", "arconDataName",
     "arconDataNames", "arcondata", Lookup::named, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict,
     false},
    {"arc_weld.weld_param", "arc_weld.remove.weld_param", "ArcData", "arcDataName", "arcDataName", "arcDataNames",
     "arcData", Lookup::named, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict, false},
    {"arc_weld.arcoff_param", "arc_weld.remove.arcoff_param", "ArcOffData", "arcoffDataName", "arcoffDataName",
     "arcoffDataNames", "arcOffData", Lookup::named, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict,
     false},
    {"arc_weld.weave_param", "arc_weld.remove.weave_param", "WeaveData", "weaveDataName", "weaveDataName",
     "weaveDataNames", "weaveData", Lookup::named, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict,
     false},
    {"arc_weld.weave_adaptive", nullptr, "WeaveAdaptiveData", nullptr, nullptr, nullptr, "weaveAdaptiveData",
     Lookup::single, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict, false},
    {"arc_weld.seg_param", "arc_weld.remove.seg_param", "SegData", "segDataName", "segDataName", "segDataNames",
     "segData", Lookup::named, Decode::unlessVerdict, FailureLine::withRecord, Removal::verdict, false},
    {"arc_weld.laser_track_param", "arc_weld.remove.laser_track_param", "LaserTrackData", "laserTrackDataName",
     "laserTrackDataName", "laserTrackDataNames", "laserTrackData", Lookup::named, Decode::unlessVerdict,
     FailureLine::withRecord, Removal::verdict, false},
    {"arc_weld.laser_search_param", "arc_weld.remove.laser_search_param", "LaserSearchData", "laserSearchDataName",
     "laserSearchDataName", "laserSearchDataNames", "laserSearchData", Lookup::named, Decode::unlessVerdict,
     FailureLine::withRecord, Removal::verdict, false},
    {"arc_weld.laser_sensordev_cfg", "arc_weld.remove.laser_sensordev_cfg", "LaserSensorCfg", "name", "device_name",
     "device_name", "cfg", Lookup::table, Decode::whenSuccess, FailureLine::bareError, Removal::code, false},
    {"arc_weld.laser_handeye_data", "arc_weld.remove.laser_handeye_data", "HandeyeData", "name", "name", "name",
     "handeyedata", Lookup::namedZero, Decode::unlessVerdict, FailureLine::bare, Removal::code, false},
    {"arc_weld.arctrack_data", "arc_weld.remove.arctrack_data", "ArcTrackParam", "name", "name", "name",
     "ArcTrackParam", Lookup::table, Decode::whenSuccess, FailureLine::bare, Removal::silentCode, true},
};

const Kind& kindOf(KindId id) { return kKinds[static_cast<std::size_t>(id)]; }

Json::Value lookupParams(const Kind& kind, const std::string& name) {
    Json::Value params;
    if (kind.lookup == Lookup::named || kind.lookup == Lookup::namedZero) {
        params = Json::Value(Json::objectValue);
        params[name] = kind.lookup == Lookup::named ? Json::Value() : Json::Value(0);
    }
    return params;
}

// Decodes the answer when the kind's rule lets it; true on a decoded record.
template <class Record>
bool decodeSet(const Kind& kind, const std::string& name, const Json::Value& answer, Record& record,
               std::error_code& ec) {
    const bool verdict = takeVerdict(answer, ec);
    if (ec || (verdict && kind.decode == Decode::unlessVerdict)) return false;
    // Sets by name come in an object; a single set is checked as it is read.
    const bool byName = kind.lookup != Lookup::single;
    const Json::Value& source = byName ? json::member(answer, name) : answer;
    Record decoded = record;
    if ((byName && !answer.isNull() && !answer.isObject()) || !fromJson(source, decoded)) {
        ec = makeError(kProtocolMismatch);
        return false;
    }
    record = std::move(decoded);
    return true;
}

template <class Record>
Record getSet(ArcWelding::Impl* impl, KindId id, const std::string& name, std::error_code& ec) {
    Record record;
    if (!impl) return record;
    const Kind& kind = kindOf(id);
    const Json::Value answer = impl->get(kind.key, lookupParams(kind, name), ec);
    const bool decoded = decodeSet(kind, name, answer, record, ec);
    const char* open = kind.recordInParentheses ? "(" : "";
    const char* close = kind.recordInParentheses ? ")" : "";
    if (!decoded && kind.failure != FailureLine::withRecord) {
        const auto level = kind.failure == FailureLine::bareError ? spdlog::level::err : spdlog::level::info;
        impl->log(level, "get{}, {}: {}, ({})", kind.noun, kind.nameLabel, name, ec);
    } else if (kind.lookup == Lookup::single) {
        impl->log(spdlog::level::info, "get{}, ({}), ret: {}{}{}", kind.noun, ec, open, record, close);
    } else {
        impl->log(spdlog::level::info, "get{}, {}: {}, ({}), ret: {}{}{}", kind.noun, kind.nameLabel, name, ec, open,
                  record, close);
    }
    return record;
}

template <class Record, class = void>
struct IsNamed : std::false_type {};
template <class Record>
struct IsNamed<Record, std::void_t<decltype(std::declval<Record>().name)>> : std::true_type {};

// A named set goes under its name; the single ones are sent as they are.
template <class Record>
Json::Value setBody(const Record& record) {
    if constexpr (IsNamed<Record>::value) {
        return keyedByName(record);
    } else {
        return toJson(record);
    }
}

template <class Record>
void setSet(ArcWelding::Impl* impl, KindId id, const Record& record, std::error_code& ec) {
    if (!impl) return;
    const Kind& kind = kindOf(id);
    Refusal why;
    if (!isSendable(record, why)) {
        return impl->refuse(fmt::format("set{}", kind.noun).c_str(), why, kArgumentInvalid, ec);
    }
    impl->set(kind.key, setBody(record), ec);
    const char* open = kind.recordInParentheses ? "(" : "";
    const char* close = kind.recordInParentheses ? ")" : "";
    impl->log(spdlog::level::info, "set{}, {}: {}{}{}, ({})", kind.noun, kind.recordLabel, open, record, close, ec);
}

// `names` is one name or a list of them, as sent and logged.
template <class Names>
void removeSets(ArcWelding::Impl* impl, KindId id, const Names& names, const Json::Value& payload, const char* label,
                std::error_code& ec) {
    const Kind& kind = kindOf(id);
    const Json::Value answer = impl->command(kind.removalKey, payload, ec);
    const bool verdict = kind.removal == Removal::verdict ? takeVerdict(answer, ec) : takeCode(answer, ec);
    if (verdict && kind.removal != Removal::silentCode) {
        impl->log(spdlog::level::info, "remove{}, {}: {}, ({})", kind.noun, label, names, ec);
    }
}

void removeOne(ArcWelding::Impl* impl, KindId id, const std::string& name, std::error_code& ec) {
    if (impl) removeSets(impl, id, name, Json::Value(name), kindOf(id).removalLabel, ec);
}

// Removing nothing asks the controller nothing.
void removeMany(ArcWelding::Impl* impl, KindId id, const std::vector<std::string>& names, std::error_code& ec) {
    if (impl && !names.empty()) removeSets(impl, id, names, namesToJson(names), kindOf(id).namesLabel, ec);
}

}  // namespace
}  // namespace internal::arcweld

// The four operations of a named kind. NAME_ARG is the getter's parameter
// type (one getter takes the name by value).
#define TANDU_NAMED_SET(NOUN, RECORD, KIND, NAME_ARG, SETTER_ARG)                                                    \
    ArcWelding::RECORD ArcWelding::get##NOUN(NAME_ARG name, std::error_code& ec) noexcept {                          \
        return internal::arcweld::getSet<RECORD>(Impl::ready(impl_, ec), internal::arcweld::KindId::KIND, name, ec); \
    }                                                                                                                \
    void ArcWelding::set##NOUN(const RECORD& SETTER_ARG, std::error_code& ec) noexcept {                             \
        internal::arcweld::setSet(Impl::ready(impl_, ec), internal::arcweld::KindId::KIND, SETTER_ARG, ec);          \
    }                                                                                                                \
    void ArcWelding::remove##NOUN(const std::string& name, std::error_code& ec) noexcept {                           \
        internal::arcweld::removeOne(Impl::ready(impl_, ec), internal::arcweld::KindId::KIND, name, ec);             \
    }                                                                                                                \
    void ArcWelding::remove##NOUN(const std::vector<std::string>& names, std::error_code& ec) noexcept {             \
        internal::arcweld::removeMany(Impl::ready(impl_, ec), internal::arcweld::KindId::KIND, names, ec);           \
    }

TANDU_NAMED_SET(ArcOnData, ArcOnData, arcOn, const std::string&, data)
TANDU_NAMED_SET(ArcData, ArcData, arc, const std::string&, data)
TANDU_NAMED_SET(ArcOffData, ArcOffData, arcOff, const std::string&, data)
TANDU_NAMED_SET(WeaveData, WeaveData, weave, const std::string&, data)
TANDU_NAMED_SET(SegData, SegData, seg, const std::string&, data)
TANDU_NAMED_SET(LaserTrackData, LaserTrackData, laserTrack, const std::string&, data)
TANDU_NAMED_SET(LaserSearchData, LaserSearchData, laserSearch, const std::string&, data)
TANDU_NAMED_SET(LaserSensorCfg, LaserSensorCfg, laserSensorCfg, const std::string&, cfg)
TANDU_NAMED_SET(HandeyeData, HandeyeData, handeye, const std::string&, data)
TANDU_NAMED_SET(ArcTrackParam, ArcTrackParam, arcTrack, std::string, param)

#undef TANDU_NAMED_SET

ArcWelding::WeaveAdaptiveData ArcWelding::getWeaveAdaptiveData(std::error_code& ec) noexcept {
    return internal::arcweld::getSet<WeaveAdaptiveData>(Impl::ready(impl_, ec),
                                                        internal::arcweld::KindId::weaveAdaptive, {}, ec);
}

void ArcWelding::setWeaveAdaptiveData(const WeaveAdaptiveData& data, std::error_code& ec) noexcept {
    internal::arcweld::setSet(Impl::ready(impl_, ec), internal::arcweld::KindId::weaveAdaptive, data, ec);
}

void ArcWelding::enableArcData(const ArcData& data, std::error_code& ec) noexcept {
    Impl* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    if (internal::Refusal why; !internal::arcweld::isSendable(data, why)) {
        return impl->refuse("enableArcData", why, kArgumentInvalid, ec);
    }
    // The set itself, not keyed by its name: the welder takes it for now and
    // nothing is stored.
    const Json::Value answer = impl->command("arc_weld.enable_weld_param", internal::arcweld::toJson(data), ec);
    if (internal::arcweld::takeVerdict(answer, ec)) {
        impl->log(spdlog::level::info, "enableArcData, arcData: {}, ({})", data, ec);
    }
}

}  // namespace qorvex
