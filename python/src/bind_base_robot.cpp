/*
 * Creates the Python class BaseRobot and fills it by passing the one class object to a series of
 * group functions.
 */
#include <string>

#include "base_robot_binding.h"
#include "robot_gate.h"

namespace py = pybind11;

namespace pythonBind {

void bindBaseRobot(py::module_& m) {
    // The joined text is a temporary that lives only until this statement ends, which suffices
    // because pybind11 copies the docstring.
    BaseRobotClass cls(m, "BaseRobot", (std::string("机器人基类") + kGateNote).c_str());
    defConnectionMethods(cls);
    defJointPoseMethods(cls);
    defIoMethods(cls);
    defRegisterMethods(cls);
    defMaintenanceMethods(cls);
    defMotionControlMethods(cls);
    defMoveAppend(cls);
    defSpeedJogMethods(cls);
    defExecuteCommand(cls);
    defEventMethods(cls);
    defStateDataMethods(cls);
    defProjectMethods(cls);
    // welding is defined on the class once PyWelding is registered
    defArcWeldingAccessor(cls);
    defRailMethods(cls);
    defPathNtpMethods(cls);
    defSchedMethods(cls);
}

}  // namespace pythonBind
