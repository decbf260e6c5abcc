/*
 * Registers boxes that carry values out of C++ calls. Python numbers cannot be changed in place,
 * and lists arrive in C++ as copies, so a function with an output argument writes into a box
 * instead; getSoftLimit in bind_robot_templates.cpp appends its pairs to one.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <vector>

#include "boxes.h"
#include "tanduSDK/base.h"

namespace py = pybind11;

namespace pythonBind {

template <class T>
void bindPyType(py::module_& m, const char* name) {
    // Both content() and get() give Python a copy: the default return policy copies an lvalue
    // reference.
    py::class_<PyType<T>>(m, name,
                          "Python可用的类型, 包括bool, int, float, vector<bool>, vector<int>, vector<float>, "
                          "vector<double>, vector<std::array<double, 2>>")
        .def(py::init<>())
        .def(py::init([](T value) { return PyType<T>{std::move(value)}; }))
        .def(
            "content", [](const PyType<T>& self) { return self.content; }, "获取内部的值")
        .def("get", [](PyType<T>& self) -> T& { return self.content; });
}

// The template body is visible only in this source file, so a caller elsewhere links only for the
// types instantiated here.
template void bindPyType<bool>(py::module_&, const char*);
template void bindPyType<int>(py::module_&, const char*);
template void bindPyType<unsigned char>(py::module_&, const char*);
template void bindPyType<unsigned long>(py::module_&, const char*);
template void bindPyType<float>(py::module_&, const char*);
template void bindPyType<double>(py::module_&, const char*);
template void bindPyType<std::vector<bool>>(py::module_&, const char*);
template void bindPyType<std::vector<int>>(py::module_&, const char*);
template void bindPyType<std::vector<float>>(py::module_&, const char*);
template void bindPyType<std::vector<double>>(py::module_&, const char*);
template void bindPyType<std::vector<std::array<double, 2>>>(py::module_&, const char*);
// Frame is a bound class, not a converted type, so bindFrame must have run before Python reads
// this box.
template void bindPyType<qorvex::Frame>(py::module_&, const char*);

}  // namespace pythonBind
