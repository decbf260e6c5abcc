/*
 * Keeps the pybind11 conversion of a returned CartesianPosition in one translation unit.
 */
#include "cartesian_result.h"

#include <utility>

namespace pythonBind {

pybind11::object castCartesianPosition(qorvex::CartesianPosition&& value) {
    return pybind11::cast(std::move(value), pybind11::return_value_policy::move);
}

}  // namespace pythonBind
