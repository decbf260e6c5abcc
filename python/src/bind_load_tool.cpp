/*
 * Exposes load, tool-set, calibration-result and tool or workpiece records to Python as pybind11
 * classes. Nothing is computed here: constructors forward to the library's own, and properties
 * read and write the C++ members directly. Constructors that take a Frame work only once bindFrame
 * in bind_pose.cpp has registered that class.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>

#include "bindings.h"
#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"

namespace py = pybind11;
using namespace qorvex;
using Array3 = std::array<double, 3>;

namespace pythonBind {

void bindLoad(py::module_& m) {
    // Python must give all three values, as no default constructor is bound. Array3 converts only
    // from exactly three numbers, so a cog of two raises TypeError.
    py::class_<Load>(m, "Load", "负载信息")
        .def(py::init<double, const Array3&, const Array3&>(), py::arg("mass"), py::arg("cog"), py::arg("inertia"),
             "构造函数\n\nArgs:\n     mass (float): 质量, 单位kg\n     cog (array of 3): 质心[x, y, z], 单位m\n"
             "     inertia (array of 3): 惯量[ix, iy, iz], 单位kg·m²")
        .def_readwrite("mass", &Load::mass, "负载质量, 单位: kg")
        .def_readwrite("cog", &Load::cog, "质心[x, y, z], 单位: m")
        .def_readwrite("inertia", &Load::inertia, "惯量[ix, iy, iz], 单位: kg·m²");
}

void bindToolset(py::module_& m) {
    // def_readwrite returns a member of a registered class by reference but an STL container as a
    // new list. So toolset.load.mass = 2.0 reaches the tool set, while toolset.load.cog[0] = 0.1
    // changes only a temporary list.
    py::class_<Toolset>(m, "Toolset", "工具工件组信息, 根据一对工具和工件的坐标系, 负载及手持设置计算得出")
        .def(py::init<>(), "默认构造函数")
        .def(
            py::init<const Load&, const Frame&, const Frame&>(), py::arg("load"), py::arg("end"), py::arg("ref"),
            "构造函数\n\nArgs:\n     load (Load): 负载信息\n     end (Frame): 末端坐标系\n     ref (Frame): 参考坐标系")
        .def_readwrite("load", &Toolset::load, "机器人末端手持负载")
        .def_readwrite("end", &Toolset::end, "机器人末端坐标系相对于法兰坐标系的转换")
        .def_readwrite("ref", &Toolset::ref, "机器人参考坐标系相对于世界坐标系的转换");
}

void bindFrameCalibrationResult(py::module_& m) {
    py::class_<FrameCalibrationResult>(m, "FrameCalibrationResult", "坐标系标定结果")
        .def(py::init<>())
        .def_readwrite("frame", &FrameCalibrationResult::frame, "标定结果")
        .def_readwrite("errors", &FrameCalibrationResult::errors,
                       "样本点与标定结果TCP值的偏差, 依次为最小值, 平均值, 最大值, 单位: m");
}

void bindLoadClasses(py::module_& m) {
    // Load goes before Toolset so that help() shows its Python name in Toolset's constructor
    // signature instead of the C++ one.
    bindLoad(m);
    bindToolset(m);
    bindFrameCalibrationResult(m);
}

void bindWorkToolInfo(py::module_& m) {
    // Constructor keywords differ from the properties they fill: isHeld sets robotHeld and posture
    // sets pos. alias can only be set afterwards.
    py::class_<WorkToolInfo>(m, "WorkToolInfo", "工具或工件信息; 工件的坐标系已相对其用户坐标系变换")
        .def(py::init<>(), "默认构造函数")
        .def(
            py::init<std::string, bool, const Frame&, const Load&>(), py::arg("name"), py::arg("isHeld"),
            py::arg("posture"), py::arg("load"),
            "构造函数\n\nArgs:\n     name (str): 名称\n     isHeld (bool): 是否机器人手持\n     posture (Frame): 位姿\n"
            "     load (Load): 负载")
        .def_readwrite("name", &WorkToolInfo::name, "名称")
        .def_readwrite("alias", &WorkToolInfo::alias, "别名, 暂未使用")
        .def_readwrite("robotHeld", &WorkToolInfo::robotHeld, "是否机器人手持")
        .def_readwrite("pos", &WorkToolInfo::pos, "位姿")
        .def_readwrite("load", &WorkToolInfo::load, "负载");
}

}  // namespace pythonBind
