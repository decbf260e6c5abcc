// UTF-8 to code page 936: known byte sequences, and '?' for whatever the code
// page cannot hold, never an exception.

#include <string>

#include <gtest/gtest.h>

#include "platform/text_encoding.h"

namespace qorvex::testing {
namespace {

using internal::EncodingConverter;

struct EncodingCase {
    const char* what;
    std::string utf8;
    std::string codePage936;
    std::string asciiOnly;
};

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
        EXPECT_EQ(EncodingConverter::asciiOnly(c.utf8), c.asciiOnly);
    }
}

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
