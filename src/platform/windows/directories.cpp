#include "platform/directories.h"

#include <string>

#include "platform/file_names.h"
#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

bool makePrivateDirectory(const std::filesystem::path& path, std::error_code& failure) {
    if (CreateDirectoryW(systemPath(path).c_str(), nullptr) != 0) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return true;
    failure = std::error_code(static_cast<int>(error), std::system_category());
    return false;
}

std::filesystem::path workingDirectory() {
    // The size asked for includes the terminating zero; the directory may
    // change between the two calls, so they are repeated until it fits.
    for (DWORD size = GetCurrentDirectoryW(0, nullptr); size != 0;) {
        std::wstring directory(size, L'\0');
        const DWORD length = GetCurrentDirectoryW(size, directory.data());
        if (length == 0) break;
        if (length < size) {
            directory.resize(length);
            return std::filesystem::path(directory);
        }
        size = length;
    }
    return {};
}

}  // namespace internal
}  // namespace qorvex
