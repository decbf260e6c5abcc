/*
 * Checks how a version text becomes four numbers and how those are ordered, packed into one
 * integer and printed. A table of texts drives the parsing test; the later tests also build their
 * versions from text, so a parsing fault shows up in them too. The last test looks at the
 * library's own record and the minimum controller record, using hasShape for the build time, whose
 * value changes between builds.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/version.h"

namespace {

using qorvex::internal::version::Version;

// Shape letters: A upper-case letter, a lower-case letter, 9 digit, _ digit or
// blank; any other character stands for itself.
bool hasShape(const std::string& text, const std::string& shape) {
    // Equal lengths also keep shape[i] in range in the loop below.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cctype functions are undefined for negative values other than EOF, which a plain
        // char can hold.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool ok = shape[i] == 'A'   ? std::isupper(c) != 0
                        : shape[i] == 'a' ? std::islower(c) != 0
                        : shape[i] == '9' ? std::isdigit(c) != 0
                        : shape[i] == '_' ? (std::isdigit(c) != 0 || c == ' ')
                                          : text[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

struct ParseCase {
    const char* text;
    int major, minor, patch, build;
};

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsNumbersUntilThefirstMismatch) {
    const ParseCase& c = GetParam();
    const Version v{std::string(c.text)};
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.build, c.build);
    EXPECT_TRUE(v.tag.empty() && v.buildTime.empty() && v.builtBy.empty());
}

// Places not reached stay 0: "2.x.1" stops at the x, so the 1 behind it is never read and the
// result is 2.0.0.0. Leading blanks and signs belong to a number, and a fifth number is ignored.
INSTANTIATE_TEST_SUITE_P(Table, VersionParse,
                         ::testing::Values(ParseCase{"2.3.0", 2, 3, 0, 0}, ParseCase{"2.2.10.7", 2, 2, 10, 7},
                                           ParseCase{"2.3", 2, 3, 0, 0}, ParseCase{"1.2.3.4.5", 1, 2, 3, 4},
                                           ParseCase{"2.3.0-beta", 2, 3, 0, 0}, ParseCase{"2.x.1", 2, 0, 0, 0},
                                           ParseCase{" 2. 3", 2, 3, 0, 0}, ParseCase{"+2.-1", 2, -1, 0, 0},
                                           ParseCase{"", 0, 0, 0, 0}, ParseCase{"v2.3.0", 0, 0, 0, 0},
                                           // A number that does not fit an int ends the parse.
                                           ParseCase{"99999999999.1", 0, 0, 0, 0},
                                           ParseCase{"2.99999999999.1", 2, 0, 0, 0}));

TEST(Version, ComparedWithTheMinimumControllerVersion) {
    using qorvex::internal::version::tanduRequired;
    struct Case {
        const char* text;
        int order;  // -1 below, 0 equal, 1 above the minimum
    };
    const Case cases[] = {{"2.2.10.7", -1}, {"2.3.0.1", 1}, {"2.3", 0}, {"", -1}, {"v3.0", -1}, {"10.0.0", 1}};
    for (const Case& c : cases) {
        const Version v{std::string(c.text)};
        EXPECT_EQ(v < tanduRequired(), c.order < 0) << c.text;
        EXPECT_EQ(v > tanduRequired(), c.order > 0) << c.text;
        EXPECT_EQ(v == tanduRequired(), c.order == 0) << c.text;
        EXPECT_EQ(v != tanduRequired(), c.order != 0) << c.text;
        EXPECT_EQ(v <= tanduRequired(), c.order <= 0) << c.text;
        EXPECT_EQ(v >= tanduRequired(), c.order >= 0) << c.text;
    }
}

TEST(Version, LowerNumbersOfAThousandSpillIntoTheNextPlace) {
    // The places weigh 10^9, 10^6, 10^3 and 1, so 1000 in the second place is 1000 * 10^6 = 10^9,
    // the same as 1 in the first.
    EXPECT_EQ(Version("0.1000.0"), Version("1.0.0"));
    EXPECT_EQ(Version("0.0.1000.0").asNumber(), Version("0.1.0.0").asNumber());
}

TEST(Version, Texts) {
    const Version minimum("2.3.0");
    EXPECT_EQ(minimum.asShortStr(), "2.3.0");
    EXPECT_EQ(minimum.asLongStr(), "2.3.0.0");
    EXPECT_EQ(minimum.asNumber(), 2003000000);

    Version tagged("1.2.3.4");
    // The tag goes before the build number, which only the long text shows.
    tagged.tag = "T";
    EXPECT_EQ(tagged.asShortStr(), "1.2.3.T");
    EXPECT_EQ(tagged.asLongStr(), "1.2.3.T.4");

    const Version large("2147483647.2147483647.2147483647.2147483647");
    // The product is about 2.15 * 10^18: too big for 32 bits, but within a signed 64-bit integer.
    EXPECT_EQ(large.asNumber(), 2147483647LL * 1001001001LL);
}

TEST(Version, LibraryAndMinimumControllerRecords) {
    namespace version = qorvex::internal::version;
    EXPECT_EQ(version::current().asShortStr(), "0.5.0");
    EXPECT_EQ(version::current().asLongStr(), "0.5.0.0");
    // Comparing addresses shows that the accessor returns the one shared object, not a copy.
    EXPECT_EQ(&version::current(), &version::v);
    EXPECT_TRUE(hasShape(version::current().buildTime, "Aaa _9 9999 99:99:99")) << version::current().buildTime;
    EXPECT_FALSE(version::current().builtBy.empty());
    EXPECT_EQ(version::makeCurrentVersion().asLongStr(), version::current().asLongStr());

    EXPECT_EQ(&version::tanduRequired(), &version::tanduMinVersion);
    EXPECT_EQ(version::tanduRequired().asLongStr(), "2.3.0.0");
    EXPECT_EQ(version::tanduRequired().asNumber(), 2003000000);
}

}  // namespace
