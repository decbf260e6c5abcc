/*
 * Exposes the rail parameters to Python as overloads of setRailParameter and getRailParameter, one
 * for each value type. defSet and defGet generate the overloads from a C++ type, and pybind11
 * picks one at run time from the type of the value passed. Setters take plain Python values;
 * getters take a mutable box and write the result into its content, because Python numbers, bools
 * and strings cannot be changed in place. The parameter name is not checked against the type here
 * but passed on to the library.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "base_robot_binding.h"
#include "boxes.h"
#include "robot_adapter.h"
#include "strict_values.h"

namespace py = pybind11;
using qorvex::BaseRobot;
using qorvex::Frame;

namespace pythonBind {

namespace {

// The help texts are built from macros because the compiler joins only adjacent string literals;
// const char* constants could not be combined this way. The macros are undefined at the end so
// they do not leak out.
#define TANDU_RAIL_ARGS(action) \
    action                      \
        "\n\n"                  \
        "Args:\n"               \
        "     name (str): 参数名, 见value\n"
#define TANDU_RAIL_LIMITS                                                                                  \
    "     value (list[double]): 'softLimit' 软限位, 单位m, [下限, 上限] | 'range' 运动范围, " \
    "单位m, [下限, 上限]\n"
#define TANDU_RAIL_REALS                                                                                                \
    "     value (double): 'reductionRatio' 减速比 | 'maxSpeed' 最大速度(m/s) | 'maxAcc' 最大加速度(m/s^2) " \
    "| 'maxJerk' 最大加加速度(m/s^3)\n"
#define TANDU_RAIL_INTS "     value (int): 'encoderResolution' 编码器分辨率 | 'motorSpeed' 电机最大转速(rpm)\n"
#define TANDU_RAIL_EC "     ec (dict): 错误码"

// Passes through a value that already has the library's type. For a StrictInt the non-template
// overload below wins, as overload resolution prefers it on an equal match.
template <class T>
T unwrap(T value) {
    return value;
}
int unwrap(StrictInt value) { return value.value; }

// `Arg` is the Python-facing type of the value; the library takes T.
template <class T, class Arg = T>
void defSet(BaseRobotClass& cls, const char* doc) {
    cls.def(
        "setRailParameter",
        [](BaseRobot& self, const std::string& name, Arg value, py::dict ec) {
            // The Python-facing value is turned into the library type before callReleased starts,
            // so the lambda handles only plain C++ data.
            T converted = unwrap(std::move(value));
            // T is spelled out so that the library form follows the registered type and not what
            // would be deduced from the argument.
            callReleased(self, ec, [&](std::error_code& code) { self.setRailParameter<T>(name, converted, code); });
        },
        py::arg("name"), py::arg("value"), py::arg("ec"), doc);
}

// The box is bound by reference, so the caller's own object receives the result. The library
// writes to the local that callReleasedInto supplies, not to the box directly.
template <class T>
void defGet(BaseRobotClass& cls, const char* doc) {
    cls.def(
        "getRailParameter",
        [](BaseRobot& self, const std::string& name, PyType<T>& value, py::dict ec) {
            callReleasedInto(
                self, ec, value.content,
                [&](T& local, std::error_code& code) { self.getRailParameter<T>(name, local, code); },
                RobotCall::reading);
        },
        py::arg("name"), py::arg("value"), py::arg("ec"), doc);
}

}  // namespace

void defRailMethods(BaseRobotClass& cls) {
    // pybind11 tries overloads in the order they are registered, first without implicit
    // conversions and then with them. Reordering these calls can therefore change which form a
    // value reaches.
    defSet<std::vector<double>>(cls, TANDU_RAIL_ARGS("设置导轨参数") TANDU_RAIL_LIMITS TANDU_RAIL_EC);
    defSet<double>(cls, TANDU_RAIL_ARGS("设置导轨参数") TANDU_RAIL_REALS TANDU_RAIL_EC);
    // Not a bool: True must reach the bool form below, or a program could
    // not switch the rail on ("enable" takes only a bool).
    defSet<int, StrictInt>(cls, TANDU_RAIL_ARGS("设置导轨参数") TANDU_RAIL_INTS TANDU_RAIL_EC);
    defSet<std::string>(cls,
                        "设置导轨参数 - 导轨名称\n\n"
                        "Args:\n"
                        "     name (str): 'name'\n"
                        "     value (str): 名称\n" TANDU_RAIL_EC);
    defSet<bool>(cls,
                 "设置导轨参数 - 开关导轨功能\n\n"
                 "Args:\n"
                 "     name (str): 参数名'enable'\n"
                 "     value (bool): True-打开\n" TANDU_RAIL_EC);
    defSet<Frame>(cls,
                  "设置导轨参数 - 导轨基坐标系\n\n"
                  "Args:\n"
                  "     name (str): 参数名'baseFrame'\n"
                  "     value (Frame): 坐标系\n" TANDU_RAIL_EC);

    defGet<double>(cls, TANDU_RAIL_ARGS("读取导轨参数") TANDU_RAIL_REALS TANDU_RAIL_EC);
    defGet<int>(cls, TANDU_RAIL_ARGS("读取导轨参数") TANDU_RAIL_INTS TANDU_RAIL_EC);
    defGet<bool>(cls,
                 "读取导轨参数 - 开关导轨功能\n\n"
                 "Args:\n"
                 "     name (str): 参数名'enable'\n"
                 "     value (bool): True-打开\n" TANDU_RAIL_EC);
    // Written out because the string box is PyString, whereas defGet takes a PyType<T>. The
    // library form is chosen here from the std::string& argument.
    cls.def(
        "getRailParameter",
        [](BaseRobot& self, const std::string& name, PyString& value, py::dict ec) {
            callReleasedInto(
                self, ec, value.content,
                [&](std::string& local, std::error_code& code) { self.getRailParameter(name, local, code); },
                RobotCall::reading);
        },
        py::arg("name"), py::arg("value"), py::arg("ec"),
        "读取导轨参数 - 导轨名称\n\n"
        "Args:\n"
        "     name (str): 'name'\n"
        "     value (str): 名称\n" TANDU_RAIL_EC);
    defGet<std::vector<double>>(cls, TANDU_RAIL_ARGS("读取导轨参数") TANDU_RAIL_LIMITS
                                "     ec (dict): 错误码, 参数名不存在或数据类型不匹配时置为错误码");
    defGet<Frame>(cls,
                  "读取导轨参数 - 导轨基坐标系\n\n"
                  "Args:\n"
                  "     name (str): 参数名'baseFrame'\n"
                  "     value (Frame): 坐标系\n" TANDU_RAIL_EC);
}

#undef TANDU_RAIL_ARGS
#undef TANDU_RAIL_LIMITS
#undef TANDU_RAIL_REALS
#undef TANDU_RAIL_INTS
#undef TANDU_RAIL_EC

}  // namespace pythonBind
