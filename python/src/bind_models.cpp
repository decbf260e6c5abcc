#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>

#include "bindings.h"
#include "handed_out_method.h"
#include "held_adapter.h"
#include "py_model.h"

namespace py = pybind11;
using qorvex::CartesianPosition;
using qorvex::Toolset;

namespace pythonBind {

namespace {

template <int W, unsigned short N>
void bindModel(py::module_& m, const char* name) {
    using Wrapper = PyModel<W, N>;
    using Model = typename Wrapper::Model;
    using Robot = typename Wrapper::Robot;
    using Joints = std::array<double, N>;

    py::class_<Wrapper> cls(m, name, "用于在python中使用model类");
    // The robot by reference: None then matches no definition (TypeError)
    // instead of arriving as a null robot.
    cls.def(py::init([](Robot& robot) { return modelOf<W, N>(robot); }));
    cls.def("calcIk",
            heldEcAdapter<Wrapper, static_cast<Joints (Model::*)(CartesianPosition, std::error_code&) noexcept>(
                                       &Model::calcIk)>(),
            py::arg("posture"), py::arg("ec"),
            "根据位姿计算逆解\n\n"
            "Args:\n"
            "    posture (CartesianPosition): 机器人末端位姿，相对于外部参考坐标系\n"
            "    ec (dict): 错误码\n\n"
            "Returns:\n"
            "    list[float]: 轴角度，单位弧度");
    cls.def("calcIk",
            heldEcAdapter<Wrapper, static_cast<Joints (Model::*)(CartesianPosition, const Toolset&,
                                                                 std::error_code&) noexcept>(&Model::calcIk)>(),
            py::arg("posture"), py::arg("toolset"), py::arg("ec"),
            "根据位姿计算逆解\n\n"
            "Args:\n"
            "    posture (CartesianPosition): 机器人末端位姿，相对于外部参考坐标系\n"
            "    toolset (Toolset): 工具工件坐标系设置\n"
            "    ec (dict): 错误码\n\n"
            "Returns:\n"
            "    list[float]: 轴角度，单位弧度");
    cls.def("calcFk",
            heldEcAdapter<Wrapper, static_cast<CartesianPosition (Model::*)(const Joints&, std::error_code&) noexcept>(
                                       &Model::calcFk)>(),
            py::arg("joints"), py::arg("ec"),
            "根据轴角度计算正解\n\n"
            "Args:\n"
            "    joints (list[float]): 轴角度列表，单位：弧度\n"
            "    ec (dict): 错误码\n\n"
            "Returns:\n"
            "    CartesianPosition: 机器人末端位姿，相对于外部参考坐标系");
    cls.def("calcFk",
            heldEcAdapter<Wrapper, static_cast<CartesianPosition (Model::*)(
                                       const Joints&, const Toolset&, std::error_code&) noexcept>(&Model::calcFk)>(),
            py::arg("joints"), py::arg("toolset"), py::arg("ec"),
            "根据轴角度计算正解\n\n"
            "Args:\n"
            "    joints (list[float]): 轴角度列表，单位：弧度\n"
            "    toolset (Toolset): 工具工件坐标系设置\n"
            "    ec (dict): 错误码\n\n"
            "Returns:\n"
            "    CartesianPosition: 机器人末端位姿，相对于外部参考坐标系");

    // The template's controller-computed model, on the collaborative robots
    // too (their local model has no Python class); sends nothing.
    defHandOut<Robot>(
        "model", [](Robot& self) { return modelOf<W, N>(self); },
        "获取模型类\n\n"
        "Returns:\n"
        "     Model6: Model类");
}

}  // namespace

void bindModels(py::module_& m) {
    bindModel<0, 3>(m, "Model_0_3");
    bindModel<0, 4>(m, "Model_0_4");
    bindModel<0, 6>(m, "Model_0_6");
    bindModel<1, 5>(m, "Model_1_5");
    bindModel<1, 6>(m, "Model_1_6");
    bindModel<1, 7>(m, "Model_1_7");
}

}  // namespace pythonBind
