/*
 * Registers one Python model class for each supported pair of work type and axis count, offering
 * inverse and forward kinematics with or without a tool set. The same template also gives the
 * matching robot class its model() method, so the robot classes must be registered before
 * bindModels runs. Calls to the library go through heldEcAdapter, marked as reading calls, and
 * report errors through the `ec` dict.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>

#include "bindings.h"
#include "handed_out_method.h"
#include "held_adapter.h"
#include "py_model.h"

namespace py = pybind11;
using qorvex::CartesianPosition;
using qorvex::Toolset;

namespace pythonBind {

namespace {

// The docstring of one method, whose overload with a tool set lists it
// between the method's own argument and `ec`.
struct MethodText {
    // Ends with a newline, because docstring() appends further argument lines straight after it.
    const char* titleAndArgument;
    // Carries its own indent and no final newline, as it closes the docstring.
    const char* returns;
};

constexpr MethodText kIk{
    "根据位姿计算逆解\n\n"
    "Args:\n"
    "    posture (CartesianPosition): 机器人末端位姿，相对于外部参考坐标系\n",
    "    list[float]: 轴角度，单位弧度"};
constexpr MethodText kFk{
    "根据轴角度计算正解\n\n"
    "Args:\n"
    "    joints (list[float]): 轴角度列表，单位：弧度\n",
    "    CartesianPosition: 机器人末端位姿，相对于外部参考坐标系"};

// Puts the argument lines in the order of the bound signature: own argument, then toolset if
// present, then ec. A change to the py::arg order below needs the same change here.
std::string docstring(const MethodText& text, bool withToolset) {
    return std::string(text.titleAndArgument) + (withToolset ? "    toolset (Toolset): 工具工件坐标系设置\n" : "") +
           "    ec (dict): 错误码\n\n"
           "Returns:\n" +
           text.returns;
}

template <int W, unsigned short N>
void bindModel(py::module_& m, const char* name) {
    using Wrapper = PyModel<W, N>;
    using Model = typename Wrapper::Model;
    using Robot = typename Wrapper::Robot;
    using Joints = std::array<double, N>;

    // The c_str() of a temporary is enough here and in the defs below: pybind11 copies the text
    // before the statement ends.
    py::class_<Wrapper> cls(m, name, (std::string("用于在python中使用model类") + kGateNote).c_str());
    // The robot by reference: None then matches no definition (TypeError)
    // instead of arriving as a null robot.
    cls.def(py::init([](Robot& robot) { return modelOf<W, N>(robot); }));
    using IkPlain = Joints (Model::*)(CartesianPosition, std::error_code&) noexcept;
    using IkTool = Joints (Model::*)(CartesianPosition, const Toolset&, std::error_code&) noexcept;
    using FkPlain = CartesianPosition (Model::*)(const Joints&, std::error_code&) noexcept;
    using FkTool = CartesianPosition (Model::*)(const Joints&, const Toolset&, std::error_code&) noexcept;
    // calcIk is overloaded, so the cast to an exact member pointer type picks the one that becomes
    // the template argument.
    cls.def("calcIk", heldEcAdapter<Wrapper, static_cast<IkPlain>(&Model::calcIk)>(RobotCall::reading),
            py::arg("posture"), py::arg("ec"), docstring(kIk, false).c_str());
    // Python tells the two calcIk forms apart by argument count: two without a tool set, three
    // with one.
    cls.def("calcIk", heldEcAdapter<Wrapper, static_cast<IkTool>(&Model::calcIk)>(RobotCall::reading),
            py::arg("posture"), py::arg("toolset"), py::arg("ec"), docstring(kIk, true).c_str());
    cls.def("calcFk", heldEcAdapter<Wrapper, static_cast<FkPlain>(&Model::calcFk)>(RobotCall::reading),
            py::arg("joints"), py::arg("ec"), docstring(kFk, false).c_str());
    cls.def("calcFk", heldEcAdapter<Wrapper, static_cast<FkTool>(&Model::calcFk)>(RobotCall::reading),
            py::arg("joints"), py::arg("toolset"), py::arg("ec"), docstring(kFk, true).c_str());

    // The template's controller-computed model, on the collaborative robots
    // too (their local model has no Python class); sends nothing.
    defHandOut<Robot>(
        "model", [](Robot& self) { return modelOf<W, N>(self); },
        "获取模型类\n\n"
        "Returns:\n"
        "     Model6: Model类");
}

}  // namespace

// The axis counts match the six robot classes of bind_robot_templates.cpp: 3, 4, 6 and 5, 6, 7. A
// robot class added there needs its line here to get a model() method.
void bindModels(py::module_& m) {
    bindModel<0, 3>(m, "Model_0_3");
    bindModel<0, 4>(m, "Model_0_4");
    bindModel<0, 6>(m, "Model_0_6");
    bindModel<1, 5>(m, "Model_1_5");
    bindModel<1, 6>(m, "Model_1_6");
    bindModel<1, 7>(m, "Model_1_7");
}

}  // namespace pythonBind
