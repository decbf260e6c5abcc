/*
 * Decodes UTF-8 strictly, one character at a time, and reduces a text to ASCII on top of that.
 * decodeUtf8 reports bad bytes as length 0, and asciiOnly answers that with one '?' and goes on at
 * the next byte.
 */
#include "platform/text_encoding.h"

namespace qorvex {
namespace internal {

Utf8Character decodeUtf8(const char* text, std::size_t size) {
    if (size == 0) return {};
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned int value = 0;
    if (lead < 0x80) return {1, lead};
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could begin only overlong forms,
    // so none of them is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return {};
    }
    if (size < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {};
        // Six bits join per byte: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF) return {};
    return {length, value};
}

std::string asciiOnly(const std::string& utf8) {
    std::string result;
    result.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t length = decodeUtf8(utf8.data() + at, utf8.size() - at).length;
        result.push_back(length == 1 ? utf8[at] : '?');
        // Length 0 must still advance, or the loop would never end.
        at += length == 0 ? 1 : length;
    }
    return result;
}

}  // namespace internal
}  // namespace qorvex
