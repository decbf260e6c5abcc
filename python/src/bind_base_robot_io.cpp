/*
 * Adds the digital and analog signal methods and the input simulation switch to the BaseRobot
 * Python class. Reads go through readingAdapter and return the value, while writes go through
 * ecAdapter; both report errors through the dict `ec`. Signals are addressed by board first and
 * port second.
 */
#include <pybind11/pybind11.h>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;

namespace pythonBind {

void defIoMethods(BaseRobotClass& cls) {
    // board and port are neighbouring integers, so swapping their py::arg names would compile and
    // quietly address another signal for keyword callers. The returned bool has no third value for
    // a failed read; only ec can show that.
    cls.def("getDI", readingAdapter<&BaseRobot::getDI>(), py::arg("board"), py::arg("port"), py::arg("ec"),
            "查询数字量输入信号值。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     bool: true-开 | false-关");
    cls.def("setDI", ecAdapter<&BaseRobot::setDI>(), py::arg("board"), py::arg("port"), py::arg("state"), py::arg("ec"),
            "设置数字量输入信号值。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     state (bool): true-开 | false-关\n"
            "     ec (dict): 错误码输出。");
    cls.def("getDO", readingAdapter<&BaseRobot::getDO>(), py::arg("board"), py::arg("port"), py::arg("ec"),
            "查询数字量输出信号值。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     bool: true-开 | false-关");
    // The new value stands between the address and ec, the same order as in setDI and setAO, so
    // positional calls look alike.
    cls.def("setDO", ecAdapter<&BaseRobot::setDO>(), py::arg("board"), py::arg("port"), py::arg("state"), py::arg("ec"),
            "设置数字量输出信号值。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     state (bool): true-开 | false-关\n"
            "     ec (dict): 错误码输出。");
    cls.def("getAI", readingAdapter<&BaseRobot::getAI>(), py::arg("board"), py::arg("port"), py::arg("ec"),
            "查询模拟量输入信号值。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     float: 信号值");
    // The analog methods here go one way each: inputs are read and outputs are written.
    cls.def("setAO", ecAdapter<&BaseRobot::setAO>(), py::arg("board"), py::arg("port"), py::arg("value"), py::arg("ec"),
            "设置模拟量输出信号。\n\n"
            "Args:\n"
            "     board (int): IO板序号\n"
            "     port (int): 信号端口号\n"
            "     value (float): 输出值\n"
            "     ec (dict): 错误码输出。");
    cls.def("setSimulationMode", ecAdapter<&BaseRobot::setSimulationMode>(), py::arg("state"), py::arg("ec"),
            "设置输入仿真模式。\n\n"
            "Args:\n"
            "     state (bool): true-打开 | false-关闭\n"
            "     ec (dict): 错误码输出。");
}

}  // namespace pythonBind
