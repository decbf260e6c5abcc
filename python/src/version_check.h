#pragma once

#include <string>

namespace pythonBind {

/// Whether an interpreter whose version text is `runtimeVersion` (as
/// Py_GetVersion gives it, "3.11.2 (main, ...") runs a module built for
/// `compiledFor` ("3.11"): the text must start with it and the next character
/// must not be a digit, so "3.1" does not accept "3.11" nor "3.11" "3.110".
bool interpreterVersionMatches(const char* compiledFor, const char* runtimeVersion);

/// Text of the ImportError raised when the versions do not match.
std::string versionMismatchMessage(const char* compiledFor, const char* runtimeVersion);

}  // namespace pythonBind
