/*
 * Exposes the weld commands that are not path moves: arc on and off, wire feed and retraction,
 * weaving, laser tracking, laser search and segmented welding. These classes are plain value
 * holders: a script constructs one and may change its values, and nothing here passes through the
 * robot lock. The work is split between two functions, one for arc and wire and one for the
 * switches and the search. The two wire commands share a template because they differ only in
 * names.
 */
#include <pybind11/pybind11.h>

#include <string>
#include <system_error>

#include "arcwelding_commands.h"
#include "arcwelding_fields.h"
#include "boxes.h"
#include "tanduSDK/arc_welding.h"

namespace py = pybind11;
using namespace qorvex;
using AW = ArcWelding;

namespace pythonBind {

namespace {

// Wire feed and retraction: the same three values under a flag of their own
// name. The constructor takes the flag as an int (any non-zero value
// switches it on); the set method takes a bool.
template <class Command>
void defWireCommand(py::module_& m, const char* name, const char* doc, const char* flag, const char* setter,
                    const char* getter,
                    void (Command::*set)(const double&, const double&, const bool&, std::error_code&),
                    void (Command::*get)(double&, double&, bool&) const) {
    // Command is deduced from the two member pointers or named by the caller. With only a time
    // given, as in (2.0), the speed is 1.0 and the default True arrives as the int 1, which
    // switches the flag on. The getter fills PyType boxes, because Python floats and bools are
    // immutable and could not carry a result back through an argument.
    py::class_<Command>(m, name, doc)
        .def(py::init([](double time, double speed, int on) { return Command(time, speed, on != 0); }), py::arg("time"),
             py::arg("speed") = 1.0, py::arg(flag) = true)
        .def(
            setter,
            [set](Command& self, double time, double speed, bool on, py::dict ec) {
                // A fresh code for each call, so an earlier failure cannot leak into this result.
                std::error_code code;
                (self.*set)(time, speed, on, code);
                // Called whatever the outcome, after the setter has filled the code.
                writeErrorCode(ec, code);
            },
            py::arg("time"), py::arg("speed"), py::arg(flag), py::arg("ec"))
        .def(
            getter,
            [get](const Command& self, PyType<double>& time, PyType<double>& speed, PyType<bool>& on) {
                (self.*get)(time.content, speed.content, on.content);
            },
            py::arg("time"), py::arg("speed"), py::arg(flag));
}

}  // namespace

// Registers the arc commands by hand and the two wire commands through the shared template. The
// arc commands hold only names of parameter sets, not the sets themselves.
void defArcAndWireCommands(py::module_& m) {
    py::class_<AW::ArcOnCommand> arcOn(m, "ArcOnCommand", "焊接指令 - 起弧，起弧参数和焊接参数默认都为default");
    // Both arguments are strings, so the order matters in a positional call: ArcOnCommand("a")
    // changes the arc-on set and leaves the weld set at "default".
    arcOn.def(py::init<std::string, std::string>(), py::arg("arcOnData") = "default", py::arg("arcData") = "default");
    defNameAccessors(arcOn, "setArcOnData", "getArcOnData", "arcOnData", &AW::ArcOnCommand::setArcOnData,
                     &AW::ArcOnCommand::getArcOnData);
    defNameAccessors(arcOn, "setArcData", "getArcData", "arcData", &AW::ArcOnCommand::setArcData,
                     &AW::ArcOnCommand::getArcData);

    py::class_<AW::ArcOffCommand> arcOff(m, "ArcOffCommand", "焊接指令 - 收弧，收弧参数默认为default");
    arcOff.def(py::init<std::string>(), py::arg("arcOffData") = "default");
    defNameAccessors(arcOff, "setArcOffData", "getArcOffData", "arcOffData", &AW::ArcOffCommand::setArcOffData,
                     &AW::ArcOffCommand::getArcOffData);

    // The strings after the docstring are the flag's keyword, the setter and the getter, in that
    // order. The flag is isFeed here and isReverse below, so a keyword call cannot be carried over
    // from one class to the other. Unlike the constructor, the setter has no defaults and needs
    // all its arguments plus ec.
    defWireCommand<AW::FeedOnWireCommand>(
        m, "FeedOnWireCommand", "焊接指令 - 送丝，时间单位为秒，送丝速度默认为1.0 m/min，送丝默认生效true", "isFeed",
        "setFeedOnWireData", "getFeedOnWireData", &AW::FeedOnWireCommand::setFeedOnWireData,
        &AW::FeedOnWireCommand::getFeedOnWireData);
    defWireCommand<AW::FeedBackWireCommand>(
        m, "FeedBackWireCommand", "焊接指令 - 退丝，时间单位为秒，退丝速度默认为1.0 m/min，退丝默认生效true",
        "isReverse", "setFeedBackWireData", "getFeedBackWireData", &AW::FeedBackWireCommand::setFeedBackWireData,
        &AW::FeedBackWireCommand::getFeedBackWireData);
}

// Registers the commands that come in on and off pairs, and the laser search. The on commands
// carry the names of parameter sets, with "default" when none is given; the off commands take no
// arguments.
void defSwitchCommands(py::module_& m) {
    py::class_<AW::WeaveOnCommand> weaveOn(m, "WeaveOnCommand", "焊接指令 - 开始摆动");
    weaveOn.def(py::init<std::string>(), py::arg("weaveData") = "default");
    defNameAccessors(weaveOn, "setWeaveData", "getWeaveData", "weaveData", &AW::WeaveOnCommand::setWeaveData,
                     &AW::WeaveOnCommand::getWeaveData);

    py::class_<AW::WeaveOffCommand>(m, "WeaveOffCommand", "焊接指令 - 停止摆动").def(py::init<>());

    py::class_<AW::LaserTrackOnCommand> trackOn(m, "LaserTrackOnCommand", "焊接指令 - 开始激光跟踪");
    // The hand-eye set comes first and the tracking set second; both are strings, so a swapped
    // pair is accepted without an error.
    trackOn.def(py::init<std::string, std::string>(), py::arg("handEyeData") = "default",
                py::arg("laserTrackData") = "default");
    defNameAccessors(trackOn, "setHandEyeData", "getHandEyeData", "handEyeData",
                     &AW::LaserTrackOnCommand::setHandEyeData, &AW::LaserTrackOnCommand::getHandEyeData);
    defNameAccessors(trackOn, "setLaserTrackData", "getLaserTrackData", "laserTrackData",
                     &AW::LaserTrackOnCommand::setLaserTrackData, &AW::LaserTrackOnCommand::getLaserTrackData);

    py::class_<AW::LaserTrackOffCommand>(m, "LaserTrackOffCommand", "焊接指令 - 停止激光跟踪").def(py::init<>());

    using Search = AW::LaserSearchCommand;
    // This is the command type executeLaserSearch expects. The two set names and the end point
    // have no defaults, unlike the names in the on commands; speed and zone fall back to -1. The
    // values are plain attributes and can be changed after construction.
    py::class_<Search>(m, "LaserSearchCommand", "焊接指令 - 激光寻位")
        .def(py::init<std::string, std::string, const CartesianPosition&, int, int>(), py::arg("laserHandEyeData"),
             py::arg("laserSearchData"), py::arg("endPoint"), py::arg("speed") = -1, py::arg("zone") = -1)
        .def_readwrite("laserHandEyeData", &Search::laserHandEyeData, kFieldPolicy)
        .def_readwrite("laserSearchData", &Search::laserSearchData, kFieldPolicy)
        .def_readwrite("endPoint", &Search::endPoint, kFieldPolicy)
        .def_readwrite("speed", &Search::speed, kFieldPolicy)
        .def_readwrite("zone", &Search::zone, kFieldPolicy);

    // The set name is a plain attribute here, not a setter and getter pair as in the weave and
    // tracking commands.
    py::class_<AW::SegOnCommand>(m, "SegOnCommand", "焊接指令 - 开始间断焊")
        .def(py::init<std::string>(), py::arg("segData") = "default")
        .def_readwrite("segData", &AW::SegOnCommand::segData, "间断焊参数名", kFieldPolicy);

    py::class_<AW::SegOffCommand>(m, "SegOffCommand", "焊接指令 - 停止间断焊").def(py::init<>());
}

}  // namespace pythonBind
