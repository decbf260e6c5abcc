/*
 * Checks the fmt output of the SDK's enums, of its pose, joint, load and tool records, and of
 * std::error_code. Enum words are compared value by value through expectWords, which also probes
 * numbers outside the enum. Records are compared as whole strings, first with optional parts empty
 * and then filled in, to show when each part appears. Only the error code test depends on the
 * language, which LanguageScope switches in LangIndex and puts back.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "logging/formatters.h"
#include "tanduSDK/error_code.h"

namespace qorvex {
namespace {

class LanguageScope {
public:
    // The initialiser reads the old language before the body overwrites it; the order matters
    // because LangIndex is the only other place that value exists.
    explicit LanguageScope(int lang) : saved_(internal::LangIndex.load()) { internal::LangIndex = lang; }
    ~LanguageScope() { internal::LangIndex = saved_; }

private:
    int saved_;
};

/// Prints every value from -1 to one past the last word and compares with
/// the expected words; the last expectation is the word of values outside
/// the enum.
template <class E>
void expectWords(const std::vector<std::string>& words, const std::string& outside) {
    using Number = std::underlying_type_t<E>;
    // The index serves as the enum value, so the words must be listed in numeric order from 0
    // without gaps. For OperateMode, 0 and 1 must print "manual" and "auto", while 2, 99 and -1
    // must print "unknown".
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(fmt::format("{}", static_cast<E>(static_cast<Number>(i))), words[i]) << "value " << i;
    }
    EXPECT_EQ(fmt::format("{}", static_cast<E>(static_cast<Number>(words.size()))), outside);
    EXPECT_EQ(fmt::format("{}", static_cast<E>(static_cast<Number>(99))), outside);
    // With an unsigned underlying type, -1 wraps to the largest value, which must be treated as
    // outside the enum as well.
    EXPECT_EQ(fmt::format("{}", static_cast<E>(static_cast<Number>(-1))), outside);
}

TEST(EnumFormatters, WordsOfEveryValue) {
    expectWords<JogOpt::Space>(
        {"world", "flange", "baseFrame", "toolFrame", "wobjFrame", "jointSpace", "singularityAvoid", "baseParallel"},
        "invalid");
    expectWords<MoveCFCommand::RotType>({"constPose", "rotAxis", "fixedAxis"}, "unknown");
    expectWords<OperateMode>({"manual", "auto"}, "unknown");
    expectWords<AvoidSingularityMethod>({"lockAxis4", "wrist", "jointWay"}, "invalid");
    expectWords<Event>({"moveExecution", "safety", "arcWeldState", "qlExecution", "logReporter", "lasertrackState",
                        "anticollisionState", "schedState", "disconnectionBehaviour"},
                       "invalid");
    expectWords<FrameType>({"world", "base", "flange", "tool", "wobj", "path", "rail"}, "unknown");
    // Here a value outside the enum prints the same word as value 0, so a logged "Idle" does not
    // prove that the mode was 0.
    expectWords<MotionControlMode>({"Idle", "NrtCommand", "NrtQLTask", "RtCommand"}, "Idle");
    expectWords<DragParameter::Space>({"jointSpace", "cartesianSpace"}, "invalid");
    expectWords<DragParameter::Type>({"translationOnly", "rotationOnly", "freely"}, "invalid");
    expectWords<TabroOpt::Vout>({"off", "reserve", "12v", "24v"}, "invalid");
    expectWords<StopLevel>({"stop0", "stop1", "stop2", "suppleStop"}, "invalid");
    expectWords<RtControllerMode>(
        {"jointPosition", "cartesianPosition", "jointImpedance", "cartesianImpedance", "torque"}, "unknown");
    EXPECT_EQ(fmt::format("{}", OperateMode::unknown), "unknown");
}

// The enum formatters come in two kinds. One applies fill, alignment, width and precision like a
// string formatter; the other accepts a specification and prints the bare word regardless.
TEST(EnumFormatters, FirstGroupHonoursSpecificationSecondIgnoresIt) {
    EXPECT_EQ(fmt::format("{:>8}", OperateMode::manual), "  manual");
    // Four letters in a width of nine leave five fill characters.
    EXPECT_EQ(fmt::format("{:*<9}", FrameType::wobj), "wobj*****");
    EXPECT_EQ(fmt::format("{:.3}", Event::safety), "saf");
    EXPECT_EQ(fmt::format("{:^7s}", JogOpt::world), " world ");
    EXPECT_EQ(fmt::format("{:>8}", StopLevel::stop1), "stop1");
    // If the specification were applied, the precision would cut the word to "Rt" and stars would
    // fill the rest of the 20 columns.
    EXPECT_EQ(fmt::format("{:*^20.2}", MotionControlMode::RtCommand), "RtCommand");
    EXPECT_EQ(fmt::format("{:d}", TabroOpt::supply24v), "24v");

    // fmt::runtime postpones parsing the specification to the call, so a rejected one shows up as
    // an exception that the test can catch, not as a build error.
    EXPECT_NO_THROW((void)fmt::format(fmt::runtime("{:?}"), OperateMode::manual));
    for (const char* spec : {"{:d}", "{:x}", "{:>5f}"}) {
        try {
            (void)fmt::format(fmt::runtime(spec), FrameType::tool);
            // Reached only when formatting succeeds; without it an accepted specification would
            // pass unnoticed.
            ADD_FAILURE() << spec << " accepted";
        } catch (const fmt::format_error& e) {
            EXPECT_STREQ(e.what(), "invalid type specifier") << spec;
        }
    }
}

TEST(RecordFormatters, Texts) {
    CartesianPosition cart{1, 2, 3, 0, 0, 0.5};
    // The elbow, the finished mark and the matrix element are set only to show that none of them
    // changes the printed text.
    cart.elbow = 0.7;
    cart.hasElbow = true;
    cart.setFinished();
    cart.pos[0] = 5;
    EXPECT_EQ(fmt::format("{}", cart), "trans:[1, 2, 3], rpy:[0, 0, 0.5]");
    // The conf part appears once confData has elements, and external below follows the same rule.
    cart.confData.assign(8, 0);
    EXPECT_EQ(fmt::format("{}", cart), "trans:[1, 2, 3], rpy:[0, 0, 0.5], conf:[0, 0, 0, 0, 0, 0, 0, 0]");
    cart.external = {0.25};
    // The text is already longer than 40 characters, so this width calls for no padding.
    EXPECT_EQ(fmt::format("{:>40}", cart),
              "trans:[1, 2, 3], rpy:[0, 0, 0.5], conf:[0, 0, 0, 0, 0, 0, 0, 0], external:[0.25]");

    const Frame frame{0.1, -1.25, 1e-07, 0, 0, 0};
    EXPECT_EQ(fmt::format("{}", frame), "trans:[0.1, -1.25, 1e-07], rpy:[0, 0, 0]");

    // A default offset prints nothing at all; the surrounding brackets make the empty result
    // visible.
    EXPECT_EQ(fmt::format("[{}]", CartesianPosition::Offset()), "[]");
    EXPECT_EQ(fmt::format("{}", CartesianPosition::Offset(CartesianPosition::Offset::offs, frame)),
              "offset:offs trans:[0.1, -1.25, 1e-07], rpy:[0, 0, 0]");
    EXPECT_EQ(fmt::format("{}", CartesianPosition::Offset(CartesianPosition::Offset::relTool, frame)),
              "offset:relTool trans:[0.1, -1.25, 1e-07], rpy:[0, 0, 0]");
    // An offset type outside the enum loses its name but still prints the frame, which leaves
    // "offset:" followed directly by a blank.
    EXPECT_EQ(fmt::format("{}", CartesianPosition::Offset(static_cast<CartesianPosition::Offset::Type>(5), frame)),
              "offset: trans:[0.1, -1.25, 1e-07], rpy:[0, 0, 0]");

    JointPosition joints{0.1, 0.2};
    EXPECT_EQ(fmt::format("{}", joints), "joints:[0.1, 0.2]");
    joints.external = {1};
    EXPECT_EQ(fmt::format("{}", joints), "joints:[0.1, 0.2], external:[1]");
    EXPECT_EQ(fmt::format("{}", JointPosition()), "joints:[]");

    // The inertia of nines must not turn up in the text, which holds mass and centre of gravity
    // only.
    const Load load(1.5, {0, 0, 0.1}, {9, 9, 9});
    EXPECT_EQ(fmt::format("{}", load), "m:1.5, cog:[0, 0, 0.1]");
    // The printed order is end, ref, load, although the constructor takes the load first.
    EXPECT_EQ(fmt::format("{}", Toolset(load, Frame{0, 0, 0.2, 0, 0, 0}, Frame())),
              "end:trans:[0, 0, 0.2], rpy:[0, 0, 0], ref:trans:[0, 0, 0], rpy:[0, 0, 0], load:m:1.5, cog:[0, 0, 0.1]");

    const std::vector<CartesianPosition> points{CartesianPosition{1, 0, 0, 0, 0, 0},
                                                CartesianPosition{0, 1, 0, 0, 0, 0}};
    EXPECT_EQ(fmt::format("{}", points), "[trans:[1, 0, 0], rpy:[0, 0, 0], trans:[0, 1, 0], rpy:[0, 0, 0]]");
    // The n option removes only the outer brackets of the list; those inside each element stay.
    EXPECT_EQ(fmt::format("{:n}", points), "trans:[1, 0, 0], rpy:[0, 0, 0], trans:[0, 1, 0], rpy:[0, 0, 0]");
    EXPECT_EQ(fmt::format("{}", std::vector<CartesianPosition>()), "[]");
}

TEST(ErrorCodeFormatter, ValueCommaMessageInCurrentLanguage) {
    for (int lang : {0, 1, 2}) {
        LanguageScope scope(lang);
        for (int code : {0, 257, -1, -260, 123456}) {
            const std::error_code ec(code, internal::apiErrorCategory());
            // The expected message comes from the code itself, so this loop checks the layout in
            // each language; the fixed strings below check the wording.
            EXPECT_EQ(fmt::format("{}", ec), std::to_string(code) + "," + ec.message()) << lang << " " << code;
        }
    }
    LanguageScope english(1);
    EXPECT_EQ(fmt::format("({})", std::error_code(257, internal::apiErrorCategory())), "(257,response unresolved)");
    EXPECT_EQ(fmt::format("{}", std::error_code(0, internal::apiErrorCategory())), "0,success");
    EXPECT_EQ(fmt::format("{:>30}", std::error_code(263, internal::apiErrorCategory())), "263,timeout");
    // Both the number and the message of a generic error can differ between platforms, so neither
    // is spelled out.
    const std::error_code generic = std::make_error_code(std::errc::timed_out);
    EXPECT_EQ(fmt::format("{}", generic), std::to_string(generic.value()) + "," + generic.message());
}

}  // namespace
}  // namespace qorvex
