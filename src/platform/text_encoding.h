#pragma once

// Text in code page 936 (GBK), the code page a Chinese Windows console shows.

#include <cstddef>
#include <string>

namespace qorvex {
namespace internal {

#if defined(_WIN32)
/// Controller-log texts are shown in code page 936 while the message
/// language is Chinese.
inline constexpr bool kControllerLogInCodePage936 = true;
#else
/// The texts stay in UTF-8, which Linux terminals show.
inline constexpr bool kControllerLogInCodePage936 = false;
#endif

class EncodingConverter {
public:
    /// The UTF-8 text in code page 936. A character the code page lacks, and
    /// each byte that is not part of valid UTF-8, becomes one '?'. Never
    /// throws but for lack of memory; safe to call from any thread.
    static std::string ToGBK(const std::string& utf8);
};

/// ASCII kept, every other UTF-8 character (or stray byte) one '?': what
/// ToGBK gives when the system has no converter for the code page.
std::string asciiOnly(const std::string& utf8);

/// The valid UTF-8 character at the start of `text` (of `size` bytes): its
/// length and code point; length 0 when the bytes do not begin one.
struct Utf8Character {
    std::size_t length = 0;
    char32_t codePoint = 0;
};
Utf8Character decodeUtf8(const char* text, std::size_t size);

}  // namespace internal
}  // namespace qorvex
