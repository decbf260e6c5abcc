#include "platform/directories.h"

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

bool makePrivateDirectory(const std::filesystem::path& path) {
    return CreateDirectoryW(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace internal
}  // namespace qorvex
