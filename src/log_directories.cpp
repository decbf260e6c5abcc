#include <filesystem>

#include "logger.h"
#include "platform/directories.h"

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string workingDirectoryFile(const std::string& name) {
    const fs::path directory = workingDirectory();
    if (directory.empty()) return {};
    return (directory / name).string();
}

bool create_directories(const std::string& path) {
    if (path.empty()) return false;
    // Built component by component so that every directory made gets mode 0700
    // (std::filesystem::create_directories would use the umask's default).
    fs::path partial;
    for (const fs::path& part : fs::path(path)) {
        partial /= part;
        if (part.empty() || part == partial.root_path() || part == partial.root_directory()) continue;
        if (!makePrivateDirectory(partial)) return false;
    }
    std::error_code ec;
    return fs::is_directory(partial, ec);
}

}  // namespace internal
}  // namespace qorvex
