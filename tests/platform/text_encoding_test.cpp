// UTF-8 to code page 936: known byte sequences, and '?' for whatever the code
// page cannot hold, never an exception.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/text_encoding.h"

namespace qorvex::testing {
namespace {

using internal::EncodingConverter;

// Feeds fixed UTF-8 strings to the conversions and compares the results byte for byte, then checks
// the decoder of single characters on its own. Each row of the first table goes through both the
// code page 936 conversion and the ASCII-only one, so a new row needs both expectations. Inputs
// are written partly as plain literals, so the source has to be compiled as UTF-8, while the code
// page's two-byte characters are spelled as numbers.
struct EncodingCase {
    const char* what;
    std::string utf8;
    std::string codePage936;
    std::string asciiOnly;
};

// Takes unsigned values because a constant such as 0xD6 in a braced list of char would be a
// narrowing error where char is signed.
std::string bytes(std::initializer_list<unsigned char> values) { return std::string(values.begin(), values.end()); }

TEST(TextEncodingTest, KnownTexts) {
    const EncodingCase cases[] = {
        {"empty", "", "", ""},
        {"ASCII byte for byte", "Joint 3: over limit, 1.5 rad\t!", "Joint 3: over limit, 1.5 rad\t!",
         "Joint 3: over limit, 1.5 rad\t!"},
        {"Chinese", "中文", bytes({0xD6, 0xD0, 0xCE, 0xC4}), "??"},
        {"Chinese with ASCII", "参数,°C", bytes({0xB2, 0xCE, 0xCA, 0xFD, ',', 0xA1, 0xE3, 'C'}), "??,?C"},
        {"fullwidth comma", "，", bytes({0xA3, 0xAC}), "?"},
        {"Latin letter of two UTF-8 bytes", "é", bytes({0xA8, 0xA6}), "?"},
        {"emoji", "\xF0\x9F\x98\x80", "?", "?"},
        {"emoji between text", "a\xF0\x9F\x98\x80中", bytes({'a', '?', 0xD6, 0xD0}), "a??"},
        {"Hangul, outside the code page", "한국", "??", "??"},
        {"stray continuation byte", "a\x80z", "a?z", "a?z"},
        {"invalid lead byte", "\xFF\xFE", "??", "??"},
        {"truncated character at the end", "ab\xE4\xB8", "ab??", "ab??"},
        {"overlong slash", "\xC0\xAF", "??", "??"},
        {"encoded surrogate", "\xED\xA0\x80", "???", "???"},
        {"embedded NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string converted;
        ASSERT_NO_THROW(converted = EncodingConverter::ToGBK(c.utf8));
        EXPECT_EQ(converted, c.codePage936);
        EXPECT_EQ(internal::asciiOnly(c.utf8), c.asciiOnly);
    }
}

// The decoder the Windows conversion builds its UTF-16 text with.
TEST(TextEncodingTest, DecodesOneUtf8Character) {
    struct DecodeCase {
        std::string text;
        // Bytes the first character takes, or 0 when the text does not begin with a valid one;
        // "\xC3\xA9x" gives 2, leaving the x unread.
        std::size_t length;
        char32_t codePoint;
    };
    const DecodeCase cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9x", 2, 0xE9},
        {"中", 3, 0x4E2D},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"", 0, 0},
        {"\x80", 0, 0},
        {"\xC3", 0, 0},              // cut short
        {"\xC3(", 0, 0},             // no continuation byte
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xED\xBF\xBF", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
    };
    for (const DecodeCase& c : cases) {
        const internal::Utf8Character decoded = internal::decodeUtf8(c.text.data(), c.text.size());
        EXPECT_EQ(decoded.length, c.length) << c.text;
        // The code point is compared only for accepted characters; for a rejected one the test
        // asks nothing but length 0.
        if (c.length != 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(decoded.codePoint), static_cast<std::uint32_t>(c.codePoint)) << c.text;
        }
    }
}

// Each round adds 3 + 4 + 1 = 8 bytes of input and 4 of output, so 8000 bytes must become 4000,
// and one lost or doubled character fails the comparison.
TEST(TextEncodingTest, LongMixedTextKeepsEveryCharacter) {
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        utf8 += "中\xF0\x9F\x98\x80x";
        expected += bytes({0xD6, 0xD0, '?', 'x'});
    }
    EXPECT_EQ(EncodingConverter::ToGBK(utf8), expected);
}

}  // namespace
}  // namespace qorvex::testing
