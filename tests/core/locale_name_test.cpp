/*
 * Checks which locale name is reported when the environment names a locale that is not installed.
 * The fixture empties the locale variables before the test and puts them back afterwards. The test
 * then walks a table of LC_ALL, LC_MESSAGES and LANG settings and compares the result of
 * userLocaleName.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/locale_name.h"

namespace {

// The variables the C++ library consults for the user's locale.
const char* const kLocaleVariables[] = {"LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",        "LC_TIME", "LC_COLLATE",
                                        "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",          "LC_NAME", "LC_ADDRESS",
                                        "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"};

// Clears the locale environment for one test and restores it afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kLocaleVariables) {
            // The value is copied before the variable is unset, because the pointer from getenv
            // need not stay valid after the environment changes.
            if (const char* value = std::getenv(name)) saved_[name] = value;
            qorvex::internal::unsetEnvironmentVariable(name);
        }
    }
    void TearDown() override {
        for (const char* name : kLocaleVariables) {
            const auto found = saved_.find(name);
            // A variable that was unset at the start has no entry and is removed again, which also
            // clears what the test itself set.
            if (found != saved_.end())
                qorvex::internal::setEnvironmentVariable(name, found->second.c_str());
            else
                qorvex::internal::unsetEnvironmentVariable(name);
        }
    }

private:
    // Holds only variables that existed, so one set to an empty string is restored as empty and
    // not removed.
    std::map<std::string, std::string> saved_;
};

// One environment and the name it must produce; nullptr means unset, while "" means set but empty.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

TEST_F(LocaleEnvironment, UninstalledLocaleFallsBackToTheEnvironmentNames) {
    if (!qorvex::internal::kLocaleFromEnvironment) {
        GTEST_SKIP() << "this system takes the locale from the user's settings, not from the environment";
    }
    // Names with a made-up codeset are certainly not installed.
    const LocaleCase cases[] = {
        {nullptr, nullptr, "zh_CN.tandu-missing", "zh_CN.tandu-missing"},
        {nullptr, nullptr, "ko_KR.tandu-missing", "ko_KR.tandu-missing"},
        {"ko_KR.tandu-missing", nullptr, "zh_CN.tandu-missing", "ko_KR.tandu-missing"},
        {"", nullptr, "ko_KR.tandu-missing", "ko_KR.tandu-missing"},
        {nullptr, "zh_CN.tandu-missing", "C", "zh_CN.tandu-missing"},
        {nullptr, "", "de_DE.tandu-missing", "de_DE.tandu-missing"},
        {nullptr, nullptr, "C", "C"},
        {nullptr, nullptr, nullptr, "C"},
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value is passed over: "" in
    // LC_ALL with ko_KR in LANG gives the ko_KR name. With none of them set the answer is "C".
    for (const LocaleCase& c : cases) {
        const std::pair<const char*, const char*> settings[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        // Each case sets or unsets all three variables, so nothing carries over from the case
        // before.
        for (const auto& [name, value] : settings) {
            if (value)
                qorvex::internal::setEnvironmentVariable(name, value);
            else
                qorvex::internal::unsetEnvironmentVariable(name);
        }
        std::string name;
        ASSERT_NO_THROW(name = qorvex::internal::userLocaleName());
        EXPECT_EQ(name, c.expected) << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
                                    << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
                                    << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

}  // namespace
