#include <pybind11/pybind11.h>

#include "arcwelding_class_binding.h"
#include "base_robot_binding.h"

namespace py = pybind11;

namespace pythonBind {

// The returned service holds the robot's channel, not the Python robot: no
// keep_alive, so the robot object can go first.
void defArcWeldingAccessor(BaseRobotClass& cls) {
    cls.def(
        "arcwelding",
        [](qorvex::BaseRobot& robot) {
            return handedOut<PyArcWelding>(robot, [](auto& from) { return from.arcWelding(); });
        },
        "焊接工艺包相关API\n\n"
        "Returns: \n"
        "     ArcWelding: 焊接工艺包类");
}

}  // namespace pythonBind
