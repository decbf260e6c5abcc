/*
 * Checks the texts that the SDK's exception classes carry and the table of message rows that some
 * of those texts come from. Compile-time assertions fix the inheritance between the classes, and
 * the parameterised suite builds each class in kPrefixCases under languages 0, 1 and 2 and
 * compares what(). The language is process-wide state in LangIndex, so a test that depends on it
 * holds a LanguageGuard. The guard has to exist before the exception does, because the prefix is
 * chosen during construction.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include <tanduSDK/exception.h>

#include "errors/exception_texts.h"
#include "language_guard.h"

namespace {

using namespace qorvex;

// Handlers written for a base class depend on these relations, so breaking one stops the build
// instead of silently changing which handler runs.
static_assert(std::is_base_of_v<std::exception, Exception>);
static_assert(std::is_base_of_v<ExecutionException, ProtocolException>);
static_assert(std::is_base_of_v<ExecutionException, InvalidOperationException>);
static_assert(std::is_base_of_v<RealtimeControlException, RealtimeMotionException>);
static_assert(std::is_base_of_v<RealtimeControlException, RealtimeStateException>);
static_assert(std::is_base_of_v<RealtimeControlException, RealtimeParameterException>);

struct PrefixCase {
    const char* name;
    std::function<std::string(const std::string&)> make;
    const char* english;  // prefix before the text, also used for Korean
    const char* chinese;
};

// Hides the concrete exception type behind one function signature, so that unrelated classes can
// share a single table.
template <typename E>
std::function<std::string(const std::string&)> maker() {
    // The text is copied into a std::string because the pointer from what() belongs to the
    // temporary E, which is gone once the return statement ends.
    return [](const std::string& text) { return std::string(E(text).what()); };
}

const PrefixCase kPrefixCases[] = {
    {"Network", maker<NetworkException>(), "network: ", "网络异常: "},
    {"Execution", maker<ExecutionException>(), "execute: ", "执行异常: "},
    {"Protocol", maker<ProtocolException>(), "execute: protocol: ", "执行异常: 通信协议错误: "},
    {"InvalidOperation", maker<InvalidOperationException>(), "execute: invalidOperaiton: ", "执行异常: 非法操作: "},
    {"Argument", maker<ArgumentException>(), "invalidArguments: ", "参数错误: "},
    {"RealtimeControl", maker<RealtimeControlException>(), "realtime: ", "实时模式异常: "},
    {"RealtimeMotion", maker<RealtimeMotionException>(), "realtime: rtMotion: ", "实时模式异常: 运动错误: "},
    {"RealtimeState", maker<RealtimeStateException>(), "realtime: rtState: ", "实时模式异常: 状态错误: "},
    {"RealtimeParameter", maker<RealtimeParameterException>(), "realtime: rtParameter: ", "实时模式异常: 参数错误: "},
};

class ExceptionPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ExceptionPrefix, StackedWordsInTheCurrentLanguage) {
    const PrefixCase& c = GetParam();
    // Protocol with "T" must give "execute: protocol: T" under both 1 and 2.
    const std::pair<int, std::string> expected[] = {{0, c.chinese}, {1, c.english}, {2, c.english}};
    for (const auto& [language, prefix] : expected) {
        LanguageGuard guard(language);
        EXPECT_EQ(c.make("T"), prefix + "T") << "language " << language;
        // An empty text leaves the bare prefix, including its trailing blank.
        EXPECT_EQ(c.make(""), prefix) << "language " << language;
    }
}

// The name field becomes the suffix of the test name, so it must be unique in the table and
// consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ExceptionPrefix, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Exception, BaseKeepsTheTextUnchangedAndLaterLanguageChangesDoNotAlterMessages) {
    LanguageGuard guard(1);
    EXPECT_STREQ(Exception("plain text").what(), "plain text");
    const NetworkException made("lost");
    // Assigning directly is fine here: the guard saved the earlier value on entry and restores
    // that one, not 1.
    qorvex::internal::LangIndex = 0;
    EXPECT_STREQ(made.what(), "network: lost");
}

TEST(Exception, CaughtThroughItsBases) {
    LanguageGuard guard(1);
    try {
        throw ProtocolException("old controller");
    } catch (const ExecutionException& e) {
        EXPECT_STREQ(e.what(), "execute: protocol: old controller");
    }
    try {
        throw RealtimeMotionException("flag");
    } catch (const RealtimeControlException& e) {
        const std::exception& base = e;
        EXPECT_STREQ(base.what(), "realtime: rtMotion: flag");
    }
}

TEST(ExceptionText, RowsInTheCurrentLanguage) {
    using qorvex::internal::getExceptionStr;
    struct Case {
        int language;
        int row;
        const char* text;
    };
    const Case cases[] = {
        {2, 7, "Not start receiving data"},                                                // Korean reads English
        {0, 15, "位姿初始化接收6或16个参数"}, {1, 11, "Minimum required tandu version "},  // trailing blank kept
        {0, 11, "tandu最低版本要求"},         {1, 33, "lowpass-filter: input value to be filtered is infinite NaN."},
    };
    for (const Case& c : cases) {
        LanguageGuard guard(c.language);
        EXPECT_EQ(getExceptionStr(c.row), c.text) << "row " << c.row << ", language " << c.language;
    }
    LanguageGuard guard(2);
    EXPECT_EQ(RealtimeStateException(getExceptionStr(7)).what(),
              std::string("realtime: rtState: Not start receiving data"));
}

TEST(ExceptionText, EveryAssignedRowHasTextInBothLanguages) {
    // Both tables are indexed directly, so the current language plays no part and no guard is
    // needed.
    for (std::size_t row = 0; row < qorvex::internal::kExceptionTextCount; ++row) {
        if (row == 12) continue;  // unassigned
        EXPECT_NE(std::string(qorvex::internal::Exception_CN[row]), "") << row;
        EXPECT_NE(std::string(qorvex::internal::Exception_EN[row]), "") << row;
    }
}

}  // namespace
