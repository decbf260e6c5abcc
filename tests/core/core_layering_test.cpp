// The layout table of docs/layout.md is the one map of the sources: it names every
// folder of the clone and of src/, the area of src/CMakeLists.txt that
// builds each folder of src/, and which of the core's folders each folder of
// the core uses (the core uses none of the subsystems' folders built on it).
// The tree is held to the map here: a folder without a row, a row naming no
// folder, an area building other folders than the map gives it, and a quoted
// include of the core reaching past its row each fail, and with them the
// map, which no longer says what the code does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "source_tree.h"

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Each `name/` in backticks in the text, without its slash.
std::set<std::string> folderNames(const std::string& text) {
    static const std::regex folder(R"(`([A-Za-z0-9_]+)/`)");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), folder); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

// A row of the map.
struct Row {
    std::vector<std::string> paths;             // "src/robot_impl", "tests" (no closing slash)
    std::string area;                           // "core", or empty: built by no area
    std::optional<std::set<std::string>> uses;  // the folders named after "; uses", if said
};

struct Map {
    std::vector<Row> rows;
    std::vector<std::string> unread;  // table lines not read as a row
};

// The table under docs/layout.md's "# Layout" heading, before any other
// heading: | path(s) | area | what |.
Map mapOf(const fs::path& root) {
    std::istringstream page(textOf(root / "docs" / "layout.md"));
    static const std::regex path(R"(`([^`]+)/`)");
    static const std::regex area(R"(`(\w+)`)");
    Map map;
    bool inLayout = false;
    std::string line;
    while (std::getline(page, line)) {
        // A page written on Windows ends its lines with "\r\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("#", 0) == 0) inLayout = line == "# Layout";
        if (!inLayout || line.rfind("|", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream split(line.substr(1));
        for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trimmed(cell));
        if (cells.size() == 3 && (cells[0] == "path" || cells[0].rfind("---", 0) == 0)) continue;
        Row row;
        if (cells.size() == 3) {
            for (auto it = std::sregex_iterator(cells[0].begin(), cells[0].end(), path); it != std::sregex_iterator();
                 ++it) {
                row.paths.push_back((*it)[1].str());
            }
            std::smatch named;
            if (std::regex_match(cells[1], named, area)) row.area = named[1];
            const auto uses = cells[2].rfind("; uses ");
            if (uses != std::string::npos) row.uses = folderNames(cells[2].substr(uses));
        }
        if (cells.size() != 3 || row.paths.empty() || (!cells[1].empty() && row.area.empty())) {
            map.unread.push_back(line);
            continue;
        }
        map.rows.push_back(std::move(row));
    }
    return map;
}

// The top-level folders that are not the project's own: hidden ones, those
// .gitignore ignores by name (build trees, the log folders a run from the
// root writes) and any build tree configured right in the clone.
bool setAside(const fs::path& root, const fs::path& folder) {
    const std::string name = folder.filename().u8string();
    if (name.empty() || name[0] == '.' || fs::exists(folder / "CMakeCache.txt")) return true;
    std::istringstream ignore(textOf(root / ".gitignore"));
    for (std::string line; std::getline(ignore, line);) {
        line = trimmed(line);
        if (line == "/" + name + "/" || line == name + "/") return true;
    }
    return false;
}

// The folders of the clone and of src/ that no row names, and the rows'
// paths that name no folder.
struct Coverage {
    std::vector<std::string> withoutRow;
    std::vector<std::string> withoutFolder;
};

Coverage coverageOf(const fs::path& root, const Map& map) {
    std::set<std::string> named, topsNamed;
    for (const Row& row : map.rows) {
        for (const std::string& path : row.paths) {
            named.insert(path);
            topsNamed.insert(path.substr(0, path.find('/')));
        }
    }
    Coverage coverage;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory() || setAside(root, entry.path())) continue;
        const std::string name = entry.path().filename().u8string();
        if (topsNamed.count(name) == 0) coverage.withoutRow.push_back(name + "/");
    }
    for (const auto& entry : fs::directory_iterator(root / "src")) {
        if (!entry.is_directory()) continue;
        const std::string path = "src/" + entry.path().filename().u8string();
        if (named.count(path) == 0) coverage.withoutRow.push_back(path + "/");
    }
    for (const std::string& path : named) {
        if (!fs::is_directory(root / fs::u8path(path))) coverage.withoutFolder.push_back(path + "/");
    }
    std::sort(coverage.withoutRow.begin(), coverage.withoutRow.end());
    return coverage;
}

