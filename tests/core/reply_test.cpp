// The checked readers of controller messages and the one rule that turns a
// reply into an error code: every JSON kind, the ends of the int range, and
// each parameter of the rule.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <limits>
#include <optional>
#include <string>

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal {
namespace {

// A text that does not parse is recorded as a failure, but the value is still returned and the
// caller runs on.
Json::Value parseReply(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// One JSON text and what each reader must make of it, where nullopt means that the reader finds no
// usable value. List elements and record fields have columns of their own because they treat flags
// differently: true is no number in a list but reads as 1 in a field.
struct ReadCase {
    const char* json;
    std::optional<int> asInt;  // as an element of a list: toInt
    std::optional<double> asDouble;
    std::optional<bool> asBool;
    std::optional<std::string> asText;
    std::optional<int> asIntField;  // as a record's number field: toIntField
    std::optional<double> asDoubleField;
};

constexpr auto none = std::nullopt;

// Reals are cut towards zero: 12.5 gives 12, -1.5 gives -1 and -0.5 gives 0, though -0.5 still
// reads as true. The int range applies after the cut, so 2147483647.9 fits and 2147483648 does
// not. Its text form ends in 9000001 because it is written with 17 significant digits. Digits
// inside quotes stay text and are not turned into a number.
const ReadCase kReadCases[] = {
    {"7", 7, 7.0, true, "7", 7, 7.0},
    {"-7", -7, -7.0, true, "-7", -7, -7.0},
    {"0", 0, 0.0, false, "0", 0, 0.0},
    {"12.5", 12, 12.5, true, "12.5", 12, 12.5},
    {"-1.5", -1, -1.5, true, "-1.5", -1, -1.5},
    {"-0.5", 0, -0.5, true, "-0.5", 0, -0.5},
    {"2147483647", 2147483647, 2147483647.0, true, "2147483647", 2147483647, 2147483647.0},
    {"-2147483648", std::numeric_limits<int>::min(), -2147483648.0, true, "-2147483648",
     std::numeric_limits<int>::min(), -2147483648.0},
    {"2147483647.9", 2147483647, 2147483647.9, true, "2147483647.9000001", 2147483647, 2147483647.9},
    {"2147483648", none, 2147483648.0, true, "2147483648", none, 2147483648.0},  // an unsigned beyond int
    {"-2147483649", none, -2147483649.0, true, "-2147483649", none, -2147483649.0},
    {"1e12", none, 1e12, true, "1000000000000.0", none, 1e12},
    {"true", none, none, true, "true", 1, 1.0},  // no number in a list; a flag in a field
    {"false", none, none, false, "false", 0, 0.0},
    {"\"12\"", none, none, none, "12", none, none},
    {"\"\"", none, none, none, "", none, none},
    {"null", none, none, none, none, none, none},
    {"[1]", none, none, none, none, none, none},
    {"{\"a\": 1}", none, none, none, none, none, none},
};

TEST(JsonReadTest, EachKindConvertsOrReadsAsAbsent) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.json);
        const Json::Value value = parseReply(c.json);
        EXPECT_EQ(json::toInt(value), c.asInt);
        EXPECT_EQ(json::toDouble(value), c.asDouble);
        EXPECT_EQ(json::toBool(value), c.asBool);
        EXPECT_EQ(json::toText(value), c.asText);
        EXPECT_EQ(json::toIntField(value), c.asIntField);
        EXPECT_EQ(json::toDoubleField(value), c.asDoubleField);
        // The forms with a fallback must agree with the optional readers above. No row expects
        // -99, so a returned fallback cannot be mistaken for a value that was read.
        EXPECT_EQ(json::integer(value, -99), c.asIntField.value_or(-99));
        EXPECT_EQ(json::real(value, -99.0), c.asDoubleField.value_or(-99.0));
        EXPECT_EQ(json::text(value, "fallback"), c.asText.value_or("fallback"));
    }
}

TEST(JsonReadTest, MembersOfAnythingNeverThrowNorInsert) {
    const Json::Value object = parseReply(R"({"a": 1, "n": null})");
    EXPECT_EQ(json::member(object, "a"), Json::Value(1));
    // Through member a missing name reads as a null value, so it takes find to tell it from a
    // member that is present and null.
    EXPECT_TRUE(json::member(object, "b").isNull());
    ASSERT_NE(json::find(object, "n"), nullptr);  // present and null
    EXPECT_EQ(json::find(object, "b"), nullptr);
    for (const char* notObject : {"null", "[1, 2]", "\"a\"", "3"}) {
        const Json::Value value = parseReply(notObject);
        EXPECT_TRUE(json::member(value, "a").isNull()) << notObject;
        EXPECT_EQ(json::find(value, "a"), nullptr) << notObject;
    }
    // Looking up b must not have added it: a and n are still the two members.
    EXPECT_EQ(object.size(), 2u);
}

