#include <pybind11/pybind11.h>

#include <string>

#include "arcwelding_class_binding.h"
#include "bindings.h"
#include "robot_gate.h"
#include "tanduSDK/robot.h"

namespace py = pybind11;

namespace pythonBind {

void bindArcWeldingClass(py::module_& arcwelding) {
    ArcWeldingClass cls(arcwelding, "ArcWelding", (std::string("焊接工艺包类") + kGateNote).c_str());
    // The robot by reference and without a keyword: None matches no
    // definition (TypeError) instead of arriving as a null robot. Handing
    // out the service sends nothing, so the lock stays held.
    cls.def(py::init([](qorvex::BaseRobot& robot) {
        return handedOut<PyArcWelding>(robot, [](auto& from) { return from.arcWelding(); });
    }));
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
