#include "platform/text_encoding.h"

#include "platform/windows/windows_api.h"

#include <climits>

namespace qorvex {
namespace internal {

namespace {

constexpr UINT kCodePage936 = 936;

}  // namespace

std::string EncodingConverter::ToGBK(const std::string& utf8) {
    if (utf8.empty()) return {};
    if (utf8.size() > static_cast<std::size_t>(INT_MAX / 2)) return asciiOnly(utf8);
    const int size = static_cast<int>(utf8.size());
    // Without MB_ERR_INVALID_CHARS bytes that are not UTF-8 become U+FFFD,
    // which the code page lacks and so turns into '?' below.
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (wideLength <= 0) return asciiOnly(utf8);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], wideLength) != wideLength) {
        return asciiOnly(utf8);
    }
    const char substitute[] = "?";
    BOOL substituted = FALSE;
    const int length =
        WideCharToMultiByte(kCodePage936, 0, wide.data(), wideLength, nullptr, 0, substitute, &substituted);
    if (length <= 0) return asciiOnly(utf8);
    std::string result(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(kCodePage936, 0, wide.data(), wideLength, &result[0], length, substitute,
                            &substituted) != length) {
        return asciiOnly(utf8);
    }
    return result;
}

}  // namespace internal
}  // namespace qorvex
