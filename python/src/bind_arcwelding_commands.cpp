/*
 * Fills the given module with the weld command classes by calling three group functions in turn.
 */
#include <pybind11/pybind11.h>

#include "arcwelding_commands.h"
#include "bindings.h"

namespace py = pybind11;

namespace pythonBind {

void defArcWeldingCommands(py::module_& arcwelding) {
    defArcAndWireCommands(arcwelding);
    defWeldingMoves(arcwelding);
    defSwitchCommands(arcwelding);
}

}  // namespace pythonBind
