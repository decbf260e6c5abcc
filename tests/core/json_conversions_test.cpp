/*
 * Checks both directions of the conversion between SDK records and controller JSON, and the
 * decoding of replies into an error code and a message. Writers are checked for member names,
 * array lengths and omitted members. Readers differ in how they treat bad input: some skip a
 * member of the wrong shape, some return 1, and a value that cannot be converted raises
 * Json::LogicError. Outputs are therefore filled with marker values such as 9, 7, 42 or "old"
 * beforehand, which shows exactly what a failed call has touched.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/json_conversions.h"
#include "tanduSDK/error_code.h"

namespace qorvex {
namespace internal {
namespace {

// Turns literal text into a value for the readers. The builder's default settings accept a bare
// scalar such as null or -3 as the whole document, which several cases need.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value;
    // the text is added to the failure to identify the case.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text << ": " << errors;
    return v;
}

// Iterating over a null value yields nothing, so a missing member comes back as an empty vector
// and fails the comparison with the expected numbers.
std::vector<double> doublesOf(const Json::Value& array) {
    std::vector<double> out;
    for (const auto& e : array) {
        EXPECT_TRUE(e.isDouble()) << "not written as a real: " << e;
        out.push_back(e.asDouble());
    }
    return out;
}

TEST(PostureToJson, ConfIsPaddedOrCutToEightReals) {
    const struct {
        std::vector<int> conf;
        std::vector<double> expected;
    } cases[] = {
        {{1, 0, 1}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{-1, 1, -1, 1, -1, 1, -1, 1}, {-1, 1, -1, 1, -1, 1, -1, 1}},
    };
    // Three entries gain five zeros, ten lose their last two, and eight pass through with their
    // signs.
    for (const auto& c : cases) {
        CartesianPosition p;
        p.confData = c.conf;
        const Json::Value v = postureToJson(p, false);
        ASSERT_TRUE(v["conf"].isArray());
        EXPECT_EQ(doublesOf(v["conf"]), c.expected);
    }
    // An empty confData leaves the member out altogether; it is not padded to eight zeros.
    EXPECT_FALSE(postureToJson(CartesianPosition(), false).isMember("conf"));
}

TEST(PostureToJson, ShapeOfPoseElbowAndExternal) {
    CartesianPosition p{0.1, 0.2, 0.3, 1.0, 2.0, 3.0};
    p.pos[3] = 99;  // the matrix form never reaches the wire
    p.elbow = 0.5;
    p.setFinished();

    Json::Value v = postureToJson(p, false);
    EXPECT_EQ(doublesOf(v["trans"]), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(doublesOf(v["rot"]), (std::vector<double>{1, 2, 3}));
    ASSERT_TRUE(v["elb"].isDouble());  // written although hasElbow is false
    EXPECT_EQ(v["elb"].asDouble(), 0.5);
    // Absent names are asked for with isMember because operator[] on this non-const value would
    // insert a null member and upset the name list below.
    EXPECT_FALSE(v.isMember("redundant"));
    EXPECT_FALSE(v.isMember("external"));
    // JsonCpp returns member names in sorted order, so this list is alphabetical and also proves
    // that nothing else was written.
    EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"elb", "rot", "trans"}));

    p.external = {1.5, -2};
    p.hasElbow = true;
    // With the flag and hasElbow both set, the elbow moves from the number "elb" to the
    // one-element array "redundant".
    v = postureToJson(p, true);
    EXPECT_FALSE(v.isMember("elb"));
    EXPECT_EQ(doublesOf(v["redundant"]), (std::vector<double>{0.5}));
    EXPECT_EQ(doublesOf(v["external"]), (std::vector<double>{1.5, -2}));
}

// The wire spelling is "reltool" in lower case, unlike the enumerator. Type none and a number
// outside the enum are both written as no offset, so the frame is dropped with them.
TEST(PostureToJson, OffsetTypeOnTheWire) {
    const CartesianPosition p{1, 2, 3, 0, 0, 0};
    const Frame offsetFrame{0.01, 0.02, 0.03, 0.1, 0.2, 0.3};
    const struct {
        CartesianPosition::Offset::Type type;
        const char* wire;  // nullptr: no "offset" member
    } cases[] = {
        {CartesianPosition::Offset::none, nullptr},
        {CartesianPosition::Offset::offs, "offs"},
        {CartesianPosition::Offset::relTool, "reltool"},
        {static_cast<CartesianPosition::Offset::Type>(7), nullptr},
    };
    for (const auto& c : cases) {
        const Json::Value v = postureToJson(p, CartesianPosition::Offset(c.type, offsetFrame));
        EXPECT_FALSE(v.isMember("redundant"));
        if (c.wire == nullptr) {
            EXPECT_FALSE(v.isMember("offset")) << c.type;
            continue;
        }
        const Json::Value& offset = v["offset"];
        EXPECT_EQ(offset["type"].asString(), c.wire);
        EXPECT_EQ(doublesOf(offset["trans"]), (std::vector<double>{0.01, 0.02, 0.03}));
        EXPECT_EQ(doublesOf(offset["rot"]), (std::vector<double>{0.1, 0.2, 0.3}));
    }
}

TEST(Writers, FrameLoadAndDoubles) {
    Json::Value out;
    // Planted beforehand to show that frameToJson adds its members to the object it is given and
    // keeps the existing ones.
    out["keep"] = 1;
    frameToJson(Frame{1, 2, 3, 4, 5, 6}, out);
    EXPECT_EQ(out["keep"].asInt(), 1);
    EXPECT_EQ(doublesOf(out["trans"]), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(doublesOf(out["rot"]), (std::vector<double>{4, 5, 6}));

    const Json::Value load = loadToJson(Load(2, {0, 0, 0.1}, {0.01, 0.02, 0.03}));
    ASSERT_TRUE(load["mass"].isDouble());
    EXPECT_EQ(load["mass"].asDouble(), 2);
    EXPECT_EQ(doublesOf(load["cog"]), (std::vector<double>{0, 0, 0.1}));
    EXPECT_EQ(doublesOf(load["inertia"]), (std::vector<double>{0.01, 0.02, 0.03}));

    const double values[] = {1, 2.5};
    EXPECT_EQ(doublesOf(doublesToJson(values, 2)), (std::vector<double>{1, 2.5}));
    // A count of zero must give an empty array, not null, so that the receiver still sees a list.
    const Json::Value empty = doublesToJson(values, 0);
    EXPECT_TRUE(empty.isArray());
    EXPECT_EQ(empty.size(), 0u);
}

// Members of the wrong shape are skipped without any error and leave zeros or empty lists. Extra
// elements are ignored, so a four-element "trans" gives its first three. A short "rot" costs only
// the rotation, while a short "trans" costs both. Real conf values lose their fraction towards
// zero: 1.9 becomes 1 and -1.9 becomes -1.
TEST(JsonToCartesianPosition, ReadsWhatIsWellShaped) {
    const struct {
        const char* json;
        std::array<double, 6> pose;
        std::vector<int> conf;
        double elbow;
        std::vector<double> external;
    } cases[] = {
        // A short "trans" suppresses "rot" too.
        {R"({"trans": [0.1, 0.2], "rot": [1, 2, 3]})", {}, {}, 0, {}},
        {R"({"trans": [1, 2, 3, 4], "rot": [4, 5, 6], "elb": 0.5})", {1, 2, 3, 4, 5, 6}, {}, 0.5, {}},
        {R"({"trans": [1, 2, 3], "rot": [4, 5]})", {1, 2, 3, 0, 0, 0}, {}, 0, {}},
        {R"({"trans": [1, 2, 3], "rot": [4, 5, 6], "conf": [1.9, -1.9, 2], "external": [0.5, 1]})",
         {1, 2, 3, 4, 5, 6},
         {1, -1, 2},
         0,
         {0.5, 1}},
        {R"({"conf": 3, "external": "x", "redundant": [1]})", {}, {}, 0, {}},
        {"null", {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const CartesianPosition p = jsonToCartesianPosition(parse(c.json));
        EXPECT_EQ(p.trans, (std::array<double, 3>{c.pose[0], c.pose[1], c.pose[2]}));
        EXPECT_EQ(p.rpy, (std::array<double, 3>{c.pose[3], c.pose[4], c.pose[5]}));
        EXPECT_EQ(p.pos, (std::array<double, 16>{}));
        EXPECT_EQ(p.confData, c.conf);
        // The elbow is read from "elb" only; the case with "redundant" leaves it at 0.
        EXPECT_EQ(p.elbow, c.elbow);
        // Stays false even in the case where "elb" supplied 0.5, so a caller cannot use this flag
        // to learn whether an elbow was received.
        EXPECT_FALSE(p.hasElbow);
        EXPECT_EQ(p.external, c.external);
        EXPECT_EQ(p.isFinished(), 0);
    }
}

TEST(JsonToCartesianPosition, UnconvertibleValuesRaiseTheJsonError) {
    // Controller replies are untrusted: a value of the wrong type or out of
    // range must surface as the JSON library's error, never as undefined
    // behaviour.
    for (const char* json : {R"({"trans": ["a", 2, 3]})", R"({"conf": [1e30]})", R"({"conf": [-1e300]})",
                             R"({"conf": [4294967296]})", R"({"elb": "x"})", R"({"external": [{}]})", "[1, 2]"}) {
        SCOPED_TRACE(json);
        // Shape is forgiven, but content is not: 4294967296 is 2 to the power 32 and does not fit
        // an int, and an array as the whole document raises although null reads as an empty pose.
        EXPECT_THROW(jsonToCartesianPosition(parse(json)), Json::LogicError);
    }
}

// The translation is checked and written before the rotation is looked at. With a good "trans" and
// a two-element "rot" the call returns 1 but leaves {1, 2, 3, 9, 9, 9}, so a result of 1 does not
// mean that the output is unchanged. A bad "trans" stops the call before anything is written.
TEST(JsonToFrameArray, WritesWhatItReadsBeforeFailing) {
    const struct {
        const char* json;
        int result;
        std::array<double, 6> out;  // starting from all 9
    } cases[] = {
        {R"({"trans": [1, 2, 3], "rot": [4, 5, 6]})", 0, {1, 2, 3, 4, 5, 6}},
        {R"({"trans": [1, 2, 3, 7], "rot": [4, 5, 6, 8]})", 0, {1, 2, 3, 4, 5, 6}},
        {R"({"trans": [1, 2, 3]})", 1, {1, 2, 3, 9, 9, 9}},
        {R"({"trans": [1, 2, 3], "rot": [4, 5]})", 1, {1, 2, 3, 9, 9, 9}},
        {R"({"trans": [1, 2, 3], "rot": {"x": 1}})", 1, {1, 2, 3, 9, 9, 9}},
        {R"({"trans": [1, 2], "rot": [4, 5, 6]})", 1, {9, 9, 9, 9, 9, 9}},
        {R"({"trans": 1, "rot": [4, 5, 6]})", 1, {9, 9, 9, 9, 9, 9}},
        {R"({"rot": [4, 5, 6]})", 1, {9, 9, 9, 9, 9, 9}},
        {"null", 1, {9, 9, 9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::array<double, 6> out;
        // Refilled for each case so that elements left from the previous one cannot pass for
        // written ones.
        out.fill(9);
        EXPECT_EQ(jsonToFrameArray(parse(c.json), out), c.result);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonToToolset, NeedsAllThreeMembersAndReadsMissingPartsAsZero) {
    // No JSON in this test contains a 7, so a 7 found afterwards means the field was not assigned.
    const Toolset sentinel(Load(7, {7, 7, 7}, {7, 7, 7}), Frame{7, 7, 7, 7, 7, 7}, Frame{7, 7, 7, 7, 7, 7});
    for (const char* json : {R"({"end": {}, "ref": {}})", R"({"load": {}, "ref": {}})", R"({"load": {}, "end": {}})",
                             "[1]", "null", "3"}) {
        SCOPED_TRACE(json);
        Toolset out = sentinel;
        // Documents that are not objects return 1 here, whereas jsonToCartesianPosition raises for
        // an array.
        EXPECT_EQ(jsonToToolset(parse(json), out), 1);
        EXPECT_EQ(out.load.mass, 7);
        EXPECT_EQ(out.end.trans[0], 7);
    }

    Toolset out = sentinel;
    const char* full = R"({"end": {"trans": [0, 0, 0.1], "rot": [0, 0, 1.5]},
                         "ref": {"trans": [1, 2, 3]},
                         "load": {"mass": 1.2, "cog": [0, 0, 0.05], "inertia": [0.1]}})";
    // Fatal on failure, because the checks below make sense only if the tool set was filled.
    ASSERT_EQ(jsonToToolset(parse(full), out), 0);
    EXPECT_EQ(out.end.trans, (std::array<double, 3>{0, 0, 0.1}));
    EXPECT_EQ(out.end.rpy, (std::array<double, 3>{0, 0, 1.5}));
    EXPECT_EQ(out.ref.trans, (std::array<double, 3>{1, 2, 3}));  // "rot" missing: zero
    EXPECT_EQ(out.ref.rpy, (std::array<double, 3>{}));
    EXPECT_EQ(out.load.mass, 1.2);
    EXPECT_EQ(out.load.cog, (std::array<double, 3>{0, 0, 0.05}));
    EXPECT_EQ(out.load.inertia, (std::array<double, 3>{}));  // too short: zero
    EXPECT_EQ(out.end.pos, (std::array<double, 16>{}));

    out = sentinel;
    // Empty members count as present, so the call succeeds and overwrites the old values with
    // zeros. A result of 0 therefore does not tell a missing mass from a mass of zero.
    EXPECT_EQ(jsonToToolset(parse(R"({"end": {}, "ref": {}, "load": {}})"), out), 0);
    EXPECT_EQ(out.load.mass, 0);
    EXPECT_EQ(out.end.trans, (std::array<double, 3>{}));

    // A mass that is not a number raises, and the tool set is left whole.
    out = sentinel;
    EXPECT_THROW(jsonToToolset(parse(R"({"end": {"trans": [1, 1, 1], "rot": [1, 1, 1]}, "ref": {},
                                       "load": {"mass": "heavy"}})"),
                               out),
                 Json::LogicError);
    // The end frame in the JSON was valid, yet its ones are not in the output: nothing may be
    // stored until every part has been converted.
    EXPECT_EQ(out.end.trans[0], 7);
}

TEST(JsonToDoubles, CountedAndWholeForms) {
    const Json::Value five = parse("[1, 2, 3, 4, 5]");
    std::array<double, 6> out;
    out.fill(9);
    // The counted form needs at least as many elements as requested. Six from five fails before
    // the first write, while three from five succeeds below and leaves the rest of the buffer
    // alone.
    EXPECT_EQ(jsonToDoubles(five, out.data(), 6), 1);
    EXPECT_EQ(out, (std::array<double, 6>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(jsonToDoubles(five, out.data(), 3), 0);
    EXPECT_EQ(out, (std::array<double, 6>{1, 2, 3, 9, 9, 9}));
    // Even a request for zero elements fails when the value is not an array.
    EXPECT_EQ(jsonToDoubles(parse(R"({"a": 1})"), out.data(), 0), 1);

    std::vector<double> buffer(4, 0.0);
    // The target may be an iterator into a larger buffer; the zeros on both sides show that
    // exactly two elements were written.
    EXPECT_EQ(jsonToDoubles(five, buffer.begin() + 1, 2), 0);
    EXPECT_EQ(buffer, (std::vector<double>{0, 1, 2, 0}));

    std::vector<double> all{42};
    EXPECT_EQ(jsonToDoubles(parse("{}"), all), 1);
    EXPECT_EQ(all, std::vector<double>{42});
    EXPECT_EQ(jsonToDoubles(five, all), 0);
    EXPECT_EQ(all, (std::vector<double>{1, 2, 3, 4, 5}));
    // An empty array is a success and clears the vector, unlike a value that is not an array,
    // which returns 1 and keeps the contents.
    EXPECT_EQ(jsonToDoubles(parse("[]"), all), 0);
    EXPECT_TRUE(all.empty());

    all = {42};
    EXPECT_THROW(jsonToDoubles(parse(R"([1, "x"])"), all), Json::LogicError);
    // The first element converts and the second raises, yet 42 survives, so the vector is replaced
    // only after all elements have been converted.
    EXPECT_EQ(all, std::vector<double>{42});
}

// An integer reply counts as an error code only when it is zero or negative; positive ones, even
// beyond the int range, change nothing. In an object, "error" is taken with either sign, and the
// message comes from "data" if that is a string or from its "msg" if that is one. An error already
// present on entry blocks both code and message. Other kinds of reply, including the real number
// -2.0, are ignored.
TEST(ProcessImolResult, DecodesIntegerAndObjectReplies) {
    // A default error_code has value 0 in the system category and so is unequal to 0 in the API
    // category. That difference separates a code left alone from one set to 0.
    const std::error_code clear;
    const std::error_code preset(263, apiErrorCategory());
    const struct {
        const char* reply;
        std::error_code before;
        std::error_code after;
        const char* msg;  // starting from "old"
    } cases[] = {
        {"1", clear, clear, "old"},
        {"5", clear, clear, "old"},
        {"9223372036854775807", clear, clear, "old"},
        {"18446744073709551615", clear, clear, "old"},
        {"0", clear, std::error_code(0, apiErrorCategory()), "old"},
        {"-3", clear, std::error_code(-3, apiErrorCategory()), "old"},
        {R"({"error": -5, "data": "busy"})", clear, std::error_code(-5, apiErrorCategory()), "busy"},
        {R"({"data": {"msg": "x"}})", clear, clear, "x"},
        {R"({"error": 7})", clear, std::error_code(7, apiErrorCategory()), "old"},
        {R"({"error": 0, "data": {"msg": 3}})", clear, std::error_code(0, apiErrorCategory()), "old"},
        {R"({"data": ["x"]})", clear, clear, "old"},
        {R"({"error": -5, "data": "busy"})", preset, preset, "old"},
        {"-3", preset, preset, "old"},
        {"null", clear, clear, "old"},
        {"-2.0", clear, clear, "old"},
        {R"("text")", clear, clear, "old"},
        {"[-1]", clear, clear, "old"},
        {"false", clear, clear, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::error_code ec = c.before;
        std::string msg = "old";
        process_imol_result(parse(c.reply), ec, msg);
        EXPECT_EQ(ec, c.after);
        EXPECT_EQ(&ec.category(), &c.after.category());
        EXPECT_EQ(msg, c.msg);
    }
}

// The large negative integer has to be read as a code and does not fit, so it raises; its positive
// counterpart in the test above is never converted and passes quietly.
TEST(ProcessImolResult, CodesThatCannotBeReadRaiseTheJsonError) {
    for (const char* reply : {R"({"error": "bad"})", R"({"error": 1e20})", "-9223372036854775807"}) {
        SCOPED_TRACE(reply);
        std::error_code ec;
        std::string msg;
        EXPECT_THROW(process_imol_result(parse(reply), ec, msg), Json::LogicError);
    }
}

}  // namespace
}  // namespace internal
}  // namespace qorvex