// The folder of src/ each tandu_add_area call of src/CMakeLists.txt globs,
// with the area's name.
std::map<std::string, std::string> areasOfTheBuild(const fs::path& root) {
    const std::string build =
        std::regex_replace(textOf(root / "src" / "CMakeLists.txt"), std::regex("#[^\n]*"), std::string());
    static const std::regex call(R"(tandu_add_area\((\w+)([^)]*)\))");
    static const std::regex glob(R"(\$\{CMAKE_CURRENT_SOURCE_DIR\}/(\w+)/)");
    std::map<std::string, std::string> areas;
    for (auto it = std::sregex_iterator(build.begin(), build.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string globs = (*it)[2];
        for (auto g = std::sregex_iterator(globs.begin(), globs.end(), glob); g != std::sregex_iterator(); ++g) {
            areas["src/" + (*g)[1].str()] = (*it)[1];
        }
    }
    return areas;
}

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

TEST(CoreLayering, TheMapNamesEveryFolderAndNoOther) {
    TANDU_SOURCE_TREE_OR_SKIP(root);
    const Map map = mapOf(root);
    EXPECT_EQ(map.unread, std::vector<std::string>{}) << "rows of the map not written | `path/` | `area` | what |";
    ASSERT_FALSE(map.rows.empty()) << "no layout table in " << (root / "docs" / "layout.md");
    const Coverage coverage = coverageOf(root, map);
    EXPECT_EQ(coverage.withoutRow, std::vector<std::string>{}) << "folders the map has no row for";
    EXPECT_EQ(coverage.withoutFolder, std::vector<std::string>{}) << "rows naming no folder";
}

// The check itself, on a tree that it must find fault with: a folder of
// src/ and one of the clone left out of the map, a row naming a folder
// that is gone; a build tree and the folders .gitignore names are no
// folders of the project.
TEST(CoreLayering, AFolderWithoutARowIsFound) {
    const scratch_directory::Owned scratch("tandu-layout-");
    const fs::path& root = scratch.path();
    for (const char* folder : {"src/mapped", "src/added", "docs", "out", "logs", ".hidden"}) {
        fs::create_directories(root / folder);
    }
    std::ofstream(root / "out" / "CMakeCache.txt") << "\n";
    std::ofstream(root / ".gitignore") << "/logs/\n";
    // Written with Windows' line ends, as a checkout there may have them.
    std::ofstream(root / "docs" / "layout.md", std::ios::binary)
        << "# Layout\r\n\r\n| path | area | what |\r\n|---|---|---|\r\n"
        << "| `src/mapped/` | `core` | mapped; uses nothing |\r\n"
        << "| `src/gone/` | | gone |\r\n\r\n## Next\r\n\r\n| `docs/` | | not the map |\r\n";
    const Map map = mapOf(root);
    EXPECT_EQ(map.unread, std::vector<std::string>{});
    ASSERT_EQ(map.rows.size(), 2u);
    EXPECT_EQ(map.rows[0].area, "core");
    EXPECT_EQ(map.rows[0].uses, std::set<std::string>{});
    EXPECT_EQ(map.rows[1].uses, std::nullopt);
    const Coverage coverage = coverageOf(root, map);
    EXPECT_EQ(coverage.withoutRow, (std::vector<std::string>{"docs/", "src/added/"}));
    EXPECT_EQ(coverage.withoutFolder, std::vector<std::string>{"src/gone/"});
}

TEST(CoreLayering, EachAreaBuildsTheFoldersTheMapGivesIt) {
    TANDU_SOURCE_TREE_OR_SKIP(root);
    const std::map<std::string, std::string> built = areasOfTheBuild(root);
    ASSERT_FALSE(built.empty()) << "no tandu_add_area call read in src/CMakeLists.txt";
    std::map<std::string, std::string> mapped;
    for (const Row& row : mapOf(root).rows) {
        for (const std::string& path : row.paths) {
            if (path.rfind("src/", 0) == 0 && !row.area.empty()) mapped[path] = row.area;
        }
    }
    EXPECT_EQ(mapped, built);
}

TEST(CoreLayering, EachCoreFolderIncludesOnlyWhatTheMapSays) {
    TANDU_SOURCE_TREE_OR_SKIP(root);
    const fs::path src = root / "src";
    std::map<std::string, std::optional<std::set<std::string>>> core;
    for (const Row& row : mapOf(root).rows) {
        if (row.area != "core") continue;
        for (const std::string& path : row.paths) core[path.substr(path.find('/') + 1)] = row.uses;
    }
    ASSERT_FALSE(core.empty()) << "no folder of the core area in the map";
    for (const auto& [folder, uses] : core) {
        SCOPED_TRACE("src/" + folder);
        ASSERT_TRUE(uses.has_value()) << "the map says not which folders it uses (\"; uses ...\")";
        for (const std::string& used : *uses) {
            EXPECT_EQ(core.count(used), 1u) << used << "/ is no folder of the core";
        }
        const Reach reach = reachOf(src, folder, *uses);
        EXPECT_GT(reach.files, 0);
        EXPECT_EQ(reach.beyond, std::vector<std::string>{});
    }
}

}  // namespace