TEST(JsonReadTest, DoublesOnlyFromAnArrayOfNumbers) {
    // The old 9.0 must be gone after the call, which shows that the output is replaced and not
    // appended to.
    std::vector<double> out{9.0};
    EXPECT_TRUE(json::doubles(parseReply("[1, 2.5, -3]"), out));
    EXPECT_EQ(out, (std::vector<double>{1.0, 2.5, -3.0}));
    EXPECT_TRUE(json::doubles(parseReply("[]"), out));
    EXPECT_TRUE(out.empty());
    // One wrong element spoils the whole array: for a 1 followed by a quoted 2 the output ends
    // empty, without the 1. Flags and nulls do not count as numbers here.
    for (const char* bad : {"[1, \"2\"]", "[1, true]", "[false]", "[1, null]", "{\"a\": 1}", "3"}) {
        // Filled again for each text, so that an empty result proves the call cleared it.
        out = {9.0};
        EXPECT_FALSE(json::doubles(parseReply(bad), out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

// One reply with the settings of the rule. nonInteger is the code for a reply that is no integer
// in range, positive tells whether a value above zero is itself the code or means success, and
// minusOne is the code given for a reply of -1.
struct CodeCase {
    const char* reply;
    int nonInteger;
    PositiveReply positive;
    int minusOne;
    int expected;
};

// 4294967296 is 2 to the power of 32, so cutting it to 32 bits would give 0 and look like success.
// As a code it is out of range and yields nonInteger; under isSuccess its sign is enough and it
// yields 0. The real 2.5 yields nonInteger even under isSuccess.
const CodeCase kCodeCases[] = {
    {"-3", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, -3},
    {"0", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, 0},
    {"5", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, 5},
    {"5", kResponseUnresolved, PositiveReply::isSuccess, kGeneralFailure, 0},
    {"-5.0", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, -5},  // an integral real is a code
    {"-1", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, -1},
    {"-1", kResponseUnresolved, PositiveReply::isSuccess, kInputSimulationOff, kInputSimulationOff},
    {"\"0\"", kResponseUnresolved, PositiveReply::isCode, kGeneralFailure, kResponseUnresolved},
    {"\"0\"", kProtocolMismatch, PositiveReply::isCode, kGeneralFailure, kProtocolMismatch},
    {"null", kSuccess, PositiveReply::isCode, kGeneralFailure, 0},
    {"{\"error\": -2}", kProtocolMismatch, PositiveReply::isCode, kGeneralFailure, kProtocolMismatch},
    {"2.5", kResponseUnresolved, PositiveReply::isSuccess, kGeneralFailure, kResponseUnresolved},
    {"4294967296", kProtocolMismatch, PositiveReply::isCode, kGeneralFailure, kProtocolMismatch},
    {"4294967296", kProtocolMismatch, PositiveReply::isSuccess, kGeneralFailure, 0},
    {"-4294967296", kSuccess, PositiveReply::isSuccess, kGeneralFailure, 0},
};

TEST(ReplyCodeTest, IntegerRepliesAreCodesOthersTheCallersCode) {
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.reply);
        // Must start as success, because a failure already in ec is kept whatever the reply says.
        std::error_code ec = makeError(kSuccess);
        applyReplyCode(parseReply(c.reply), ec, c.nonInteger, c.positive, c.minusOne);
        EXPECT_EQ(ec, makeError(c.expected));
    }
}

// A timeout already in ec outranks a reply of success, another error code and a reply that is no
// integer. The last two settings of the rule are left to their defaults here.
TEST(ReplyCodeTest, TheChannelsOwnFailureStays) {
    for (const char* reply : {"0", "-3", "\"x\""}) {
        std::error_code ec = makeError(kTimeout);
        applyReplyCode(parseReply(reply), ec, kResponseUnresolved);
        EXPECT_EQ(ec, makeError(kTimeout)) << reply;
    }
}

}  // namespace
}  // namespace qorvex::internal
