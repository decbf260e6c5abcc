#include "platform/file_names.h"

#include <climits>
#include <string_view>

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

namespace {

// The longest path the ordinary calls take for a directory: MAX_PATH less
// the room of an 8.3 file name. Files take a few characters more; every path
// this long or longer goes the extended way.
constexpr std::size_t kOrdinaryPathLimit = MAX_PATH - 12;

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.rfind(prefix.data(), 0, prefix.size()) == 0;
}

// The full form of `path` (the working directory's path prefixed to a
// relative one, '/' made '\', "." and ".." resolved); empty when the system
// will not tell. Repeated until it fits, as the working directory may change
// between the calls.
std::wstring fullPath(const std::wstring& path) {
    for (DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr); size != 0;) {
        std::wstring full(size, L'\0');
        const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (length == 0) break;
        if (length < size) {
            full.resize(length);
            return full;
        }
        size = length;
    }
    return {};
}

}  // namespace

fs::path pathOfFileName(const std::string& name) {
    if (name.empty() || name.size() > static_cast<std::size_t>(INT_MAX) || name.find('\0') != std::string::npos) {
        return {};
    }
    const int length = static_cast<int>(name.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), wideLength) !=
        wideLength) {
        return {};
    }
    return fs::path(std::move(wide));
}

std::string fileNameOfPath(const fs::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int wideLength = static_cast<int>(wide.size());
    // A lone surrogate (which a file name may hold) becomes U+FFFD.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string name(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, name.data(), length, nullptr, nullptr) != length) {
        return {};
    }
    return name;
}

fs::path systemPath(const fs::path& path) {
    const std::wstring& given = path.native();
    if (given.empty() || startsWith(given, kExtendedPrefix) || startsWith(given, kDevicePrefix)) return path;
    const std::wstring full = fullPath(given);
    if (full.size() < kOrdinaryPathLimit) return path;
    // The extended syntax takes the path as it stands: it must be full, with
    // '\' alone between the names, which GetFullPathNameW made it.
    if (startsWith(full, kUncPrefix)) {
        return fs::path(std::wstring(kExtendedUncPrefix) + full.substr(kUncPrefix.size()));
    }
    return fs::path(std::wstring(kExtendedPrefix) + full);
}

PathKind pathKind(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::other;
}

}  // namespace internal
}  // namespace qorvex
