#include <pybind11/pybind11.h>

#include "arcwelding_class_binding.h"
#include "bindings.h"
#include "tanduSDK/robot.h"

namespace py = pybind11;

namespace pythonBind {

void bindArcWeldingClass(py::module_& arcwelding) {
    ArcWeldingClass cls(arcwelding, "ArcWelding");
    // The robot by reference and without a keyword: None matches no
    // definition (TypeError) instead of arriving as a null robot. Handing
    // out the service sends nothing, so the lock stays held.
    cls.def(py::init([](qorvex::BaseRobot& robot) { return PyArcWelding(robot.arcWelding()); }));
    defProcessSetMethods(cls);
    defWelderMethods(cls);
    defHandeyeSetMethods(cls);
    defCalibrationMethods(cls);
    defLaserSensorSetMethods(cls);
    defLaserSensorMethods(cls);
    defArcTrackSetMethods(cls);
    defAnticollisionMethods(cls);
    defSearchMethods(cls);
}

}  // namespace pythonBind
