#include <filesystem>

#include "logger.h"
#include "platform/directories.h"
#include "platform/file_names.h"

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

bool file_exists(const std::string& path) { return pathKind(pathOfFileName(path)) != PathKind::none; }

std::string workingDirectoryFile(const std::string& name) {
    const fs::path directory = workingDirectory();
    if (directory.empty()) return {};
    return fileNameOfPath(directory / pathOfFileName(name));
}

bool create_directories(const std::string& path) {
    const fs::path target = pathOfFileName(path);
    if (target.empty()) return false;
    // Built component by component so that every directory made gets mode 0700
    // (std::filesystem::create_directories would use the umask's default).
    fs::path partial;
    for (const fs::path& part : target) {
        partial /= part;
        if (part.empty() || part == partial.root_path() || part == partial.root_directory()) continue;
        if (!makePrivateDirectory(partial)) return false;
    }
    return pathKind(partial) == PathKind::directory;
}

}  // namespace internal
}  // namespace qorvex
