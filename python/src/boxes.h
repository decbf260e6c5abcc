#pragma once

// Boxes: Python objects whose content a bound method hands to the library by
// reference, so that the library's output parameters reach Python.

#include <pybind11/pybind11.h>

#include <string>
#include <system_error>

namespace pythonBind {

/// Text output parameter.
struct PyString {
    std::string content;
};

/// An error code with its message; errors of bound methods themselves go
/// through the `ec` dict, so Python only ever makes an empty one.
struct PyErrorCode {
    std::error_code code;
};

/// Number, flag or list output parameter.
template <class T>
struct PyType {
    T content{};
};

void bindPyErrorCode(pybind11::module_& m);
void bindPyString(pybind11::module_& m);

/// Registers PyType<T> under `name`. Instantiated in bind_py_type.cpp for the
/// twelve boxed types: bool, int, unsigned char, unsigned long, float, double,
/// std::vector of bool, int, float, double and std::array<double, 2>, and
/// Frame (the rail's base frame that getRailParameter reads).
template <class T>
void bindPyType(pybind11::module_& m, const char* name);

}  // namespace pythonBind
