/*
 * Checks writeJson against jsoncpp itself, which serves both as the parser that reads the text
 * back and as the writer whose output is the yardstick. Reals are judged by round trip, since
 * their digits may be shorter than the reference's; other values must match it character for
 * character. Infinities and NaN, which JSON cannot express, must make writeJson return false
 * instead of yielding text.
 */
#include "network/json_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

namespace {

using qorvex::internal::writeJson;

// Comparing patterns instead of values tells -0.0 from 0.0, which == treats as equal: only the
// sign bit differs.
std::uint64_t bits(double value) {
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, &value, sizeof value);
    return pattern;
}

// A refusal is recorded as a failure but does not stop the test; the caller then compares whatever
// text was left.
std::string written(const Json::Value& value) {
    std::string text;
    EXPECT_TRUE(writeJson(value, text));
    return text;
}

// The reference: jsoncpp's own compact writer, whose line feed the channel
// replaces with its carriage return.
std::string referenceText(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(JsonTextTest, RealNumbersReadBackAsTheSameDouble) {
    const std::vector<double> awkward = {
        0.1,
        0.3,
        1.0 / 3.0,
        1e-300,
        -0.0,
        0.0,
        1.0,
        -2.5,
        9007199254740993.0,  // 2^53 + 1, rounded to 2^53
        9007199254740991.0,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min() / 3,  // a subnormal with many digits
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::epsilon(),
        1e21,
        123456789012345680.0,
        3.14159,
        0.000523598775598,
    };
    for (const double number : awkward) {
        SCOPED_TRACE(referenceText(Json::Value(number)));
        Json::Value array(Json::arrayValue);
        array.append(number);
        const std::string text = written(array);
        Json::Value back;
        ASSERT_TRUE(Json::Reader().parse(text, back)) << text;
        // isDouble also accepts integers, so it only ensures that asDouble can be called; the type
        // check after it is the strict one.
        ASSERT_TRUE(back[0].isDouble()) << text;
        // A real read back as an integer would change its type at the controller.
        EXPECT_EQ(back[0].type(), Json::realValue) << text;
        EXPECT_EQ(bits(back[0].asDouble()), bits(number)) << text;
        // Never longer than the 17-digit form it replaces.
        EXPECT_LE(text.size(), referenceText(array).size()) << text;
    }
}

TEST(JsonTextTest, EverythingButRealDigitsIsWrittenAsTheStandardWriterDoes) {
    // The keys go in unsorted, but a Json::Value keeps its members ordered by their bytes, so the
    // expected order is "", "M", "a", "z".
    Json::Value nested(Json::objectValue);
    nested["z"] = 1;
    nested["a"]["inner"] = Json::Value(Json::arrayValue);
    nested["a"]["inner"].append(Json::Value());
    nested["a"]["inner"].append(true);
    nested["a"]["inner"].append(Json::Value(Json::objectValue));
    nested["M"] = "upper case sorts first";
    nested[""] = "empty key";

    // The reals here are ones whose 17-digit form is already short, such as 0.5, so the texts can
    // be equal; 0.1 would come out as 0.10000000000000001 in the reference. The string with an
    // inner NUL passes its length, 9, because a plain literal would end at "inner".
    const std::vector<Json::Value> values = {
        Json::Value(),
        Json::Value(true),
        Json::Value(false),
        Json::Value(0),
        Json::Value(std::numeric_limits<Json::Int64>::min()),
        Json::Value(std::numeric_limits<Json::Int64>::max()),
        Json::Value(std::numeric_limits<Json::UInt64>::max()),
        Json::Value(0.5),
        Json::Value(-0.0),
        Json::Value(1.0),
        Json::Value(""),
        Json::Value("plain text with / slash"),
        Json::Value("quote \" backslash \\ controls \b\f\n\r\t \x01 \x1f del \x7f"),
        Json::Value("two-byte \xc3\xa9, three-byte \xe2\x82\xac, four-byte \xf0\x9f\x98\x80"),
        Json::Value("broken \xc3 end"),
        Json::Value("cut at the end \xe2\x82"),
        Json::Value("overlong \xc0\xaf and surrogate \xed\xa0\x80 and \xf8 bytes"),
        Json::Value(std::string("inner\0nul", 9)),
        Json::Value(Json::arrayValue),
        Json::Value(Json::objectValue),
        nested,
    };
    for (const Json::Value& value : values) {
        EXPECT_EQ(written(value), referenceText(value));
    }
    // Keys are escaped like strings.
    Json::Value odd(Json::objectValue);
    odd["k\"\xc3\xa9\n"] = 1;
    EXPECT_EQ(written(odd), referenceText(odd));
}

TEST(JsonTextTest, NonFiniteNumbersAreRefusedAtAnyDepth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        Json::Value inArray(Json::arrayValue);
        inArray.append(1.0);
        inArray.append(bad);
        Json::Value deep(Json::objectValue);
        // Appending to a null value turns it into an array, so these two lines build the whole
        // path. The bad number ends up inside six nested containers, while in inArray it follows a
        // valid element.
        deep["c"]["move.l"]["path"].append(Json::Value(Json::objectValue));
        deep["c"]["move.l"]["path"][0]["point"].append(bad);
        for (const Json::Value& value : {Json::Value(bad), inArray, deep}) {
            std::string text;
            EXPECT_FALSE(writeJson(value, text)) << text;
        }
    }
}

}  // namespace
