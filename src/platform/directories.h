#pragma once

#include <filesystem>
#include <system_error>

namespace qorvex {
namespace internal {

/// Makes the one directory `path` (its parent must exist) readable by its
/// owner alone: mode 0700 on POSIX systems; on Windows it inherits the
/// parent's access rights, which keep a user's profile to that user. True
/// when it was made or something of that name was there already; otherwise
/// `failure` is the system's reason. Paths of any length (systemPath).
bool makePrivateDirectory(const std::filesystem::path& path, std::error_code& failure);

/// The process's working directory; empty when the system will not tell.
/// Paths of any length: Windows' C runtime reports none longer than 260
/// characters.
std::filesystem::path workingDirectory();

#if defined(_WIN32)
/// Whether that privacy shows in the directory's POSIX mode bits (0700).
inline constexpr bool kPrivacyInModeBits = false;
#else
inline constexpr bool kPrivacyInModeBits = true;
#endif

}  // namespace internal
}  // namespace qorvex
