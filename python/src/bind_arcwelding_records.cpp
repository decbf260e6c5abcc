#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <string>

#include "arcwelding_records.h"
#include "bindings.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using AW = qorvex::ArcWelding;

namespace pythonBind {

namespace {

// The library declares these enums scoped, but Python programs treat them as
// plain numbers: a member equals its integer, and any non-negative number
// that the enum's type can hold makes a member, named or not. pybind11 gives
// a scoped enum identity-only equality and a signed constructor, so both are
// replaced here.
template <class E>
py::enum_<E> numberLikeEnum(py::module_& scope, const char* name, const char* doc) {
    py::enum_<E> cls(scope, name, doc);
    py::setattr(cls, "__init__", py::none());  // no overload chain with pybind11's signed constructor
    cls.def(py::init([name](std::uint32_t value) {
                if (value > static_cast<std::uint32_t>(INT_MAX)) {
                    throw py::type_error(std::string(name) + "(): the value does not fit the enumeration's type");
                }
                return static_cast<E>(static_cast<int>(value));
            }),
            py::arg("value"));
    cls.attr("__eq__") = py::cpp_function(
        [](const py::object& self, const py::object& other) { return !other.is_none() && py::int_(self).equal(other); },
        py::name("__eq__"), py::is_method(cls), py::arg("other"));
    cls.attr("__ne__") = py::cpp_function(
        [](const py::object& self, const py::object& other) { return other.is_none() || !py::int_(self).equal(other); },
        py::name("__ne__"), py::is_method(cls), py::arg("other"));
    return cls;
}

void bindWeldMode(py::module_& arcwelding) {
    numberLikeEnum<AW::WeldMode>(arcwelding, "WeldMode", "焊接模式")
        .value("TestRun", AW::WeldMode::TestRun, "空运行")
        .value("Simu", AW::WeldMode::Simu, "仿真")
        .value("Real", AW::WeldMode::Real, "实焊")
        .export_values();
}

void bindLaserSensorType(py::module_& arcwelding) {
    numberLikeEnum<AW::LaserSensorType>(arcwelding, "LaserSensorType", "激光传感器品牌选择")
        .value("CRNT", AW::LaserSensorType::CRNT, "创想激光器")
        .value("SMART_IMAGE", AW::LaserSensorType::SMART_IMAGE, "明图激光器")
        .value("INTELLIGENT", AW::LaserSensorType::INTELLIGENT, "英莱传感器")
        .export_values();
}

}  // namespace

void defArcWeldingRecords(py::module_& arcwelding) {
    bindWeldMode(arcwelding);
    bindProcessRecords(arcwelding);
    bindWeaveLaserRecords(arcwelding);
    bindIoRecords(arcwelding);
    bindWelderRecords(arcwelding);
    bindCalibrationRecords(arcwelding);
    bindLaserSensorType(arcwelding);
    bindTrackingRecords(arcwelding);
}

}  // namespace pythonBind
