// The README's map of the sources says which of the core's folders each
// folder of the core uses, and that the core uses none of the subsystems'
// folders built on it. Each quoted include of the core's committed sources
// is held to that map here: an include that reaches further fails, and with
// it the map, which no longer says what the code does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each folder of the core, with the other folders of src/ its files may
// include (the public headers, tanduSDK/, are open to every folder).
const std::map<std::string, std::set<std::string>> kUses = {
    {"common", {"logging", "lifetime", "platform"}},
    {"checks", {}},
    {"errors", {"checks", "logging", "lifetime"}},
    {"logging", {"lifetime", "platform"}},
    {"lifetime", {"logging"}},
    {"reply", {"lifetime"}},
    {"platform", {"lifetime"}},
};

struct Reach {
    int files = 0;                    // sources read
    std::vector<std::string> beyond;  // "file: include" reaching past the map
};

Reach reachOf(const fs::path& src, const std::string& folder, const std::set<std::string>& uses) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    Reach reach;
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        ++reach.files;
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string named = match[1];
            // Beside the including file ("windows/windows_api.h" in platform/).
            if (fs::exists(entry.path().parent_path() / fs::u8path(named))) continue;
            const auto slash = named.find('/');
            const std::string top = slash == std::string::npos ? std::string() : named.substr(0, slash);
            if (top == folder || top == "tanduSDK" || uses.count(top) != 0) continue;
            reach.beyond.push_back(fs::relative(entry.path(), src).generic_string() + ": " + named);
        }
    }
    return reach;
}

TEST(CoreLayering, EachCoreFolderIncludesOnlyWhatTheMapSays) {
    const char* sourceDir = std::getenv("TANDU_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr) << "TANDU_SOURCE_DIR names no source tree (ctest sets it)";
    const fs::path src = fs::u8path(sourceDir) / "src";
    for (const auto& [folder, uses] : kUses) {
        SCOPED_TRACE("src/" + folder);
        ASSERT_TRUE(fs::is_directory(src / folder));
        const Reach reach = reachOf(src, folder, uses);
        EXPECT_GT(reach.files, 0);
        EXPECT_EQ(reach.beyond, std::vector<std::string>{});
    }
}

}  // namespace
