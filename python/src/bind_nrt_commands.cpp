/*
 * Registers the non-real-time motion commands as a Python class hierarchy that mirrors the C++
 * one: NrtCommand is the base, and PulseLCommand derives from MoveLCommand. pybind11 looks up a
 * base class while registering the derived one, so bindNrtCommand must run before the other
 * functions and bindMoveLCommand before bindPulseLCommand, or the module import fails. MoveJ and
 * MoveL share one template for their constructors. Commands are only built here; nothing is sent
 * to a robot.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>
#include <vector>

#include "bindings.h"
#include "frame_from_values.h"
#include "tanduSDK/motion_command.h"

namespace py = pybind11;
using namespace qorvex;

namespace pythonBind {

namespace {

// Describes the -1 defaults of the constructors below, which stand for "not set".
constexpr const char* kSpeedZoneArgs =
    "     speed (int, optional): 运行速度, 不设置时为默认速度\n"
    "     zone (int, optional): 转弯区, 不设置时为默认转弯区";

// The four ways to give a Cartesian target: a CartesianPosition, 6 values,
// a 4x4 matrix, or a list that must hold 6 or 16 values.
template <class Command, class Class>
void defCartesianTargetForms(Class& cls, const std::string& doc) {
    // pybind11 tries overloads in the order they are registered. A CartesianPosition matches the
    // first, a list of 6 floats the second and a list of 16 the third, since std::array converts
    // only from its exact length. A list of 7 falls through to the last form. Only this first form
    // carries the docstring.
    cls.def(py::init<CartesianPosition, int, int>(), py::arg("target"), py::arg("speed") = -1, py::arg("zone") = -1,
            doc.c_str())
        .def(py::init([](const std::array<double, 6>& frame, int speed, int zone) {
                 // Six values are read as a frame: X, Y, Z, Rx, Ry, Rz.
                 return Command(CartesianPosition(frame), speed, zone);
             }),
             py::arg("frame"), py::arg("speed") = -1, py::arg("zone") = -1)
        .def(py::init([](const std::array<double, 16>& matrix, int speed, int zone) {
                 // Sixteen values are read as a 4x4 matrix, flattened row by row.
                 return Command(CartesianPosition(matrix), speed, zone);
             }),
             py::arg("matrix"), py::arg("speed") = -1, py::arg("zone") = -1)
        .def(py::init([](const std::vector<double>& values, int speed, int zone) {
                 // Reached by position only with lists of other lengths, for which frameFromValues
                 // raises an error that names the cause, instead of pybind11's general TypeError.
                 // The keyword `values` also leads here with 6 or 16 numbers.
                 return Command(frameFromValues<CartesianPosition>(values), speed, zone);
             }),
             py::arg("values"), py::arg("speed") = -1, py::arg("zone") = -1);
}

}  // namespace

void bindNrtCommand(py::module_& m) {
    // speed, zone and customInfo are bound once here, and the derived command classes inherit
    // these properties in Python.
    py::class_<NrtCommand>(m, "NrtCommand", "非实时运动指令")
        .def(py::init<>(), "默认构造函数")
        .def(py::init<int, int>(), py::arg("speed"), py::arg("zone"),
             "构造函数\n\nArgs:\n     speed (int): 本条指令的速度, 单位mm/s\n     zone (int): 本条指令的转弯区大小, "
             "单位mm")
        .def_readwrite("speed", &NrtCommand::speed, "机器人末端最大线速度, 单位mm/s")
        .def_readwrite("zone", &NrtCommand::zone, "转弯区半径, 单位mm")
        .def_readwrite("customInfo", &NrtCommand::customInfo, "自定义信息, 可在运动执行信息中返回");
}

void bindMoveAbsJCommand(py::module_& m) {
    py::class_<MoveAbsJCommand, NrtCommand>(m, "MoveAbsJCommand", "运动指令, 轴运动MoveAbsJ")
        .def(py::init<JointPosition, int, int>(), py::arg("target"), py::arg("speed") = -1, py::arg("zone") = -1,
             (std::string("构造函数\n\nArgs:\n     target (JointPosition): 目标关节点位\n") + kSpeedZoneArgs).c_str())
        .def(py::init([](std::vector<double> target, int speed, int zone) {
                 // Lets a plain list stand in for a JointPosition; both overloads use the keyword
                 // `target`, so the argument's type decides. The list length is not checked here,
                 // and an empty list gives a position without joints.
                 return MoveAbsJCommand(JointPosition(std::move(target)), speed, zone);
             }),
             py::arg("target"), py::arg("speed") = -1, py::arg("zone") = -1,
             (std::string("构造函数\n\nArgs:\n     target (vector<double>): 目标关节点位\n") + kSpeedZoneArgs).c_str())
        .def_readwrite("target", &MoveAbsJCommand::target, "目标关节点位")
        .def_readwrite("jointSpeed", &MoveAbsJCommand::jointSpeed,
                       "关节速度百分比, 范围[0, 1]; 大于等于0时生效, 小于0时仍使用由speed计算得出的关节速度");
}

void bindMoveJCommand(py::module_& m) {
    py::class_<MoveJCommand, NrtCommand> cls(m, "MoveJCommand", "运动指令, 轴运动MoveJ");
    defCartesianTargetForms<MoveJCommand>(
        cls, std::string("构造函数\n\nArgs:\n     target (CartesianPosition): 目标笛卡尔点位\n") + kSpeedZoneArgs);
    // Per the docstring, a jointSpeed of 0 counts as set; only a negative value falls back to the
    // speed derived from `speed`. The value is a fraction, so 0.5 means 50 percent.
    cls.def_readwrite("target", &MoveJCommand::target, "目标笛卡尔点位")
        .def_readwrite("offset", &MoveJCommand::offset, "偏移选项")
        .def_readwrite("jointSpeed", &MoveJCommand::jointSpeed,
                       "关节速度百分比, 范围[0, 1]; 大于等于0时生效, 小于0时仍使用由speed计算得出的关节速度");
}

void bindMoveLCommand(py::module_& m) {
    py::class_<MoveLCommand, NrtCommand> cls(m, "MoveLCommand", "运动指令, 末端直线轨迹MoveL");
    defCartesianTargetForms<MoveLCommand>(cls,
                                          "构造函数\n\nArgs:\n     target (CartesianPosition): 目标笛卡尔点位\n"
                                          "     speed (int, optional): 速率, 不设置时为默认速率\n"
                                          "     zone (int, optional): 转弯区, 不设置时为默认转弯区");
    // rotSpeed is in rad/s while its documented default is in degrees: 200°/s is about 3.49 rad/s.
    cls.def_readwrite("target", &MoveLCommand::target, "目标笛卡尔点位")
        .def_readwrite("offset", &MoveLCommand::offset, "偏移选项")
        .def_readwrite("rotSpeed", &MoveLCommand::rotSpeed,
                       "空间旋转速度, 单位rad/s; 大于等于0时生效, 小于0时旋转速度默认为200°/s");
}

void bindPulseLCommand(py::module_& m) {
    // Takes only a CartesianPosition as target, because MoveLCommand's list constructors are not
    // inherited in Python. The documented ranges are not checked in this binding. The smallest
    // period width depends on speed: at 1000 mm/s it is 1000 × 0.004 = 4 mm, while at 2 mm/s the
    // product is 0.008 mm and the fixed lower limit of 0.01 mm applies.
    py::class_<PulseLCommand, MoveLCommand>(m, "PulseLCommand",
                                            "运动指令, 直线脉冲运动PulseL; 运动过程中DO信号周期性输出脉冲")
        .def(py::init<const CartesianPosition&, const std::string&, double, double, int, int>(), py::arg("target"),
             py::arg("signal_do_name"), py::arg("period_width"), py::arg("pulse_time"), py::arg("speed") = -1,
             py::arg("zone") = -1,
             "构造函数\n\nArgs:\n     target (CartesianPosition): 终点笛卡尔位姿\n     signal_do_name (str): "
             "DO信号名称\n"
             "     period_width (float): 周期宽度, 单位mm, 范围[0.01, 10000], 且不小于末端线速度[mm/s] × 0.004s, "
             "否则moveAppend报错\n"
             "     pulse_time (float): 脉冲持续时间, 单位s, 范围[0.002, 10], 否则moveAppend报错\n"
             "     speed (int): 末端线速度, 单位mm/s\n     zone (int): 转弯区, 单位mm")
        .def_readwrite("signalName", &PulseLCommand::signalName, "信号名称, 例如DO0_0")
        .def_readwrite("periodWidth", &PulseLCommand::periodWidth,
                       "周期宽度: DO信号两次置高之间的路径长度, 单位mm, 范围[0.01, 10000], "
                       "且不小于末端线速度[mm/s] × 0.004s")
        .def_readwrite("pulseTime", &PulseLCommand::pulseTime,
                       "脉冲持续时间: DO信号置高后保持的时间, 单位s, 范围[0.002, 10]");
}

}  // namespace pythonBind
