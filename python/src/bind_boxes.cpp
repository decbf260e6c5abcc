/*
 * Registers the small mutable objects that carry an error code or a string between Python and the
 * library. Both can be created empty and read back afterwards.
 */
#include <pybind11/pybind11.h>

#include "boxes.h"
#include "ec_dict.h"

namespace py = pybind11;

namespace pythonBind {

void bindPyErrorCode(py::module_& m) {
    py::class_<PyErrorCode>(m, "PyErrorCode", "将std::error_code转换为Python可用的类型")
        .def(py::init<>())
        .def("value", [](const PyErrorCode& self) { return self.code.value(); })
        .def("message", [](const PyErrorCode& self) { return self.code.message(); });
    m.def(
        "createErrorCode", [] { return PyErrorCode{}; }, "创建一个空的PyErrorCode对象");
}

void bindPyString(py::module_& m) {
    // get returns a C++ reference, but pybind11 converts std::string to a new Python str, so
    // neither accessor lets Python edit the box in place.
    py::class_<PyString>(m, "PyString", "Python可用的字符串类型, 可被SDK函数修改")
        .def(py::init<>())
        .def(py::init([](std::string text) { return PyString{std::move(text)}; }))
        .def(
            "content", [](const PyString& self) { return self.content; }, "获取字符串的值")
        .def("get", [](PyString& self) -> std::string& { return self.content; });
}

}  // namespace pythonBind
