#pragma once

// The message language from the user's locale. The locale is only queried:
// switching the process's C locale would change how every other library in
// the application reads and prints numbers and texts.

#include <string>

namespace qorvex {
namespace internal {

/// Name of the user's preferred locale for messages. On POSIX systems the
/// first non-empty of LC_ALL, LC_MESSAGES and LANG, installed or not, and
/// "C" when all are empty (no lock of the C library is taken: a forked child
/// may call it). On Windows the user's default locale name ("zh-CN"). Never
/// throws for a missing locale.
std::string userLocaleName();

/// How the system spells its locale names. Windows names may also be written
/// out ("Chinese (Simplified)_China.936"), so they have more markers.
enum class LocaleNaming { posix, windows };

#if defined(_WIN32)
inline constexpr LocaleNaming kHostLocaleNaming = LocaleNaming::windows;
#else
inline constexpr LocaleNaming kHostLocaleNaming = LocaleNaming::posix;
#endif

/// Whether the user's locale comes from the environment (LC_ALL,
/// LC_MESSAGES, LANG), as on POSIX systems, rather than from the user's
/// settings, as on Windows.
inline constexpr bool kLocaleFromEnvironment = kHostLocaleNaming == LocaleNaming::posix;

/// Whether a locale name shows Chinese or Korean: case-sensitive markers found
/// anywhere in the name (so "zh" also matches inside a longer word).
bool isCh(const std::string& localeName, LocaleNaming naming);
bool isKr(const std::string& localeName, LocaleNaming naming);

/// The same for this system's user locale. A name that shows both languages
/// counts as Chinese for callers that ask isCh first.
bool isCh();
bool isKr();

}  // namespace internal
}  // namespace qorvex
