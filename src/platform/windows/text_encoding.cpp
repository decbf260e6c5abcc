#include "platform/text_encoding.h"

#include "platform/windows/windows_api.h"

#include <climits>

namespace qorvex {
namespace internal {

namespace {

constexpr UINT kCodePage936 = 936;
// A character the code page lacks becomes the '?' given, never a look-alike
// the system would choose for it.
constexpr DWORD kFlags = WC_NO_BEST_FIT_CHARS;

// UTF-16 of the text, with L'?' for each character beyond the basic plane
// (none of them is in code page 936) and for each byte that is not UTF-8, so
// that every such character becomes exactly one '?'.
std::wstring basicPlaneText(const std::string& utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const Utf8Character character = decodeUtf8(utf8.data() + at, utf8.size() - at);
        const bool basicPlane = character.length != 0 && character.codePoint <= 0xFFFF;
        wide.push_back(basicPlane ? static_cast<wchar_t>(character.codePoint) : L'?');
        at += character.length == 0 ? 1 : character.length;
    }
    return wide;
}

}  // namespace

std::string EncodingConverter::ToGBK(const std::string& utf8) {
    if (utf8.empty()) return {};
    const std::wstring wide = basicPlaneText(utf8);
    if (wide.size() > static_cast<std::size_t>(INT_MAX / 2)) return asciiOnly(utf8);
    const int wideLength = static_cast<int>(wide.size());
    const char substitute[] = "?";
    BOOL substituted = FALSE;
    const int length =
        WideCharToMultiByte(kCodePage936, kFlags, wide.data(), wideLength, nullptr, 0, substitute, &substituted);
    if (length <= 0) return asciiOnly(utf8);
    std::string result(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(kCodePage936, kFlags, wide.data(), wideLength, &result[0], length, substitute,
                            &substituted) != length) {
        return asciiOnly(utf8);
    }
    return result;
}

}  // namespace internal
}  // namespace qorvex
