// The submodule welding: the weaving controls of the welding service.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>

#include "bindings.h"
#include "handed_out_method.h"
#include "held_adapter.h"
#include "py_service.h"
#include "tanduSDK/robot.h"
#include "tanduSDK/welding.h"

namespace py = pybind11;
using qorvex::BaseWelding;
using qorvex::DwellType;
using qorvex::WeaveParams;
using qorvex::WeavingType;

namespace pythonBind {

using PyWelding = PyService<BaseWelding>;

namespace {

// Must run before bindPyWelding: a default argument there is a WeavingType, which pybind11 turns
// into a Python object while the method is being defined, so an unregistered enum would make the
// import fail.
void bindWeavingEnums(py::module_& welding) {
    // export_values also places the names in the submodule itself, so welding.ZIGZAG and
    // welding.WeavingType.ZIGZAG are the same value.
    py::enum_<WeavingType>(welding, "WeavingType", "摆动形状")
        .value("ZIGZAG", WeavingType::ZIGZAG, "三角摆动")
        .value("SINE", WeavingType::SINE, "正弦摆动")
        .value("CIRCULAR", WeavingType::CIRCULAR, "圆弧摆动")
        .export_values();
    py::enum_<DwellType>(welding, "DwellType", "停留类型")
        .value("ROBOT_STAY", DwellType::ROBOT_STAY, "机器人停留")
        .value("WEAVE_STOP", DwellType::WEAVE_STOP, "摆动停留")
        .export_values();
}

// The ranges stand only in the docstrings; these plain field setters do not check them.
// List-valued fields cross by copy through pybind11/stl.h: changing one element of a list read
// from the record leaves the record as it was, so Python has to assign the whole list.
void bindWeaveParams(py::module_& welding) {
    py::class_<WeaveParams>(welding, "WeaveParams", "摆动参数")
        .def(py::init<>())
        .def_readwrite("frequency", &WeaveParams::frequency, "摆动频率，单位: Hz, 范围: [0.1, 5]")
        .def_readwrite("amplitude", &WeaveParams::amplitude, "幅度，单位: 米, 范围: [0.0001, 0.05]")
        // The Python name is spelt so; the field is weaving_type.
        .def_readwrite("weaveing_type", &WeaveParams::weaving_type, "摆动形状")
        .def_readwrite("dwell_type", &WeaveParams::dwell_type, "停留类型. 圆弧摆需要设为摆动停留")
        .def_readwrite("dwell_time", &WeaveParams::dwell_time, "停留时间，[左, 中, 右]，单位: 秒，范围: >=0")
        .def_readwrite("inclination_angle", &WeaveParams::inclination_angle, "倾斜角度，单位: 弧度")
        .def_readwrite("elevation_angle", &WeaveParams::elevation_angle, "仰角，[左，右]，单位: 弧度")
        .def_readwrite("radius", &WeaveParams::radius, "圆弧摆动半径，单位: 米")
        .def_readwrite("phase_invert", &WeaveParams::phase_invert,
                       "波形反向.true - 向右或逆时针摆动,false - 向左或顺时针摆动");
}

constexpr const char* kFrequencyLine = "    frequency (float): 摆动频率, 范围[0.1, 5], 单位: Hz\n";
constexpr const char* kAmplitudeLine = "    amplitude (float): 单侧摆动幅值, 范围[0.0001, 0.05], 单位: 米\n";
// Unlike the two lines above, this one and kWeldingEcLine end without a newline, so whatever
// follows either of them in a docstring has to be preceded by "\n".
constexpr const char* kDwellTimeLine =
    "    dwell_time (list[float]): 停留时间 [左, 中, 右]，目前只支持左和右, 范围[0, 2], 单位: 秒";
constexpr const char* kWeldingEcLine = "    ec (dict): 错误码";

// The two aliases select the setWeaveParameters overload that each static_cast names; the address
// of an overloaded method is ambiguous without them.
void bindPyWelding(py::module_& welding) {
    using SetByValues =
        void (BaseWelding::*)(double, double, std::error_code&, const std::array<double, 3>&, WeavingType) noexcept;
    using SetByRecord = void (BaseWelding::*)(WeaveParams, std::error_code&) noexcept;
    const std::string summary = "设置摆动参数，支持在摆动过程中调整\n\nArgs:\n";
    // The empty braces zero all three times. pybind11 converts the default when the method is
    // defined, so this local need not outlive the function.
    const std::array<double, 3> noDwell{};

    // Docstrings are built in temporaries, which suffices because pybind11 copies the text during
    // the call.
    py::class_<PyWelding> cls(welding, "PyWelding", (std::string("用于在python中使用welding类") + kGateNote).c_str());
    // The robot by reference and without a keyword: None matches no
    // definition (TypeError) instead of arriving as a null robot.
    cls.def(py::init([](qorvex::BaseRobot& robot) {
        // Takes the same path as the robot's welding method defined below, so PyWelding(robot) and
        // robot.welding() obtain the service alike.
        return handedOut<PyWelding>(robot, [](auto& from) { return from.welding(); });
    }));
    // ec has no default and must be given; setWeave(False, ec) therefore passes frequency 0.0,
    // amplitude 0.0 and dwell times [0, 0, 0].
    cls.def("setWeave", heldEcAdapter<PyWelding, &BaseWelding::setWeave>(), py::arg("enable"), py::arg("ec"),
            py::arg("frequency") = 0.0, py::arg("amplitude") = 0.0, py::arg("dwell_time") = noDwell,
            (std::string("开始/停止摆动。开始摆动时可设置摆动参数\n\nArgs:\n"
                         "    enable (bool): true - 开始 | false - 关闭\n") +
             kWeldingEcLine + "\n" + kFrequencyLine + kAmplitudeLine + kDwellTimeLine)
                .c_str());
    cls.def("setSwingMotion", heldEcAdapter<PyWelding, &BaseWelding::setSwingMotion>(), py::arg("acceleration"),
            py::arg("jerk"), py::arg("ec"),
            (std::string("设置摆动加速度和加加速度\n\nArgs:\n"
                         "    acceleration (float): 加速度\n"
                         "    jerk (float): 加加速度\n") +
             kWeldingEcLine)
                .c_str());
    // The values first: a WeaveParams never converts to a float.
    cls.def("setWeaveParameters",
            heldEcAdapter<PyWelding, static_cast<SetByValues>(&BaseWelding::setWeaveParameters)>(),
            py::arg("frequency"), py::arg("amplitude"), py::arg("ec"), py::arg("dwell_time") = noDwell,
            py::arg("weavingType") = WeavingType::ZIGZAG,
            (summary + kFrequencyLine + kAmplitudeLine + kWeldingEcLine + "\n" + kDwellTimeLine).c_str());
    // pybind11 tries definitions in order: setWeaveParameters(params, ec) lacks the third required
    // argument of the one above and so lands here. The library method takes the record by value,
    // so later edits to the Python object need another call.
    cls.def("setWeaveParameters",
            heldEcAdapter<PyWelding, static_cast<SetByRecord>(&BaseWelding::setWeaveParameters)>(),
            py::arg("weaveParams"), py::arg("ec"), (summary + "    weaveParams: 摆动参数\n" + kWeldingEcLine).c_str());

    // Defined on the robot class here, once PyWelding is registered, so that
    // its signature names the class. Like ArcWelding, the service holds the
    // robot's channel, not the Python robot.
    defHandOut<qorvex::BaseRobot>(
        "welding",
        [](qorvex::BaseRobot& robot) { return handedOut<PyWelding>(robot, [](auto& from) { return from.welding(); }); },
        "焊接相关API\n\n"
        "Returns: \n"
        "     PyWelding: 焊接类");
}

}  // namespace

// Needs the Python class of BaseRobot to exist already, since bindPyWelding adds a method to it.
void bindWeldingSubmodule(py::module_& m) {
    py::module_ welding = m.def_submodule("welding");
    bindWeavingEnums(welding);
    bindWeaveParams(welding);
    bindPyWelding(welding);
}

}  // namespace pythonBind
