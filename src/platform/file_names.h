#pragma once

// File names as the library's callers and files give them: narrow strings.
//
// The convention is UTF-8 wherever the system's own names are not narrow
// bytes: on Windows a narrow name is UTF-8 (never the ANSI code page), and
// the library opens, tests and creates files through the system's wide-
// character calls, so that any name a folder of the system can hold reaches
// the system unchanged. Elsewhere a narrow name is the bytes the system
// takes. The library's texts are UTF-8 throughout: the configuration files'
// strings, the working directory's path, the Python module's strings.
//
// Every file or directory the library opens, tests or creates by a narrow
// name goes through filePath.

#include <filesystem>
#include <string>

namespace qorvex {
namespace internal {

/// The path that the narrow file name `name` names (relative names stay
/// relative). On Windows `name` is decoded from UTF-8; a name that is not
/// UTF-8, or that holds a zero byte, gives the empty path, which names no
/// file. Elsewhere the bytes as they stand.
std::filesystem::path pathOfFileName(const std::string& name);

/// The narrow file name of `path`, in the convention pathOfFileName reads.
std::string fileNameOfPath(const std::filesystem::path& path);

/// `path` in the form the system's calls take at any length, as
/// workingDirectory() reports it. On Windows a path whose full form is too
/// long for the ordinary calls (MAX_PATH, and less for a directory) becomes
/// that full form in the extended-length syntax (`\\?\C:\...`,
/// `\\?\UNC\server\...`); shorter paths, relative ones included, stay as they
/// are. Elsewhere `path` unchanged.
std::filesystem::path systemPath(const std::filesystem::path& path);

/// The path to open, test or create for the narrow file name `name`:
/// systemPath(pathOfFileName(name)). Streams take it as it is
/// (std::ifstream(filePath(name))), spdlog's file sinks its native() name.
inline std::filesystem::path filePath(const std::string& name) { return systemPath(pathOfFileName(name)); }

enum class PathKind { none, directory, other };

/// What is at `path` (of any length): nothing the system can examine, a
/// directory, or something else.
PathKind pathKind(const std::filesystem::path& path);

}  // namespace internal
}  // namespace qorvex
