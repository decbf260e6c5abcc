#include "network/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qorvex::internal {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned int unit) {
    const char text[] = {
        '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(text, sizeof text);
}

// The code point starting at `at` (advanced past it); malformed or overlong
// sequences give U+FFFD, as the reader on the other side would make of them.
unsigned int decodeUtf8(const char*& at, const char* end) {
    constexpr unsigned int replacement = 0xFFFD;
    // Takes the six payload bits of a following byte; the callers check the remaining length
    // before they use it.
    const auto byte = [&](int i) { return static_cast<unsigned int>(static_cast<unsigned char>(at[i])) & 0x3F; };
    const unsigned int first = static_cast<unsigned char>(*at);
    if (first < 0x80) return first;
    if (first < 0xE0) {
        // A sequence cut off by the end does not move `at`, so only its first byte is replaced and
        // the bytes after it are looked at on their own.
        if (end - at < 2) return replacement;
        const unsigned int point = ((first & 0x1F) << 6) | byte(1);
        // `at` stops on the last byte of the sequence, because the loop in appendString steps over
        // that one itself. The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
        at += 1;
        // The bytes C1 81 would give 0x41, which fits in one byte, so this overlong form is
        // replaced.
        return point < 0x80 ? replacement : point;
    }
    if (first < 0xF0) {
        if (end - at < 3) return replacement;
        const unsigned int point = ((first & 0x0F) << 12) | (byte(1) << 6) | byte(2);
        at += 2;
        // These values are the halves of UTF-16 pairs and no characters of their own.
        if (point >= 0xD800 && point <= 0xDFFF) return replacement;
        return point < 0x800 ? replacement : point;
    }
    if (first < 0xF8) {
        if (end - at < 4) return replacement;
        const unsigned int point = ((first & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
        at += 3;
        return point < 0x10000 ? replacement : point;
    }
    return replacement;
}

void appendString(std::string& out, const char* begin, const char* end) {
    out.push_back('"');
    const char* plain = begin;  // start of the run copied as it stands
    for (const char* at = begin; at < end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) continue;
        // Copies the pending run up to, but not including, the character to be escaped.
        out.append(plain, at);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x80) {
                    appendEscape(out, c);
                } else {
                    const unsigned int point = decodeUtf8(at, end);
                    if (point < 0x10000) {
                        appendEscape(out, point);
                    } else {
                        // JSON escapes hold 16 bits, so larger code points become a surrogate
                        // pair. For U+1F600 the offset is 0xF600: the high half is 0xD800 + 0x3D =
                        // 0xD83D, the low half 0xDC00 + 0x200 = 0xDE00.
                        const unsigned int offset = point - 0x10000;
                        appendEscape(out, 0xD800 + (offset >> 10));
                        appendEscape(out, 0xDC00 + (offset & 0x3FF));
                    }
                }
        }
        // The next run begins after the whole sequence, since decodeUtf8 has moved `at` to its
        // last byte.
        plain = at + 1;
    }
    out.append(plain, end);
    out.push_back('"');
}

template <class Number>
void appendNumber(std::string& out, Number number) {
    // Wide enough for any 64-bit integer, which takes at most 20 characters, so the result's error
    // code need not be tested.
    std::array<char, 32> text;
    const auto result = std::to_chars(text.data(), text.data() + text.size(), number);
    out.append(text.data(), result.ptr);
}

bool appendReal(std::string& out, double number) {
    // JSON has no text for NaN or infinity.
    if (!std::isfinite(number)) return false;
    std::array<char, 32> text;
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and it ignores the locale, so the decimal sign is a point.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), number);
    out.append(text.data(), result.ptr);
    // Written without a fraction or an exponent the number would read back
    // as an integer.
    if (std::memchr(text.data(), '.', result.ptr - text.data()) == nullptr &&
        std::memchr(text.data(), 'e', result.ptr - text.data()) == nullptr) {
        // 5.0 comes out of to_chars as 5 and is completed to 5.0, while 1e+30 already has its
        // exponent and stays as it is.
        out.append(".0");
    }
    return true;
}

}  // namespace

// Appends to `out` without clearing it. On false, the part written before the failing number is
// still there, so the caller must not use it as a document.
bool writeJson(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::nullValue:
            out.append("null");
            return true;
        case Json::intValue:
            appendNumber(out, value.asLargestInt());
            return true;
        case Json::uintValue:
            appendNumber(out, value.asLargestUInt());
            return true;
        case Json::realValue:
            return appendReal(out, value.asDouble());
        case Json::booleanValue:
            out.append(value.asBool() ? "true" : "false");
            return true;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            // Gives both ends of the text, so a string with zero bytes inside is written in full.
            if (value.getString(&begin, &end)) {
                appendString(out, begin, end);
            } else {
                out.append("\"\"");
            }
            return true;
        }
        case Json::arrayValue: {
            out.push_back('[');
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i != 0) out.push_back(',');
                // A failure deep inside passes straight up through all levels, leaving brackets
                // open in `out`.
                if (!writeJson(value[i], out)) return false;
            }
            out.push_back(']');
            return true;
        }
        case Json::objectValue: {
            out.push_back('{');
            bool first = true;
            // JsonCpp keeps members sorted by name, so equal objects give equal text whatever
            // order they were filled in.
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first) out.push_back(',');
                first = false;
                const char* nameEnd = nullptr;
                const char* name = member.memberName(&nameEnd);
                appendString(out, name, nameEnd);
                out.push_back(':');
                if (!writeJson(*member, out)) return false;
            }
            out.push_back('}');
            return true;
        }
    }
    // Reached only for a type outside the cases above.
    return false;
}

}  // namespace qorvex::internal
