#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

namespace pythonBind {

void bindWeldingSubmodule(py::module_& /*m*/) {}

}  // namespace pythonBind
