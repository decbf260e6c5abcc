/*
 * Compares the interpreter's version text with the compiled one by prefix and builds the mismatch
 * message.
 */
#include "version_check.h"

#include <cstring>

namespace pythonBind {

bool interpreterVersionMatches(const char* compiledFor, const char* runtimeVersion) {
    const std::size_t length = std::strlen(compiledFor);
    if (std::strncmp(runtimeVersion, compiledFor, length) != 0) return false;
    // The prefix matched, so this index is at most the terminating null, which passes: "3.11"
    // accepts "3.11".
    const char next = runtimeVersion[length];
    return next < '0' || next > '9';
}

std::string versionMismatchMessage(const char* compiledFor, const char* runtimeVersion) {
    return std::string("Python version mismatch: module was compiled for Python ") + compiledFor +
           ", but the interpreter version is incompatible: " + runtimeVersion + ".";
}

}  // namespace pythonBind
