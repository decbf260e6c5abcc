#include "platform/directories.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>

namespace qorvex {
namespace internal {

bool makePrivateDirectory(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::filesystem::path workingDirectory() {
    std::error_code ec;
    std::filesystem::path directory = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : directory;
}

}  // namespace internal
}  // namespace qorvex
