#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

namespace pythonBind {

void defArcWeldingCommands(py::module_& /*arcwelding*/) {}

}  // namespace pythonBind
