#pragma once

// The convention every bound method with a library error code follows: the
// caller passes a dict as the last argument `ec`, and the method writes the
// code into it as {"ec": value, "message": text}, leaving other keys alone.

#include <pybind11/pybind11.h>

#include <string>
#include <system_error>

namespace pythonBind {

/// Decodes UTF-8 text that came from the library or the controller. Invalid
/// bytes become U+FFFD rather than an exception, since such text is not the
/// caller's fault and may be decoded on a library thread.
pybind11::str decodeLenient(const std::string& text);

/// {"ec": value, "message": text} of `code`, as a new dict.
pybind11::dict errorCodeDict(const std::error_code& code);

/// Writes "ec" and then "message" of `code` into the caller's `ec` dict.
void writeErrorCode(pybind11::dict& ec, const std::error_code& code);

}  // namespace pythonBind
