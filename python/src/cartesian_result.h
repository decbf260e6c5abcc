#pragma once

#include <pybind11/pybind11.h>

#include "tanduSDK/base.h"

namespace pythonBind {

/// A CartesianPosition that a library call returned, as a new Python
/// CartesianPosition that owns it (moved, every member carried over).
pybind11::object castCartesianPosition(qorvex::CartesianPosition&& value);

}  // namespace pythonBind
