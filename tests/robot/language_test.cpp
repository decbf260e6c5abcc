// The message language a robot's construction selects: the user's locale,
// overridden by tandusdk_config.json in the working directory.

#include <cstdlib>

#include <json/json.h>

#include "platform/environment.h"
#include "platform/locale_name.h"
#include "robot_fixture.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {
namespace {

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        qorvex::internal::unsetEnvironmentVariable("LC_ALL");
        qorvex::internal::unsetEnvironmentVariable("LC_MESSAGES");
    }
    void writeConfig(const std::string& text) { std::ofstream(dir_.path() / "tandusdk_config.json") << text; }
    int languageWith(const std::string& lang) {
        qorvex::internal::setEnvironmentVariable("LANG", lang.c_str());
        TestRobot robot;
        return internal::LangIndex.load();
    }
    TempWorkDir dir_;
};

TEST_F(LanguageTest, FromTheLocaleName) {
    if (!internal::kLocaleFromEnvironment) {
        GTEST_SKIP() << "this system takes the locale from the user's settings, not from the environment";
    }
    // Uninstalled locales must not throw; their names still count.
    const std::pair<std::string, int> cases[] = {
        {"zh_TW.UTF-8", 0}, {"en_CN.UTF-8", 0}, {"ko_KR.UTF-8", 2}, {"en_KR", 2},
        {"C", 1},           {"en_US.UTF-8", 1}, {"Zh_cn", 1},
    };
    for (const auto& [name, language] : cases) {
        EXPECT_EQ(languageWith(name), language) << name;
    }
}

TEST_F(LanguageTest, ConfigurationFileOverridesTheLocale) {
    // Chinese where the environment names the locale; the user's own
    // language elsewhere.
    const int fromLocale = languageWith("zh_CN.UTF-8");
    if (internal::kLocaleFromEnvironment) {
        EXPECT_EQ(fromLocale, 0);
    }
    const std::pair<std::string, int> cases[] = {
        {R"({"language": 1})", 1},
        {R"({"language": 2})", 2},
        {R"({"language": 3})", fromLocale},
        {R"({"language": "1"})", fromLocale},
        {"[1]", fromLocale},
    };
    for (const auto& [text, language] : cases) {
        writeConfig(text);
        EXPECT_EQ(languageWith("zh_CN.UTF-8"), language) << text;
    }
    writeConfig("{not json");
    qorvex::internal::setEnvironmentVariable("LANG", "C");
    EXPECT_THROW(TestRobot(), Json::RuntimeError);
}

TEST_F(LanguageTest, ConfigurationFileIsFoundInALongWorkingDirectory) {
    const fs::path deep = dir_.enterLongPath();
    std::ofstream(deep / "tandusdk_config.json") << R"({"language": 2})";
    EXPECT_EQ(languageWith("en_US.UTF-8"), 2);
}

// Folders named in the users' languages, the library's first message
// language's above all.
TEST_F(LanguageTest, ConfigurationFileIsFoundInAWorkingDirectoryNamedBeyondAscii) {
    for (const char* name : {"中文目录", "작업 폴더", "café"}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir_.enter(name);
        std::ofstream(folder / "tandusdk_config.json") << R"({"language": 2})";
        EXPECT_EQ(languageWith("en_US.UTF-8"), 2);
    }
}

}  // namespace
}  // namespace qorvex::testing
