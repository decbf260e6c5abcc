/*
 * Tests the error category and its message tables in Chinese, English and Korean. The language is
 * the process-wide LangIndex, which message() consults when it is called, so the tests set it and
 * then compare texts. One test walks the whole table for completeness and script, a parameterised
 * one pins chosen codes to exact texts, and the last ones change the language after a code was
 * made and while another thread is switching it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <thread>

#include <tanduSDK/error_code.h>

#include "errors/error_messages.h"
#include "language_guard.h"

namespace {

using qorvex::internal::apiErrorCategory;
using qorvex::internal::kErrorRowCount;
using qorvex::internal::LangIndex;
using qorvex::internal::makeError;

// These values are stored in LangIndex and also index the tables array below, so they must keep
// the order of both.
constexpr int kChinese = 0;
constexpr int kEnglish = 1;
constexpr int kKorean = 2;

// Decodes UTF-8 and tells whether the text holds a code point in [low, high];
// fails the test on malformed UTF-8.
bool containsCodePointIn(const std::string& text, char32_t low, char32_t high) {
    bool found = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length of the sequence; 0 marks a byte that
        // cannot start one, such as a stray continuation byte.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        EXPECT_NE(length, 0) << "bad UTF-8 lead byte in: " << text;
        // EXPECT lets the function run on, so it has to leave here: a length of 0 would never
        // advance i, and a sequence cut off by the end would be read past the text.
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the payload bits of the lead byte, and each further byte adds six. For E4
        // B8 80 the steps are 0x4, 0x138 and 0x4E00.
        char32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            EXPECT_EQ(next & 0xC0, 0x80) << "bad UTF-8 continuation in: " << text;
            point = (point << 6) | (next & 0x3F);
        }
        // The scan goes on after a match, so the rest of the text is still checked for malformed
        // bytes.
        if (point >= low && point <= high) found = true;
        i += length;
    }
    return found;
}

TEST(ErrorCategory, NameIsTheSameInEveryLanguage) {
    for (int language : {kChinese, kEnglish, kKorean}) {
        LanguageGuard guard(language);
        EXPECT_STREQ(apiErrorCategory().name(), "tandu-SDK");
    }
    // Error codes compare their categories by address, so each call must return the same object.
    EXPECT_EQ(&apiErrorCategory(), &apiErrorCategory());
}

// Reads LangIndex without setting it first, so it depends on earlier tests in the process leaving
// the initial language in place.
TEST(ErrorCategory, LanguageStartsChinese) {
    EXPECT_EQ(LangIndex.load(), kChinese);
    EXPECT_EQ(makeError(256).message(), "网络连接错误");
}

// Every row has a text in each language, written in that language's script
// (so an English text pasted into a translation column is caught), and each
// row's code leads to that row unless an earlier row holds the same code.
TEST(ErrorCategory, EveryRowHasTextInAllThreeLanguages) {
    // In the order of the language constants, which index it.
    const qorvex::internal::ErrorTexts* tables[] = {&qorvex::internal::msg_cn, &qorvex::internal::msg_en,
                                                    &qorvex::internal::msg_kr};
    std::set<int> seenCodes;
    int firstRows = 0;
    for (const auto& [code, row] : qorvex::internal::CodeToIndex) {
        // The row indexes the tables below, so a bad one must end the test here.
        ASSERT_GE(row, 0);
        ASSERT_LT(static_cast<std::size_t>(row), kErrorRowCount);
        seenCodes.insert(code);
        for (int language : {kChinese, kEnglish, kKorean}) {
            LanguageGuard guard(language);
            EXPECT_EQ(makeError(code).message(), (*tables[language])[row]) << "code " << code;
        }
        ++firstRows;
    }
    // The map holds one entry per distinct code, so the repeated code counts once. A row added
    // with a new code changes this number.
    EXPECT_EQ(firstRows, 210) << "211 rows with one duplicate code";

    // Goes by row and not by code, which also reaches the row hidden behind the duplicate code.
    for (std::size_t row = 0; row < kErrorRowCount; ++row) {
        const std::string chinese = qorvex::internal::msg_cn[row];
        const std::string english = qorvex::internal::msg_en[row];
        const std::string korean = qorvex::internal::msg_kr[row];
        EXPECT_FALSE(english.empty()) << "row " << row;
        // One character of the script is enough, so a text that mixes in Latin letters, such as
        // "系统IO", passes. The English text must be pure ASCII.
        EXPECT_TRUE(containsCodePointIn(chinese, U'\u4E00', U'\u9FFF')) << "row " << row << ": " << chinese;
        EXPECT_TRUE(containsCodePointIn(korean, U'\uAC00', U'\uD7A3')) << "row " << row << ": " << korean;
        EXPECT_FALSE(containsCodePointIn(english, 0x80, 0x10FFFF)) << "row " << row << ": " << english;
    }
}

struct MessageCase {
    int code;
    const char* chinese;
    const char* english;
    const char* korean;
};

class ErrorMessage : public ::testing::TestWithParam<MessageCase> {};

// The code is made once, before any language is set, so a single error_code has to yield all three
// texts.
TEST_P(ErrorMessage, InEachLanguage) {
    const MessageCase& c = GetParam();
    const std::error_code ec = makeError(c.code);
    EXPECT_EQ(&ec.category(), &apiErrorCategory());
    const std::pair<int, const char*> expected[] = {{kChinese, c.chinese}, {kEnglish, c.english}, {kKorean, c.korean}};
    for (const auto& [language, text] : expected) {
        LanguageGuard guard(language);
        EXPECT_EQ(ec.message(), text) << "code " << c.code << ", language " << language;
    }
}

// The texts of -1, shared by the cases for unknown codes.
constexpr const char* kFailureCn = "发生错误";
constexpr const char* kFailureEn = "General failure";
constexpr const char* kFailureKr = "에러 발생";

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMessage,
    ::testing::Values(MessageCase{0, "操作成功完成", "success", "작업 성공적으로 완료됨"},
                      // The first of the two rows of -14501 wins.
                      MessageCase{-14501, "已绑定为系统IO", "The signal is bound as SystemIO", "시스템 IO로 바인딩됨"},
                      MessageCase{257, "无法解析机器人消息, 可能由于SDK版本与控制器版本不匹配", "response unresolved",
                                  "로봇 메시지 해석 불가, SDK 버전과 컨트롤러 버전 불일치 가능"},
                      MessageCase{-41449, "初始化失败", "Failed during initialization ", "초기화 중 실패"},
                      // Unknown codes read as -1.
                      MessageCase{-1, kFailureCn, kFailureEn, kFailureKr},
                      MessageCase{12345, kFailureCn, kFailureEn, kFailureKr},
                      MessageCase{1, kFailureCn, kFailureEn, kFailureKr},
                      MessageCase{-2, kFailureCn, kFailureEn, kFailureKr},
                      MessageCase{INT_MIN, kFailureCn, kFailureEn, kFailureKr},
                      MessageCase{INT_MAX, kFailureCn, kFailureEn, kFailureKr}));

// An error_code holds only a number and a category, so a stored one has no text of its own and
// must follow each switch.
TEST(ErrorCategory, MessageFollowsTheLanguageCurrentWhenAsked) {
    LanguageGuard guard(kEnglish);
    const std::error_code stored = makeError(263);
    EXPECT_EQ(stored.message(), "timeout");
    LangIndex = kChinese;
    EXPECT_EQ(stored.message(), "超时前未收到机器人回复, 可能由于网络通信问题");
    LangIndex = kKorean;
    EXPECT_EQ(stored.message(), "시간 초과 전 로봇 응답 없음, 네트워크 통신 문제 가능");
}

// A language switch while another thread formats messages yields whole texts
// of one language or the other, never a failure.
TEST(ErrorCategory, LanguageSwitchWhileReading) {
    LanguageGuard guard(kEnglish);
    // The two texts of code 256; a mixture of them or the general failure text is in neither.
    const std::set<std::string> valid = {"network connection error", "网络连接错误"};
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; i < 2000; ++i) LangIndex = (i % 2 == 0) ? kChinese : kEnglish;
        done = true;
    });
    int reads = 0;
    // Reads for as long as the switching lasts, and at least 100 times should the other thread
    // finish first.
    while (!done || reads < 100) {
        ASSERT_EQ(valid.count(makeError(256).message()), 1u);
        ++reads;
    }
    switcher.join();
}

}  // namespace
