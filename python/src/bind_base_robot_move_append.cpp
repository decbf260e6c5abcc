#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "base_robot_binding.h"
#include "boxes.h"
#include "robot_adapter.h"
#include "tanduSDK/arc_welding.h"
#include "tanduSDK/motion_command.h"

namespace py = pybind11;
using namespace qorvex;
using AW = ArcWelding;

namespace pythonBind {

namespace {

// One definition of moveAppend; `Commands` is a command type or a
// std::vector of one, taken by value so that the library reads a copy.
template <class Commands>
void defMoveAppend(BaseRobotClass& cls, const char* firstParameter) {
    cls.def(
        "moveAppend",
        [](BaseRobot& self, Commands cmds, PyString& cmdID, py::dict ec) {
            callReleasedInto(self, ec, cmdID.content,
                             [&](std::string& id, std::error_code& code) { self.moveAppend(cmds, id, code); });
        },
        py::arg(firstParameter), py::arg("cmdID"), py::arg("ec"));
}

template <class Command>
void defExecuteCommand(BaseRobotClass& cls) {
    cls.def(
        "executeCommand",
        [](BaseRobot& self, std::vector<Command> cmds, py::dict ec) {
            callReleased(self, ec, [&](std::error_code& code) { self.executeCommand(cmds, code); });
        },
        py::arg("cmds"), py::arg("ec"));
}

}  // namespace

// Every class stands before its Python bases, so that a command reaches the
// definition of its own class. The single welding path moves keep the first
// parameter name "cmds" of their lists, so that under the keyword "cmd" they
// are queued as their ordinary base.
void defMoveAppend(BaseRobotClass& cls) {
    defMoveAppend<std::vector<MoveAbsJCommand>>(cls, "cmds");
    defMoveAppend<std::vector<AW::WMoveLCommand>>(cls, "cmds");
    defMoveAppend<std::vector<AW::WMoveLPendulumCommand>>(cls, "cmds");
    defMoveAppend<std::vector<PulseLCommand>>(cls, "cmds");
    defMoveAppend<std::vector<MoveLCommand>>(cls, "cmds");
    defMoveAppend<std::vector<MoveJCommand>>(cls, "cmds");
    defMoveAppend<std::vector<AW::WMoveCCommand>>(cls, "cmds");
    defMoveAppend<std::vector<AW::WMoveCFCommand>>(cls, "cmds");
    defMoveAppend<std::vector<MoveCFCommand>>(cls, "cmds");
    defMoveAppend<std::vector<MoveCCommand>>(cls, "cmds");
    defMoveAppend<std::vector<MoveSPCommand>>(cls, "cmds");
    defMoveAppend<MoveAbsJCommand>(cls, "cmd");
    defMoveAppend<AW::WMoveLCommand>(cls, "cmds");
    defMoveAppend<AW::WMoveLPendulumCommand>(cls, "cmd");
    defMoveAppend<PulseLCommand>(cls, "cmd");
    defMoveAppend<MoveLCommand>(cls, "cmd");
    defMoveAppend<MoveJCommand>(cls, "cmd");
    defMoveAppend<AW::WMoveCCommand>(cls, "cmds");
    defMoveAppend<AW::WMoveCFCommand>(cls, "cmds");
    defMoveAppend<MoveCFCommand>(cls, "cmd");
    defMoveAppend<MoveCCommand>(cls, "cmd");
    defMoveAppend<MoveSPCommand>(cls, "cmd");
    defMoveAppend<MoveWaitCommand>(cls, "cmd");
    defMoveAppend<AW::ArcOnCommand>(cls, "cmd");
    defMoveAppend<AW::ArcOffCommand>(cls, "cmd");
    defMoveAppend<AW::FeedOnWireCommand>(cls, "cmd");
    defMoveAppend<AW::FeedBackWireCommand>(cls, "cmd");
    defMoveAppend<AW::WeaveOnCommand>(cls, "cmd");
    defMoveAppend<AW::WeaveOffCommand>(cls, "cmd");
    defMoveAppend<AW::LaserTrackOnCommand>(cls, "cmd");
    defMoveAppend<AW::LaserTrackOffCommand>(cls, "cmd");
    defMoveAppend<AW::SegOnCommand>(cls, "cmd");
    defMoveAppend<AW::SegOffCommand>(cls, "cmd");
}

// Full circles before circles: a list of both is executed as plain arcs.
// There are no welding forms: the library executes only ordinary moves at
// once, so a welding move is taken by the form of its ordinary base.
void defExecuteCommand(BaseRobotClass& cls) {
    defExecuteCommand<MoveAbsJCommand>(cls);
    defExecuteCommand<MoveLCommand>(cls);
    defExecuteCommand<MoveJCommand>(cls);
    defExecuteCommand<MoveCFCommand>(cls);
    defExecuteCommand<MoveCCommand>(cls);
    defExecuteCommand<MoveSPCommand>(cls);
}

}  // namespace pythonBind
