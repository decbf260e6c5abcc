/*
 * Registers the pose and joint value types that the motion and tool bindings take as arguments.
 * Frame and Finishable are the bases: CartesianPosition derives from both, JointPosition and
 * Torque from Finishable alone. bindPoseClasses registers the bases first, because pybind11
 * refuses a class whose base it does not know yet. Container members reach Python as new lists, so
 * changing one element means assigning the whole list back.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <vector>

#include "bindings.h"
#include "frame_from_values.h"
#include "tanduSDK/base.h"

namespace py = pybind11;
using namespace qorvex;
using Array3 = std::array<double, 3>;
using Array6 = std::array<double, 6>;
using Array16 = std::array<double, 16>;

namespace pythonBind {

void bindFrame(py::module_& m) {
    // The list forms go from exact to general: 6 values, 16 values, then `values` for other
    // lengths, where frameFromValues raises the error. The properties are plain member writes, so
    // assigning trans or rpy leaves pos as it was. In the row-major pos the translation sits at
    // indices 3, 7 and 11.
    py::class_<Frame>(m, "Frame", "坐标系")
        .def(py::init<>(), "默认构造函数")
        .def(py::init<const Array3&, const Array3&>(), py::arg("trans"), py::arg("rpy"),
             "初始化trans和rpy\n\nArgs:\n     trans (array of 3): 平移量\n     rpy (array of 3): XYZ欧拉角")
        .def(py::init<const Array6&>(), py::arg("frame"),
             "初始化trans和rpy\n\nArgs:\n     frame (array of 6): [X, Y, Z, Rx, Ry, Rz]")
        .def(py::init<const Array16&>(), py::arg("matrix"),
             "初始化pos\n\nArgs:\n     matrix (array of 16): 4x4变换矩阵")
        .def(py::init(&frameFromValues<Frame>), py::arg("values"),
             "初始化\n\nArgs:\n     values: 长度为6时设置trans和rot [X, Y, Z, Rx, Ry, Rz], 长度为16时设置pos; "
             "长度错误时抛出 RuntimeError (库的参数异常)")
        .def_readwrite("trans", &Frame::trans, "平移量[X, Y, Z], 单位: 米")
        .def_readwrite("rpy", &Frame::rpy, "欧拉角[Rx, Ry, Rz], 单位: 弧度")
        .def_readwrite("pos", &Frame::pos, "行优先齐次变换矩阵");
}

void bindFinishable(py::module_& m) {
    // Bound as a class of its own so that the position and torque types inherit isFinished and
    // setFinished.
    py::class_<Finishable>(m, "Finishable", "一个运动周期是否结束")
        .def(py::init<>(), "默认构造函数")
        .def("isFinished", &Finishable::isFinished, "是否已设置运动周期结束\n\nReturns:\n     结束标志, 无符号字节")
        .def("setFinished", &Finishable::setFinished, "标识运动周期结束");
}

void bindCartesianPositionOffset(py::module_& m) {
    using Offset = CartesianPosition::Offset;
    // The nested C++ type gets a flat Python name. Its Type enum must be registered as well before
    // Python can pass one to the constructor.
    py::class_<Offset>(m, "CartesianPositionOffset", "笛卡尔点位偏移")
        .def(py::init<>(), "默认构造函数")
        .def(py::init<Offset::Type, const Frame&>(), py::arg("type"), py::arg("frame"),
             "构造函数\n\nArgs:\n     type: 偏移类型\n     frame: 相对于所选工具或工件坐标系的偏移")
        .def_readwrite("type", &Offset::type, "偏移类型")
        .def_readwrite("frame", &Offset::frame, "相对于所选工具或工件坐标系的偏移");
}

void bindCartesianPosition(py::module_& m) {
    // Both bases are listed so that pybind11 adjusts the pointer correctly for each. Frame's
    // constructors are repeated because a Python class with its own __init__ does not use its
    // base's overloads, and here they must build a CartesianPosition.
    py::class_<CartesianPosition, Frame, Finishable>(m, "CartesianPosition", "笛卡尔点位")
        .def(py::init<>())
        .def(py::init<const Array3&, const Array3&>())
        .def(py::init<const Array6&>())
        .def(py::init<const Array16&>())
        .def(py::init(&frameFromValues<CartesianPosition>))
        .def_readwrite("elbow", &CartesianPosition::elbow, "臂角, 适用于7轴机器人, 单位: 弧度")
        .def_readwrite("hasElbow", &CartesianPosition::hasElbow, "是否有臂角")
        .def_readwrite("confData", &CartesianPosition::confData,
                       "轴配置数据, 长度为8: [cf1, cf2, cf3, cf4, cf5, cf6, cf7, cfx]")
        .def_readwrite("external", &CartesianPosition::external, "外部关节数值, 单位: 弧度或米; 导轨单位为米");
}

void bindJointPosition(py::module_& m) {
    // A list and a count cannot be confused: JointPosition([0.5]) holds one joint at 0.5, while
    // JointPosition(7) holds seven zeros and JointPosition(6, 0.5) six joints at 0.5. A negative n
    // raises TypeError.
    py::class_<JointPosition, Finishable>(m, "JointPosition", "关节点位")
        .def(py::init<>(), "默认构造函数")
        // One constructor from a list: the library's braced-list and vector
        // forms build the same value, and a Python list reaches only the
        // first registered, so a second would show in help() and never run.
        .def(py::init<std::vector<double>>(), py::arg("joints"),
             "构造函数\n\nArgs:\n     joints (list of float): 各轴关节角度值, 单位: 弧度")
        .def(py::init<std::size_t, double>(), py::arg("n"), py::arg("v") = 0.0,
             "构造函数\n\nArgs:\n     n: 长度, 应与机型轴数一致\n     v (optional): 初始值, 默认为0")
        .def_readwrite("joints", &JointPosition::joints, "关节角度值, 单位: 弧度")
        .def_readwrite("external", &JointPosition::external, "外部关节数值, 单位: 弧度或米; 导轨单位为米");
}

void bindTorque(py::module_& m) {
    py::class_<Torque, Finishable>(m, "Torque", "关节扭矩, 不包含重力和摩擦力")
        .def(py::init<>(), "默认构造函数")
        // One constructor from a list, as for JointPosition.
        .def(py::init<std::vector<double>>(), py::arg("tau"),
             "构造函数\n\nArgs:\n     tau (list of float): 各轴力矩指令值, 单位: Nm")
        .def(py::init<std::size_t, double>(), py::arg("n"), py::arg("v") = 0.0,
             "构造函数\n\nArgs:\n     n: 长度, 应与机型轴数一致\n     v (optional): 初始值, 默认为0")
        .def_readwrite("tau", &Torque::tau, "期望关节力矩, 单位: Nm");
}

void bindPoseClasses(py::module_& m) {
    // Frame and Finishable must stay ahead of the classes derived from them.
    bindFrame(m);
    bindFinishable(m);
    bindCartesianPositionOffset(m);
    bindCartesianPosition(m);
    bindJointPosition(m);
    bindTorque(m);
}

}  // namespace pythonBind
