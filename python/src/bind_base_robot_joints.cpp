/*
 * Adds joint readings, poses, the base frame and the tool and workpiece settings to the BaseRobot
 * Python class. Readings pass through readingAdapter and settings through ecAdapter, with errors
 * reported in the dict `ec`. Numeric results reach Python as lists by way of pybind11/stl.h, so
 * they are copies that do not follow the robot's later movement.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "base_robot_binding.h"
#include "robot_adapter.h"

namespace py = pybind11;
using qorvex::BaseRobot;
using qorvex::Toolset;

namespace pythonBind {

void defJointPoseMethods(BaseRobotClass& cls) {
    // The length depends on the robot: a six-axis arm with one external axis gives 7 values, so
    // callers should not assume 6.
    cls.def("jointPos", readingAdapter<&BaseRobot::jointPos>(), py::arg("ec"),
            "机器人当前轴角度, 机器人本体+外部轴, 单位: rad, 外部轴导轨单位m\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     list[float]: 长度: 自由度 + 外部关节数");
    cls.def("jointVel", readingAdapter<&BaseRobot::jointVel>(), py::arg("ec"),
            "机器人当前关节速度, 机器人本体+外部轴, 单位: rad/s, 外部轴导轨单位m/s\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     list[float]: 长度: 自由度 + 外部关节数");
    cls.def("posture", readingAdapter<&BaseRobot::posture>(), py::arg("ct"), py::arg("ec"),
            "获取机器人法兰或末端的当前位姿 \\f$^{O}T_{F}~[m][rad]\\f$。\n\n"
            "Args:\n"
            "     ct (CoordinateType): 坐标系类型\n"
            "          1) flangeInBase: 法兰相对于基坐标系;\n"
            "          2) endInRef: 末端相对于外部参考坐标系。例如, 当设置了手持工具及外部工件后, "
            "该类型数据返回工具相对于工件坐标系的坐标; 参考坐标系与基坐标系重合时, 为末端相对于基坐标系\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     list[float]: 长度为6, 三个平移值和三个旋转值 [x, y, z, rx, ry, rz]");
    // Takes the same ct as posture() but returns a CartesianPosition object instead of a list of
    // six numbers.
    cls.def("cartPosture", readingAdapter<&BaseRobot::cartPosture>(), py::arg("ct"), py::arg("ec"),
            "获取机器人法兰或末端的当前位姿。\n\n"
            "Args:\n"
            "     ct (CoordinateType): 坐标系类型\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     CartesianPosition: 当前笛卡尔位置");
    cls.def("baseFrame", readingAdapter<&BaseRobot::baseFrame>(), py::arg("ec"),
            "读取基坐标系, 相对于世界坐标系。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     list[float]: 长度为6, [x, y, z, rx, ry, rz]");
    cls.def("setBaseFrame", ecAdapter<&BaseRobot::setBaseFrame>(), py::arg("frame"), py::arg("ec"),
            "设置基坐标系, 设置后仅保存数值,重启控制器后生效。\n\n"
            "Args:\n"
            "     frame (Frame): 坐标系, 默认使用自定义安装方式\n"
            "     ec (dict): 错误码输出。");
    cls.def("toolset", readingAdapter<&BaseRobot::toolset>(), py::arg("ec"),
            "查询当前工具工件组信息。\n\n"
            "Note:\n"
            "     此工具工件组仅为SDK运动控制使用, 不与QL工程相关。\n\n"
            "Args:\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     Toolset: 工具工件组");
    // setToolset is overloaded, so its bare address is ambiguous as a template argument. The
    // static_cast picks the overload by its exact signature and stops compiling if the library
    // changes it.
    cls.def("setToolset",
            ecAdapter<static_cast<void (BaseRobot::*)(const Toolset&, std::error_code&)>(&BaseRobot::setToolset)>(),
            py::arg("toolset"), py::arg("ec"),
            "设置工具工件组信息。\n\n"
            "Note:\n"
            "     此工具工件组仅为SDK使用, 不与QL工程相关; 设置后Ordelio右上角显示\"toolx\", \"wobjx\", "
            "状态监控显示的末端坐标也会变化。\n"
            "     除此方法外, 在Ordelio右上角修改默认工具工件后也会改变工具工件组。\n\n"
            "Args:\n"
            "     toolset (Toolset): 工具工件组\n"
            "     ec (dict): 错误码输出。");
    // Second Python overload under the same name. pybind11 tries overloads in the order of
    // registration: setToolset("tool0", "wobj0", ec) has one argument too many for the form above
    // and so arrives here. This one also returns the resulting Toolset, yet it uses ecAdapter
    // because it changes the robot's settings.
    cls.def("setToolset",
            ecAdapter<static_cast<Toolset (BaseRobot::*)(const std::string&, const std::string&, std::error_code&)>(
                &BaseRobot::setToolset)>(),
            py::arg("toolName"), py::arg("wobjName"), py::arg("ec"),
            "使用已创建的工具和工件,设置工具工件组信息。\n\n"
            "Note:\n"
            "     需要已加载QL工程且已创建该工具和工件, 否则只能设置默认工具工件\"tool0\"和\"wobj0\"。\n"
            "     工具和工件不能同为手持或同为外部, 冲突时以工具的设置为准 "
            "(同为手持时不返回错误, 但工件坐标系变为外部)。\n\n"
            "Args:\n"
            "     toolName (str): 工具名称\n"
            "     wobjName (str): 工件名称\n"
            "     ec (dict): 错误码输出。\n\n"
            "Returns:\n"
            "     Toolset: 设置后的工具工件组; 设置失败时为默认值0的Toolset");
}

}  // namespace pythonBind
