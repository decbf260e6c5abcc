/*
 * Checks that the version string equals the major, minor and patch numbers joined by dots, as in
 * "1.2.3".
 */
#include <gtest/gtest.h>
#include <tanduSDK/build_info.h>
#include <string>

TEST(BuildInfo, VersionStringMatchesNumbers) {
    EXPECT_EQ(std::string(TANDUSDK_VERSION_STRING), std::to_string(TANDUSDK_VERSION_MAJOR) + "." +
                                                        std::to_string(TANDUSDK_VERSION_MINOR) + "." +
                                                        std::to_string(TANDUSDK_VERSION_PATCH));
}
