#pragma once

// The welding instructions of the arcwelding submodule: the process commands
// (arc, wire, weaving, laser tracking, seam search, stitch welding) and the
// welding moves. They are registered in three groups so that the submodule
// lists them in the library's order of instructions; every command owns its
// library object, and the set methods report through the trailing `ec` dict.

#include <pybind11/pybind11.h>

#include <string>
#include <system_error>

#include "ec_dict.h"

namespace pythonBind {

void defArcAndWireCommands(pybind11::module_& arcwelding);  // ArcOnCommand .. FeedBackWireCommand
void defWeldingMoves(pybind11::module_& arcwelding);        // WMoveLCommand .. WMoveLPendulumCommand
void defSwitchCommands(pybind11::module_& arcwelding);      // WeaveOnCommand .. SegOffCommand

/// Defines `setter(argument, ec)` and `getter()` over a command's setter and
/// getter of one parameter-set name.
template <class Command, class Class>
void defNameAccessors(Class& cls, const char* setter, const char* getter, const char* argument,
                      void (Command::*set)(const std::string&, std::error_code&), std::string (Command::*get)() const) {
    cls.def(
           setter,
           [set](Command& self, const std::string& name, pybind11::dict ec) {
               std::error_code code;
               (self.*set)(name, code);
               writeErrorCode(ec, code);
           },
           pybind11::arg(argument), pybind11::arg("ec"))
        .def(getter, [get](const Command& self) { return (self.*get)(); });
}

}  // namespace pythonBind
