/*
 * Makes directories and finds the working directory, handing the system's failures back as values
 * instead of throwing them.
 */
#include "platform/directories.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>

namespace qorvex {
namespace internal {

bool makePrivateDirectory(const std::filesystem::path& path, std::error_code& failure) {
    // An existing entry counts as success and keeps the mode it has.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    failure = std::error_code(errno, std::generic_category());
    return false;
}

std::filesystem::path workingDirectory() {
    std::error_code ec;
    std::filesystem::path directory = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : directory;
}

}  // namespace internal
}  // namespace qorvex
