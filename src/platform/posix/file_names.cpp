#include "platform/file_names.h"

#include <system_error>

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

fs::path pathOfFileName(const std::string& name) { return fs::path(name); }

std::string fileNameOfPath(const fs::path& path) { return path.string(); }

// POSIX systems take a path as it stands, up to their limit for one path
// (4096 bytes on Linux).
fs::path systemPath(const fs::path& path) { return path; }

PathKind pathKind(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return PathKind::none;
    return fs::is_directory(status) ? PathKind::directory : PathKind::other;
}

}  // namespace internal
}  // namespace qorvex
