#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <sys/types.h>

#include "logger.h"

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

bool file_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string workingDirectoryFile(const std::string& name) {
    std::error_code ec;
    const fs::path directory = fs::current_path(ec);
    if (ec || directory.empty()) return {};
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
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code ec;
    return fs::is_directory(partial, ec);
}

}  // namespace internal
}  // namespace qorvex
