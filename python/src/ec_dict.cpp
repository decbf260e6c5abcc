#include "ec_dict.h"

namespace py = pybind11;

namespace pythonBind {

py::str decodeLenient(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::dict errorCodeDict(const std::error_code& code) {
    py::dict result;
    writeErrorCode(result, code);
    return result;
}

void writeErrorCode(py::dict& ec, const std::error_code& code) {
    ec["ec"] = code.value();
    ec["message"] = decodeLenient(code.message());
}

}  // namespace pythonBind
