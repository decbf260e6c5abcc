/*
 * Creates the arcwelding submodule and registers records, then commands, then the class, so later
 * signatures can show earlier types' Python names.
 */
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

namespace pythonBind {

void defArcWeldingTypes(py::module_& arcwelding) {
    defArcWeldingRecords(arcwelding);
    defArcWeldingCommands(arcwelding);
}

void bindArcWeldingSubmodule(py::module_& m) {
    py::module_ arcwelding = m.def_submodule("arcwelding");
    defArcWeldingTypes(arcwelding);
    bindArcWeldingClass(arcwelding);
}

}  // namespace pythonBind
