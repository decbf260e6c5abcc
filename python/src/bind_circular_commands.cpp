/*
 * Registers the wait, arc, full circle and spiral motion commands as Python classes. They only
 * hold data: a program fills in the constructor arguments and may then adjust the public fields.
 * Each class names its C++ base, so NrtCommand has to be registered before these functions run,
 * and bindMoveCCommand before bindMoveCFCommand; otherwise pybind11 throws during registration.
 */
#include <pybind11/pybind11.h>

#include <chrono>

#include "bindings.h"
#include "duration_caster.h"
#include "tanduSDK/motion_command.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

void bindMoveWaitCommand(py::module_& m) {
    py::class_<MoveWaitCommand, NrtCommand>(
        m, "MoveWaitCommand",
        "运动停留指令. 可置于两条运动指令之间, 上一条运动到位后, 机器人等待一段时间再执行下一条指令. "
        "该指令执行完毕后无信息反馈")
        .def(py::init<std::chrono::steady_clock::duration>(), py::arg("duration"),
             "构造函数\n\nArgs:\n     duration (steady_clock::duration): 时长")
        .def_readwrite("duration_", &MoveWaitCommand::duration_, "停留时间, 最小有效停留时间为1ms");
}

// The offsets and rotSpeed are not constructor arguments and are set on the finished object.
// Object fields are returned by reference, so changing a member of cmd.target changes the command
// itself. rotSpeed is in rad/s, so the 200°/s default corresponds to about 3.49.
void bindMoveCCommand(py::module_& m) {
    py::class_<MoveCCommand, NrtCommand>(m, "MoveCCommand", "运动指令, 圆弧轨迹MoveC")
        .def(py::init<CartesianPosition, CartesianPosition, int, int>(), py::arg("target"), py::arg("aux"),
             py::arg("speed") = -1, py::arg("zone") = -1,
             "构造函数\n\nArgs:\n     target (CartesianPosition): 目标点\n     aux (CartesianPosition): 辅助点\n"
             "     speed (int, optional): 运行速度, 不设置时为默认速度\n"
             "     zone (int, optional): 转弯区, 不设置时为默认转弯区")
        .def_readwrite("target", &MoveCCommand::target, "目标笛卡尔点位")
        .def_readwrite("targetOffset", &MoveCCommand::targetOffset, "目标点偏移选项")
        .def_readwrite("aux", &MoveCCommand::aux, "辅助点笛卡尔坐标")
        .def_readwrite("auxOffset", &MoveCCommand::auxOffset, "辅助点偏移选项")
        .def_readwrite("rotSpeed", &MoveCCommand::rotSpeed,
                       "空间旋转速度, 单位rad/s; 大于等于0时生效, 小于0时旋转速度默认为200°/s");
}

// target, aux, the offsets and rotSpeed are inherited from MoveCCommand and need no second
// binding. The angle is in radians, so one full turn is about 6.283 and passing 360 would mean
// more than 57 turns.
void bindMoveCFCommand(py::module_& m) {
    py::class_<MoveCFCommand, MoveCCommand>(m, "MoveCFCommand", "运动指令, 全圆轨迹MoveCF")
        .def(py::init<const CartesianPosition&, const CartesianPosition&, double, int, int>(), py::arg("target"),
             py::arg("aux"), py::arg("angle"), py::arg("speed") = -1, py::arg("zone") = -1,
             "构造函数\n\nArgs:\n     target (CartesianPosition): 目标点\n     aux (CartesianPosition): 辅助点\n"
             "     angle (double): 执行角度, 单位弧度\n     speed (int, optional): 运行速度, 不设置时为默认速度\n"
             "     zone (int, optional): 转弯区, 不设置时为默认转弯区")
        .def_readwrite("angle", &MoveCFCommand::angle, "全圆执行角度, 单位弧度")
        .def_readwrite("rotType", &MoveCFCommand::rotType, "全圆姿态旋转模式");
}

// The radius grows linearly with the angle turned: with r0 0.01 m, rStep 0.005 m/rad and two turns
// (12.566 rad) it ends near 0.073 m. The constructor keywords r0, rStep and dir differ from the
// attribute names radius, radius_step and direction. Unlike the arc commands, this constructor
// takes no zone.
void bindMoveSPCommand(py::module_& m) {
    py::class_<MoveSPCommand, NrtCommand>(m, "MoveSPCommand", "运动指令, 螺旋线轨迹MoveSP")
        .def(py::init<const CartesianPosition&, double, double, double, bool, int>(), py::arg("target"), py::arg("r0"),
             py::arg("rStep"), py::arg("angle"), py::arg("dir"), py::arg("speed") = -1,
             "构造函数\n\nArgs:\n     target (CartesianPosition): 终点姿态\n     r0 (double): 初始半径, 单位米\n"
             "     rStep (double): 每单位旋转角度半径变化, 单位米/弧度\n     angle (double): 合计旋转角度, 单位弧度\n"
             "     dir (bool): 旋转方向, true为顺时针, false为逆时针")
        .def_readwrite("target", &MoveSPCommand::target, "终点笛卡尔位姿, 只使用该点位的rpy, 作为终点姿态")
        .def_readwrite("targetOffset", &MoveSPCommand::targetOffset, "偏移选项")
        .def_readwrite("radius", &MoveSPCommand::radius, "初始半径, 单位米")
        .def_readwrite("radius_step", &MoveSPCommand::radius_step, "每单位旋转角度半径变化, 单位米/弧度")
        .def_readwrite("angle", &MoveSPCommand::angle, "合计旋转角度, 单位弧度")
        .def_readwrite("direction", &MoveSPCommand::direction, "旋转方向, true为顺时针, false为逆时针");
}

}  // namespace pythonBind
