/*
 * Writes bytes as hexadecimal text, high half first: the byte 0x3a becomes "3a", and a count of
 * zero gives an empty string.
 */
#include "platform/md5.h"

namespace qorvex::internal {

std::string hexDigits(const unsigned char* bytes, std::size_t count) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace qorvex::internal
