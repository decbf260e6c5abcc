// Which locale names choose Chinese or Korean messages, for both namings.

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/locale_name.h"

namespace qorvex::testing {
namespace {

using internal::LocaleNaming;

struct LocaleCase {
    const char* name;
    LocaleNaming naming;
    bool chinese;
    bool korean;
};

TEST(LocaleLanguageTest, MarkersOfEachNaming) {
    const LocaleCase cases[] = {
        // Linux names.
        {"zh_CN.UTF-8", LocaleNaming::posix, true, false},
        {"zh_TW.UTF-8", LocaleNaming::posix, true, false},
        {"en_CN.UTF-8", LocaleNaming::posix, true, false},
        {"ko_KR.UTF-8", LocaleNaming::posix, false, true},
        {"en_KR", LocaleNaming::posix, false, true},
        {"en_US.UTF-8", LocaleNaming::posix, false, false},
        {"C", LocaleNaming::posix, false, false},
        {"", LocaleNaming::posix, false, false},
        {"LC_CTYPE=zh_CN.UTF-8;LC_NUMERIC=C", LocaleNaming::posix, true, false},
        // Written-out names count on Windows only.
        {"Chinese (Simplified)_China.936", LocaleNaming::posix, false, false},
        {"Chinese (Simplified)_China.936", LocaleNaming::windows, true, false},
        {"English_China.1252", LocaleNaming::windows, true, false},
        {"Korean_Korea.949", LocaleNaming::posix, false, false},
        {"Korean_Korea.949", LocaleNaming::windows, false, true},
        {"zh-CN", LocaleNaming::windows, true, false},
        {"ko-KR", LocaleNaming::windows, false, true},
        {"English_United States.1252", LocaleNaming::windows, false, false},
        // Case-sensitive: other letter cases are not markers.
        {"chinese_china", LocaleNaming::windows, false, false},
        {"ZH_cn", LocaleNaming::posix, false, false},
        {"KOREA", LocaleNaming::windows, false, false},
        {"kr", LocaleNaming::posix, false, false},
        // Anywhere in the name, inside longer words too.
        {"Azhi", LocaleNaming::posix, true, false},
        {"kokoro", LocaleNaming::posix, false, true},
        // Both: the caller asks for Chinese first.
        {"zh_KR", LocaleNaming::posix, true, true},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(internal::isCh(c.name, c.naming), c.chinese);
        EXPECT_EQ(internal::isKr(c.name, c.naming), c.korean);
    }
}

// The environment names a locale other than the process's, so that setting
// the user's locale would show.
TEST(LocaleLanguageTest, QueryingTheLocaleLeavesTheProcessLocaleAlone) {
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    qorvex::internal::setEnvironmentVariable("LC_ALL", "C.UTF-8");
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_EQ(before, "C");
    internal::isCh();
    internal::isKr();
    internal::userLocaleName();
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    if (saved)
        qorvex::internal::setEnvironmentVariable("LC_ALL", savedValue.c_str());
    else
        qorvex::internal::unsetEnvironmentVariable("LC_ALL");
}

// The system's own answer: scripts/test-windows runs this program as a user
// of a Chinese locale and names the locale here, so that the Windows query
// is shown to reach the system's setting.
TEST(LocaleLanguageTest, UserLocaleIsTheSystemsSetting) {
    const char* expected = std::getenv("TANDU_TEST_USER_LOCALE");
    if (expected == nullptr || *expected == '\0')
        GTEST_SKIP() << "the run names no user locale (TANDU_TEST_USER_LOCALE)";
    EXPECT_EQ(internal::userLocaleName(), expected);
    EXPECT_EQ(internal::isCh(), internal::isCh(expected, internal::kHostLocaleNaming));
    EXPECT_EQ(internal::isKr(), internal::isKr(expected, internal::kHostLocaleNaming));
}

}  // namespace
}  // namespace qorvex::testing
