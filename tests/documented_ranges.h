#pragma once

// The ranges the public headers document for the numbers the library
// refuses itself, as tests/documented_ranges.txt writes them from the
// headers' words (the file says how): the expectations of the tests that
// try those ranges, held apart from the code under test. The Python suite
// reads the same file.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace documented_ranges {

// One row: an interval (`choices` empty) or the values a number must be.
struct Row {
    std::string holder;  // "LaserTrackParams.filter1", "startJog.rate"
    double lowest = 0.0;
    double highest = std::numeric_limits<double>::infinity();  // infinity: no upper end
    bool lowestExcluded = false;
    std::vector<int> choices;
    int code = 0;
    bool notGivenBelow = false;  // below the range is "not given", not refused
};

namespace detail {

inline std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

inline double end(const std::string& text) {
    if (text == "pi") return 3.141592653589793;
    std::size_t read = 0;
    const double value = std::stod(text, &read);
    if (read != text.size() || !std::isfinite(value)) throw std::invalid_argument(text);
    return value;
}

inline Row parsed(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() != 5 || cells[4].empty())
        throw std::invalid_argument("not five cells, the last the headers' words");
    static const std::regex holder(R"([A-Za-z_]\w*\.[A-Za-z_]\w*(?: for [A-Za-z_]\w* \w+)?)");
    static const std::regex interval(R"(([\[(])\s*([^,\s]+)\s*,\s*([^,\s]+)\s*([\])]))");
    static const std::regex set(R"(\{\s*(-?\d+(?:\s*,\s*-?\d+)*)\s*\})");
    if (!std::regex_match(cells[0], holder)) throw std::invalid_argument("holder " + cells[0]);
    if (!cells[3].empty() && cells[3] != "not given") throw std::invalid_argument("below " + cells[3]);
    Row row;
    row.holder = cells[0];
    row.code = std::stoi(cells[2]);
    row.notGivenBelow = !cells[3].empty();
    std::smatch match;
    if (std::regex_match(cells[1], match, set)) {
        std::stringstream values(match[1].str());
        for (std::string value; std::getline(values, value, ',');) row.choices.push_back(std::stoi(value));
    } else if (std::regex_match(cells[1], match, interval)) {
        const bool noUpperEnd = match[3] == "inf";
        if (noUpperEnd != (match[4] == ")")) throw std::invalid_argument("only inf ends with ')'");
        row.lowest = end(match[2]);
        row.lowestExcluded = match[1] == "(";
        if (!noUpperEnd) row.highest = end(match[3]);
    } else {
        throw std::invalid_argument("range " + cells[1]);
    }
    return row;
}

}  // namespace detail

// Every row of the table in the source tree `root`; throws
// std::runtime_error naming the row it cannot read, so that no row is left
// untried without a word.
inline std::vector<Row> read(const std::filesystem::path& root) {
    const auto path = root / "tests" / "documented_ranges.txt";
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path.u8string());
    std::vector<Row> rows;
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        const std::string text = detail::trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        try {
            rows.push_back(detail::parsed(text));
        } catch (const std::exception& e) {
            throw std::runtime_error(path.u8string() + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return rows;
}

}  // namespace documented_ranges
