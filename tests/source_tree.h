#pragma once

// The committed sources that some tests read (docs/layout.md, the map of
// the folders, the table of documented ranges, a generator's inputs), found
// through TANDU_SOURCE_DIR, which ctest sets for every test program: a path
// compiled in would differ per checkout and defeat the compiler cache. A
// program run without it, directly, skips those tests, naming the variable;
// its other tests run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace source_tree {

inline constexpr char kNotGiven[] =
    "TANDU_SOURCE_DIR names no source tree: ctest sets it; to run this test directly, set it to the clone's root";

// The tree TANDU_SOURCE_DIR names, or nothing when it is unset or empty.
// A tree named wrongly is returned as named: the test reading it fails.
inline std::optional<std::filesystem::path> given() {
    const char* named = std::getenv("TANDU_SOURCE_DIR");
    if (named == nullptr || *named == '\0') return std::nullopt;
    return std::filesystem::u8path(named);
}

}  // namespace source_tree

// In a test's body: declares `root`, the source tree, or skips the test
// (a skip inside a helper function would only return from the helper).
#define TANDU_SOURCE_TREE_OR_SKIP(root)                                             \
    const std::optional<std::filesystem::path> root##_given = source_tree::given(); \
    if (!root##_given) GTEST_SKIP() << source_tree::kNotGiven;                      \
    const std::filesystem::path& root = *root##_given
