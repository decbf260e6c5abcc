// The library's narrow file names: UTF-8 on Windows, decoded exactly and
// refused when they are not UTF-8; paths too long for Windows' ordinary
// calls in the extended-length form; what is at a path, however long.

#include "platform/file_names.h"

#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "logging/logger.h"
#include "scratch_directory.h"

namespace qorvex::testing {
namespace {

namespace fs = std::filesystem;
using internal::fileNameOfPath;
using internal::PathKind;
using internal::pathKind;
using internal::pathOfFileName;
using internal::systemPath;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(FileNamesTest, NamesComeBackAsTheyWereGiven) {
    for (const std::string name : {"plain.json", "中文目录/日志.log", "작업 폴더", "café", "😀.zip", "a/b/../c"}) {
        SCOPED_TRACE(name);
        const fs::path path = pathOfFileName(name);
        EXPECT_EQ(fileNameOfPath(path), name);
        EXPECT_EQ(path, fs::u8path(name));
    }
}

TEST(FileNamesTest, OnWindowsANameThatIsNotUtf8NamesNoFile) {
    if (!kWindows) GTEST_SKIP() << "elsewhere a name is the bytes the system takes";
    // "中文" in code page 936, a lone continuation byte, a cut sequence, a zero byte.
    for (const std::string& name :
         {std::string("\xD6\xD0\xCE\xC4.zip"), std::string("\x80"), std::string("\xE4\xB8"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(pathOfFileName(name).empty());
        EXPECT_FALSE(internal::file_exists(name));
        EXPECT_FALSE(internal::create_directories(name));
    }
}

TEST(FileNamesTest, LongPathsTakeTheExtendedFormOnWindows) {
    const fs::path shortRelative = fs::u8path("日志/robot/tanduSDK.log");
    EXPECT_EQ(systemPath(shortRelative), shortRelative);
    if (!kWindows) {
        const fs::path longPath = fs::u8path("/tmp/" + std::string(400, 'x'));
        EXPECT_EQ(systemPath(longPath), longPath);
        return;
    }
    const std::string tail = std::string(150, 'a') + "/" + std::string(150, 'b') + "/日志.log";
    struct Case {
        std::string given;
        std::string expected;  // UTF-8
    };
    const Case cases[] = {
        {"C:/" + tail, "\\\\?\\C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b') + "\\日志.log"},
        {"C:\\x\\..\\" + tail, "\\\\?\\C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b') + "\\日志.log"},
        {"\\\\server\\share\\" + tail,
         "\\\\?\\UNC\\server\\share\\" + std::string(150, 'a') + "\\" + std::string(150, 'b') + "\\日志.log"},
        {"\\\\?\\C:\\" + std::string(300, 'c'), "\\\\?\\C:\\" + std::string(300, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(fileNameOfPath(systemPath(pathOfFileName(c.given))), c.expected);
    }
}

// ASCII names on disk: the platform tests run under Wine as a user of a
// Chinese locale that the machine may not have installed, and Wine then
// cannot store other names (the robot tests make those).
TEST(FileNamesTest, WhatIsAtAPathOfAnyLength) {
    const fs::path root = scratch_directory::make("tandu-names-");
    fs::path deep = root;
    while (deep.native().size() <= 300) deep /= std::string(80, 'd');
    const std::string deepName = fileNameOfPath(deep);
    EXPECT_EQ(pathKind(deep), PathKind::none);
    ASSERT_TRUE(internal::create_directories(deepName));
    EXPECT_EQ(pathKind(deep), PathKind::directory);
    EXPECT_TRUE(internal::file_exists(deepName));
    const std::string fileName = deepName + "/file.txt";
    std::ofstream(internal::filePath(fileName)) << "text";
    EXPECT_EQ(pathKind(pathOfFileName(fileName)), PathKind::other);
    std::ifstream in(internal::filePath(fileName));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "text");
    EXPECT_EQ(pathKind(pathOfFileName(deepName + "/missing")), PathKind::none);
    in.close();
    // Removed level by level: a listing of the folders would not take the
    // long path on Windows.
    std::error_code ignored;
    fs::remove(internal::filePath(fileName), ignored);
    for (fs::path level = deep; level != root; level = level.parent_path()) fs::remove(systemPath(level), ignored);
    fs::remove(root, ignored);
}

}  // namespace
}  // namespace qorvex::testing
