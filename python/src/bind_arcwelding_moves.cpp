/*
 * Exposes the weld motion commands to Python: straight line, arc, full circle and pendulum. Each
 * class names its ordinary motion command as pybind11 base, so the inherited members reach Python
 * through that base. The base must therefore be registered before defWeldingMoves runs, or
 * pybind11 throws while the class is created. The three path moves take their shared extra members
 * from one template, while the pendulum lists its own fields.
 */
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include "arcwelding_commands.h"
#include "arcwelding_fields.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/motion_command.h"

namespace py = pybind11;
using namespace qorvex;
using AW = ArcWelding;

namespace pythonBind {

namespace {

// What the three path moves add to their ordinary base: the weave and
// tracking set names, reached only through their methods, and the switch of
// weld parameters on the way.
template <class Move, class Class>
void defWeldingPathMembers(Class& cls) {
    // Move comes first in the template list so that callers can name it while Class is deduced
    // from the argument; the accessors are then looked up on the concrete command type.
    defNameAccessors(cls, "setWeaveData", "getWeaveData", "weaveData", &Move::setWeaveData, &Move::getWeaveData);
    defNameAccessors(cls, "setTrackData", "getTrackData", "trackData", &Move::setTrackData, &Move::getTrackData);
    cls.def_readwrite("arc_set_opt", &Move::arc_set_opt, "设置焊接参数选项", kFieldPolicy);
}

}  // namespace

void defWeldingMoves(py::module_& m) {
    py::class_<AW::WMoveLCommand, MoveLCommand> line(m, "WMoveLCommand", "焊接指令 - 直线轨迹，摆动参数默认为空");
    // WMoveLCommand(p, 200) sets the speed to 200 and passes -1 as the zone.
    line.def(py::init<CartesianPosition, int, int, std::string, std::string>(), py::arg("target"),
             py::arg("speed") = -1, py::arg("zone") = -1, py::arg("weaveData") = "", py::arg("trackData") = "");
    defWeldingPathMembers<AW::WMoveLCommand>(line);

    py::class_<AW::WMoveCCommand, MoveCCommand> arc(m, "WMoveCCommand", "焊接指令 - 圆弧轨迹，摆动参数默认为空");
    // Both positions have the same type, so swapping target and aux in a positional call raises no
    // TypeError.
    arc.def(py::init<CartesianPosition, CartesianPosition, int, int, std::string, std::string>(), py::arg("target"),
            py::arg("aux"), py::arg("speed") = -1, py::arg("zone") = -1, py::arg("weaveData") = "",
            py::arg("trackData") = "");
    defWeldingPathMembers<AW::WMoveCCommand>(arc);

    py::class_<AW::WMoveCFCommand, MoveCFCommand> circle(m, "WMoveCFCommand", "焊接指令 - 整圆轨迹，摆动参数默认为空");
    // The angle has no default and stands before the speed: in WMoveCFCommand(t, a, 360) the 360
    // is the angle, and the speed stays -1.
    circle.def(
        py::init<const CartesianPosition&, const CartesianPosition&, double, int, int, std::string, std::string>(),
        py::arg("target"), py::arg("aux"), py::arg("angle"), py::arg("speed") = -1, py::arg("zone") = -1,
        py::arg("weaveData") = "", py::arg("trackData") = "");
    defWeldingPathMembers<AW::WMoveCFCommand>(circle);

    // The positions come in the library's order, target before its auxiliary
    // point. None as the start point selects the second form: a pendulum that
    // continues the previous one without a start point of its own.
    using Pendulum = AW::WMoveLPendulumCommand;
    // The first form takes its start point by value, which None cannot fill, so pybind11 goes on
    // to the nullptr_t form. There is no zone here, unlike in the path moves: in (s, t, ta, 100,
    // 2) the fifth value is the frequency. The attributes are stored independently, so assigning
    // startAux leaves enableStartAux as it was.
    py::class_<Pendulum, MoveLCommand>(m, "WMoveLPendulumCommand", "焊接指令 - 钟摆，摆动参数默认为空")
        .def(py::init<CartesianPosition, CartesianPosition, CartesianPosition, int, double, double, double>(),
             py::arg("startAux"), py::arg("target"), py::arg("targetAux"), py::arg("speed") = -1,
             py::arg("frequency") = 0.1, py::arg("dwellTimeLeft") = 0.0, py::arg("dwellTimeRight") = 0.0)
        .def(py::init<std::nullptr_t, CartesianPosition, CartesianPosition, int, double, double, double>(),
             py::arg("startAux"), py::arg("target"), py::arg("targetAux"), py::arg("speed") = -1,
             py::arg("frequency") = 0.1, py::arg("dwellTimeLeft") = 0.0, py::arg("dwellTimeRight") = 0.0)
        .def_readwrite("enableStartAux", &Pendulum::enableStartAux, "标志位，识别是否使用起始辅助点", kFieldPolicy)
        .def_readwrite("startAux", &Pendulum::startAux, "起始辅助点位，非首条钟摆可为NULL", kFieldPolicy)
        .def_readwrite("startAuxOffset", &Pendulum::startAuxOffset, "偏移选项", kFieldPolicy)
        .def_readwrite("targetAux", &Pendulum::targetAux, "目标辅助点位", kFieldPolicy)
        .def_readwrite("targetAuxOffset", &Pendulum::targetAuxOffset, "偏移选项", kFieldPolicy)
        .def_readwrite("targetOffset", &Pendulum::targetOffset, "偏移选项", kFieldPolicy)
        .def_readwrite("frequency", &Pendulum::frequency, "摆动频率, 范围[0.1, 5], 单位Hz", kFieldPolicy)
        .def_readwrite("dwellTimeLeft", &Pendulum::dwellTimeLeft, "左边缘停留时间, 范围[0, 10000], 单位ms",
                       kFieldPolicy)
        .def_readwrite("dwellTimeRight", &Pendulum::dwellTimeRight, "右边缘停留时间, 范围[0, 10000], 单位ms",
                       kFieldPolicy);
}

}  // namespace pythonBind
