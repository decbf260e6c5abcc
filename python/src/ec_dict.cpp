#include "ec_dict.h"

#include <unordered_map>

#include "errors/error_messages.h"
#include "lifetime/never_destroyed.h"
#include "tanduSDK/error_code.h"

namespace py = pybind11;

namespace pythonBind {

namespace {

// Python objects made once and kept for the life of the process: never
// released, since static storage is destroyed after the interpreter.
PyObject* keptString(const char* text) {
    PyObject* interned = PyUnicode_InternFromString(text);
    if (interned == nullptr) throw py::error_already_set();
    return interned;
}

struct CodeObjects {
    PyObject* value;
    PyObject* message;
};

// The library's codes as Python objects, by language and value: a getter
// reports the same few codes over and over, and building the message (a
// table lookup, a string copy, a UTF-8 decode) cost more than the rest of
// the error dict. Read and written under the interpreter lock. A controller
// may report any value; past the bound, codes are built per call.
constexpr std::size_t kMaxKeptCodes = 1024;

const CodeObjects* libraryCode(int value) {
    static qorvex::internal::NeverDestroyed<std::unordered_map<long long, CodeObjects>> keptCodes;
    auto& kept = keptCodes.get();
    const int language = qorvex::internal::LangIndex.load(std::memory_order_relaxed);
    const long long key = (static_cast<long long>(language) << 32) | static_cast<unsigned>(value);
    const auto found = kept.find(key);
    if (found != kept.end()) return &found->second;
    if (kept.size() >= kMaxKeptCodes) return nullptr;
    py::int_ number(value);
    // The text of the language read above, which the key names: read again,
    // the language may have changed in between.
    py::str text = decodeLenient(qorvex::internal::errorMessage(value, language));
    return &kept.emplace(key, CodeObjects{number.release().ptr(), text.release().ptr()}).first->second;
}

// Item assignment as Python does it, so that a dict subclass's own
// __setitem__ runs; a plain dict takes the direct path.
void setItem(py::dict& target, PyObject* key, PyObject* value) {
    const int failed = PyDict_CheckExact(target.ptr()) ? PyDict_SetItem(target.ptr(), key, value)
                                                       : PyObject_SetItem(target.ptr(), key, value);
    if (failed != 0) throw py::error_already_set();
}

}  // namespace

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
    static PyObject* const ecKey = keptString("ec");
    static PyObject* const messageKey = keptString("message");
    if (&code.category() == &qorvex::internal::apiErrorCategory()) {
        if (const CodeObjects* objects = libraryCode(code.value())) {
            setItem(ec, ecKey, objects->value);
            setItem(ec, messageKey, objects->message);
            return;
        }
    }
    const py::int_ value(code.value());
    setItem(ec, ecKey, value.ptr());
    const py::str message = decodeLenient(code.message());
    setItem(ec, messageKey, message.ptr());
}

}  // namespace pythonBind
