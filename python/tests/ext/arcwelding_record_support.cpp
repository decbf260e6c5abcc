// Hands the arc-welding records of the module across to C++ and back, and
// reports what C++ sees in them through the library's own description of
// each record's fields, so that a Python property bound to the wrong member
// shows up under the wrong key.

#include "arcwelding_record_support.h"

#include <pybind11/stl.h>

#include <string>
#include <system_error>

#include "arcwelding/record_fields.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/error_code.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;
using qorvex::internal::arcweld::Fields;
using qorvex::internal::arcweld::HasFields;

namespace {

py::object value(const std::error_code& code) { return py::int_(code.value()); }
py::object value(AW::LaserSensorType type) { return py::int_(static_cast<int>(type)); }
template <class M>
py::object value(const M& member) {
    return py::cast(member);
}

template <class Record>
py::dict fieldsOf(const Record& record);

// Keyed by each field's name on the wire; a nested record becomes a dict.
struct ToDict {
    py::dict out;

    template <class M>
    void field(const char* key, const M& member) {
        out[key] = value(member);
    }
    template <class M>
    void field(const char* key, const char*, const M& member) {
        field(key, member);
    }
    template <class M>
    void result(const char* key, const M& member) {
        field(key, member);
    }
    template <class M>
    void optional(const char* key, const char*, const M& member) {
        field(key, member);
    }
    template <class R>
    void nested(const char* key, const R& record) {
        out[key] = fieldsOf(record);
    }
    template <class R>
    void flat(const char* key, const R& record) {
        nested(key, record);
    }
};

template <class Record>
py::dict fieldsOf(const Record& record) {
    ToDict visitor;
    Fields<Record>::visit(record, visitor);
    return visitor.out;
}

template <class Record>
void defFor(py::module_& m) {
    // Taken by reference and returned by value: the result is a new Python
    // object owning a C++ copy.
    m.def("round_trip", [](const Record& record) { return Record(record); });
    if constexpr (HasFields<Record>::value) m.def("record_fields", &fieldsOf<Record>);
}

template <class... Records>
void defAll(py::module_& m) {
    (defFor<Records>(m), ...);
}

}  // namespace

void defArcWeldingRecordSupport(py::module_& m) {
    defAll<AW::ReArcOnParam, AW::ScratchArconParam, AW::ArcOnData, AW::ArcBreakParam, AW::ArcData,
           AW::AntiWireStickParam, AW::ArcOffData, AW::Amplitude, AW::ElevationAngle, AW::WeaveData,
           AW::WeaveAdaptiveData, AW::SegData, AW::LaserTrackData, AW::LaserSearchData, AW::IOData, AW::IOSetting,
           AW::CharacteristicCurveData, AW::ArcWeldRunningParam, AW::WelderStatus, AW::WelderSetting, AW::HandeyeData,
           AW::CalibrationResult, AW::LaserSensorCfg, AW::LrTrackParam, AW::UdTrackParam, AW::ArcTrackParam,
           AW::ArcSetOpt, AW::AnticollisionState>(m);

    // A status as the library fills it from the controller: its error code
    // in the library's category.
    m.def("welder_status_with_error", [](int code) {
        AW::WelderStatus status;
        status.running_error = qorvex::internal::makeError(code);
        return status;
    });
}
