// Weld offsets: how the controller's answers fill the caller's points and
// results, the aux point taken from its own member, refusals and the log
// line of the multi-point calculation.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base_welding_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using Six = std::array<double, 6>;

// Flattens a frame to translation, then rotation, so that points compare as plain arrays. The
// matrix form is left out and has to be checked separately.
Six six(const Frame& f) { return {f.trans[0], f.trans[1], f.trans[2], f.rpy[0], f.rpy[1], f.rpy[2]}; }

// A frame whose matrix form is filled, to show that decoded points carry none.
Frame withMatrix(const Six& values) {
    Frame frame(values);
    // The 7 is a marker: it survives only if the frame is left alone, because a decoded point has
    // zeros here.
    frame.pos.fill(7);
    return frame;
}

// The three points differ from each other, so an answer written to the wrong one is caught. No
// answer in the table may return exactly these values, since equality with them is taken to mean
// that the point was not touched.
const Six kStart{1, 1, 1, 0, 0, 0};
const Six kTarget{2, 2, 2, 0, 0, 0};
const Six kAux{3, 3, 3, 0, 0, 0};
const Six kZero{};

// --- single offsets ----------------------------------------------------------------------

struct OffsetAnswer {
    // The label becomes part of the generated test name, so it must be unique within the table and
    // made of letters and digits.
    const char* label;
    Reply reply;
    int code;
    Six start, target, aux;  // what the three points hold afterwards
};

// GoogleTest finds this overload by the argument's type and prints the label in failures instead
// of the raw bytes of the struct.
void PrintTo(const OffsetAnswer& a, std::ostream* out) { *out << a.label; }

std::vector<OffsetAnswer> offsetAnswers() {
    auto data = [](const char* text) { return Reply::value(parseJson(text)); };
    // Points change only when the answer has a data object and no error member; any error member,
    // even 0, gives -50003. Start and target are then both rewritten, with zeros if absent, while
    // aux is rewritten only if its member is there. A translation that can't be read zeroes the
    // whole point, but an unreadable rotation zeroes only the rotation. Other answers without a
    // code give 257.
    return {
        {"ZeroLeavesThePoints", Reply::withCode(0), 0, kStart, kTarget, kAux},
        {"CodeLeavesThePoints", Reply::withCode(-7), -7, kStart, kTarget, kAux},
        {"ErrorIsAdjacentPoints", Reply::error(7), -50003, kStart, kTarget, kAux},
        {"ErrorBesideData", data(R"({"error":0,"data":{"start":{"trans":[9,9,9],"rot":[0,0,0]}}})"), -50003, kStart,
         kTarget, kAux},
        {"StartOnlyZeroesTheTarget",
         data(R"({"data":{"start":{"trans":[1,2,3],"rot":[0,0,0]}}})"),
         0,
         {1, 2, 3, 0, 0, 0},
         kZero,
         kAux},
        {"AuxFromItsOwnMember",
         data(R"({"data":{"start":{"trans":[4,5,6],"rot":[0.1,0.2,0.3]},"target":{"trans":[7,8,9],"rot":[0,0,1]},
                  "aux":{"trans":[-1,-2,-3],"rot":[0,1,0]}}})"),
         0,
         {4, 5, 6, 0.1, 0.2, 0.3},
         {7, 8, 9, 0, 0, 1},
         {-1, -2, -3, 0, 1, 0}},
        {"NoAuxLeavesTheAux",
         data(R"({"data":{"start":{"trans":[4,5,6],"rot":[0,0,0]},"target":{"trans":[7,8,9],"rot":[0,0,0]}}})"),
         0,
         {4, 5, 6, 0, 0, 0},
         {7, 8, 9, 0, 0, 0},
         kAux},
        {"MissingRotKeepsTheTranslation",
         data(R"({"data":{"start":{"trans":[1,2,3]},"target":{"rot":[1,1,1]}}})"),
         0,
         {1, 2, 3, 0, 0, 0},
         kZero,
         kAux},
        {"ShortOrTextualArraysReadAsZero",
         data(R"({"data":{"start":{"trans":[1,2],"rot":[1,1,1]},"target":{"trans":["a",2,3],"rot":[1,1,1]},
                  "aux":7}})"),
         0, kZero, kZero, kZero},
        // A boolean among the coordinates is no number, as a text is not:
        // that list reads as unreadable, the others as usual.
        {"BooleanArraysReadAsTextualOnes",
         data(R"({"data":{"start":{"trans":[true,2,3],"rot":[1,1,1]},"target":{"trans":[false,false,false],
                  "rot":[1,1,1]},"aux":{"trans":[1,2,3],"rot":[true,0,0]}}})"),
         0,
         kZero,
         kZero,
         {1, 2, 3, 0, 0, 0}},
        {"DataThatIsNoObject", data(R"({"data":"x"})"), 257, kStart, kTarget, kAux},
        {"ObjectWithoutData", data(R"({"result":1})"), 257, kStart, kTarget, kAux},
        {"Text", Reply::value("busy"), 257, kStart, kTarget, kAux},
        {"Boolean", Reply::value(true), 257, kStart, kTarget, kAux},
        {"AnswerWithoutKey", Reply::missingKey(), 257, kStart, kTarget, kAux},
    };
}

class OffsetAnswerTest : public BaseWeldingTest, public ::testing::WithParamInterface<OffsetAnswer> {};

TEST_P(OffsetAnswerTest, FillsThePointsSoOnBothForms) {
    // Both forms call the same controller operation, so each answer must have the same effect
    // through either of them.
    for (const bool calculatedZ : {false, true}) {
        SCOPED_TRACE(calculatedZ ? "calculated z" : "plain");
        sim_->script("utils.calc.offset", GetParam().reply);
        // The frames are built anew in each round; otherwise the second form would start from the
        // points that the first one had already changed.
        Frame start = withMatrix(kStart), target = withMatrix(kTarget), aux = withMatrix(kAux);
        if (calculatedZ) {
            welding().calcWeldOffsetCalculatedZ(start, Frame{}, target, Frame{}, aux, Frame{}, ec_);
        } else {
            welding().calcWeldOffset(start, Frame{}, target, Frame{}, aux, Frame{}, ec_);
        }
        EXPECT_EQ(ec_.value(), GetParam().code) << ec_.message();
        EXPECT_EQ(six(start), GetParam().start);
        EXPECT_EQ(six(target), GetParam().target);
        EXPECT_EQ(six(aux), GetParam().aux);
        // A point the controller answered carries no matrix form.
        EXPECT_EQ(start.pos[0], six(start) == kStart ? 7.0 : 0.0);
        // A target zeroed because the answer omitted it counts as rewritten too, so its matrix
        // form must be 0 as well.
        EXPECT_EQ(target.pos[15], six(target) == kTarget ? 7.0 : 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OffsetAnswerTest, ::testing::ValuesIn(offsetAnswers()),
                         [](const auto& info) { return std::string(info.param.label); });

// Nothing is scripted here, so the simulated controller computes the result. Each point is moved
// by a different component, which would reveal swapped offsets: 1 + 0.5 gives 1.5 in x for start,
// 5 + 0.5 gives 5.5 in y for target, and 9 + 0.5 gives 9.5 in z for aux.
TEST_F(BaseWeldingTest, ControllerMovesEachPointByItsOffset) {
    Frame start(Six{1, 2, 3, 0, 0, 0}), target(Six{4, 5, 6, 0, 0, 0}), aux(Six{7, 8, 9, 0, 0, 0});
    welding().calcWeldOffset(start, Frame{0.5, 0, 0, 0, 0, 0.1}, target, Frame{0, 0.5, 0, 0, 0, 0}, aux,
                             Frame{0, 0, 0.5, 0, 0, 0}, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_EQ(six(start), (Six{1.5, 2, 3, 0, 0, 0.1}));
    EXPECT_EQ(six(target), (Six{4, 5.5, 6, 0, 0, 0}));
    EXPECT_EQ(six(aux), (Six{7, 8, 9.5, 0, 0, 0}));

    Frame start2(Six{1, 2, 3, 0, 0, 0}), target2(Six{4, 5, 6, 0, 0, 0});
    // This overload has no aux point. Start moves in z from 3 to 4, and the target with its zero
    // offset comes back unchanged.
    welding().calcWeldOffsetCalculatedZ(start2, Frame{0, 0, 1, 0, 0, 0}, target2, Frame{}, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_EQ(six(start2), (Six{1, 2, 4, 0, 0, 0}));
    EXPECT_EQ(six(target2), (Six{4, 5, 6, 0, 0, 0}));
}

TEST_F(BaseWeldingTest, OffsetFailuresBeforeAnAnswerLeaveThePoints) {
    Frame start(kStart), target(kTarget);
    // A coordinate that is not a number is refused locally with 259; the request count of 0 proves
    // that nothing was sent.
    welding().calcWeldOffset(start, Frame{kNaN, 0, 0, 0, 0, 0}, target, Frame{}, ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_EQ(operationRequests(), 0u);

    // The request timeout is cut to 150 ms because the next reply never comes and the call has to
    // wait it out before it fails with 263.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(150); });
    sim_->script("utils.calc.offset", Reply::never());
    welding().calcWeldOffset(start, Frame{}, target, Frame{}, ec_);
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_EQ(six(start), kStart);
    EXPECT_EQ(six(target), kTarget);
}

// --- offsets by teaching ------------------------------------------------------------------

struct TeachingAnswer {
    const char* label;
    Reply reply;
    int code;
    // Expected contents of both results after the call, whether filled by the answer or left at
    // kBefore.
    std::array<double, 3> start, target;
};

void PrintTo(const TeachingAnswer& a, std::ostream* out) { *out << a.label; }

// The value -1 sets a result that was kept apart from one that was reset to zero.
constexpr std::array<double, 3> kBefore{-1, -1, -1};

std::vector<TeachingAnswer> teachingAnswers() {
    auto data = [](const char* text) { return Reply::value(parseJson(text)); };
    // Unlike the point offsets, an error member here is passed on as the code itself, also when
    // data stands beside it. Missing or unusable data is still success. Each result is judged
    // alone: a start of two values is kept as it was while the target beside it becomes 4, 5, 6,
    // and a longer list such as [1,2,3,4] gives its first three.
    return {
        {"Code", Reply::withCode(-3), -3, kBefore, kBefore},
        {"ErrorIsReported", Reply::error(5), 5, kBefore, kBefore},
        {"ErrorBesideDataIsReported", data(R"({"error":-8,"data":{"start":[1,2,3]}})"), -8, kBefore, kBefore},
        {"BothResults", data(R"({"data":{"start":[1,2,3,4],"target":[4,5,6]}})"), 0, {1, 2, 3}, {4, 5, 6}},
        {"ShortResultKept", data(R"({"data":{"start":[1,2],"target":[4,5,6]}})"), 0, kBefore, {4, 5, 6}},
        {"TextualResultKept", data(R"({"data":{"start":[1,"2",3]}})"), 0, kBefore, kBefore},
        {"BooleanResultKept", data(R"({"data":{"start":[1,true,3],"target":[false,5,6]}})"), 0, kBefore, kBefore},
        {"NoData", data(R"({"other":1})"), 0, kBefore, kBefore},
        {"Null", Reply::value(Json::Value()), 0, kBefore, kBefore},
        {"DataNoObject", data(R"({"data":[1,2,3]})"), 0, kBefore, kBefore},
    };
}

class TeachingAnswerTest : public BaseWeldingTest, public ::testing::WithParamInterface<TeachingAnswer> {};

TEST_P(TeachingAnswerTest, FillsTheResults) {
    sim_->script("utils.transform_offset", GetParam().reply);
    // Both results start from the marker, so an answer that fills only one of them leaves the
    // other visibly unchanged.
    auto start = kBefore, target = kBefore;
    welding().transformOffsetByTeaching(Frame{}, Frame{}, Frame{}, 1, Frame{}, 2, start, target, ec_);
    EXPECT_EQ(ec_.value(), GetParam().code) << ec_.message();
    EXPECT_EQ(start, GetParam().start);
    EXPECT_EQ(target, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Answers, TeachingAnswerTest, ::testing::ValuesIn(teachingAnswers()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(BaseWeldingTest, TeachingResultsComeFromTheController) {
    auto start = kBefore, target = kBefore;
    // The two numbers differ in size and sign, so exchanging them would show: the simulated
    // controller answers 1.5, -2 for start and the reverse for target.
    welding().transformOffsetByTeaching(Frame{}, Frame{}, Frame{}, 1.5, Frame{}, -2, start, target, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_EQ(start, (std::array<double, 3>{1.5, -2, 0}));
    EXPECT_EQ(target, (std::array<double, 3>{-2, 1.5, 0}));
}

// --- multi-point offsets --------------------------------------------------------------------

const Frame kPathPoint{1, 2, 3, 0.1, 0.2, 0.3};
// The start of the log line for exactly two copies of kPathPoint. A test that searches for it must
// pass those same two points.
constexpr const char* kPointsText =
    "calcWeldOffset_Multi points [trans:[1, 2, 3], rpy:[0.1, 0.2, 0.3], trans:[1, 2, 3], rpy:[0.1, 0.2, 0.3]]";

struct MultiAnswer {
    const char* label;
    Reply reply;
    int code;
    int index;                       // the index output afterwards (42 before)
    std::vector<std::size_t> sizes;  // the sizes of the returned lists
    // Holds the index as logged and the code with its comma. The message text is added in the
    // test, since it is taken from the error code at run time.
    const char* logged;              // the log line from "idx" to the code's message
    const char* text;                // the controller's message text, right after the code's
    char level;                      // 'I' or 'E'
};

void PrintTo(const MultiAnswer& a, std::ostream* out) { *out << a.label; }

std::vector<MultiAnswer> multiAnswers() {
    auto data = [](const char* text) { return Reply::value(parseJson(text)); };
    constexpr const char* F = R"({"trans":[1,2,3],"rot":[0,0,0]})";
    // Doubled braces are literal braces to fmt, and {0} is replaced by the frame. The outer list
    // holds two frames, then a 3, then one frame; reading stops at the 3, so only the first list,
    // of size 2, is returned.
    static const std::string mixed = fmt::format(R"({{"data":{{"offset_points":[[{0},{0}],3,[{0}]]}}}})", F);
    static const std::string two = fmt::format(R"({{"data":{{"offset_points":[[{0}],[{0},{0},{0}]]}}}})", F);
    // The index begins at 42 and shows which path was taken. A negative code sets it to -1 unless
    // the data brings its own index, such as 2. Answers that merely lack a usable list give 257
    // and leave 42. A positive code of 5 is not passed on as an error; it ends in 257 because no
    // list came with it.
    return {
        {"PositiveCountsAsDoneButHasNoList", Reply::withCode(5), 257, 42, {}, "idx 42 (257,", "", 'E'},
        {"ZeroHasNoList", Reply::withCode(0), 257, 42, {}, "idx 42 (257,", "", 'E'},
        {"NegativeCode", Reply::withCode(-4), -4, -1, {}, "idx -1 (-4,", "", 'E'},
        {"ErrorWithIndexAndMessage",
         data(R"({"error":-4,"data":{"msg":"x","index":2}})"),
         -4,
         2,
         {},
         "idx 2 (-4,",
         "x",
         'E'},
        {"ErrorWithTextData", data(R"({"error":-6,"data":"bad seam"})"), -6, -1, {}, "idx -1 (-6,", "bad seam", 'E'},
        {"ErrorThatIsNoNumber", data(R"({"error":"no","data":{"index":1}})"), 257, 1, {}, "idx 1 (257,", "", 'E'},
        {"ListEndsAtTheFirstNonList", data(mixed.c_str()), 0, 42, {2}, "idx 42 (0,", "", 'I'},
        {"TwoLists", data(two.c_str()), 0, 42, {1, 3}, "idx 42 (0,", "", 'I'},
        {"ListThatIsNoArray", data(R"({"data":{"offset_points":"x"}})"), 257, 42, {}, "idx 42 (257,", "", 'E'},
        {"Text", Reply::value("busy"), 257, 42, {}, "idx 42 (257,", "", 'E'},
    };
}

class MultiAnswerTest : public BaseWeldingTest, public ::testing::WithParamInterface<MultiAnswer> {};

TEST_P(MultiAnswerTest, ReturnsTheListsAndLogsToTheRobotOnly) {
    sim_->script("utils.calc.offset.multi", GetParam().reply);
    // 42 appears in none of the scripted answers, so finding it afterwards means that the output
    // was not written.
    int index = 42;
    const auto paths = welding().calcWeldOffset_Multi({kPathPoint, kPathPoint}, {}, {}, index, ec_);
    EXPECT_EQ(ec_.value(), GetParam().code) << ec_.message();
    EXPECT_EQ(index, GetParam().index);
    // Comparing the sizes checks the number of lists and the length of each at once, for example
    // {1, 3} for two lists.
    std::vector<std::size_t> sizes;
    for (const auto& path : paths) sizes.push_back(path.size());
    EXPECT_EQ(sizes, GetParam().sizes);
    for (const auto& path : paths) {
        for (const auto& frame : path) EXPECT_EQ(six(frame), (Six{1, 2, 3, 0, 0, 0}));
    }

    const std::string text = log();
    // Rebuilds the expected line from its parts. For the text answer "bad seam" it ends with idx
    // -1 (-6, followed by the code's message, then bad seam and the closing bracket.
    const std::string line = fmt::format("{}, {}{}{})", kPointsText, GetParam().logged, ec_.message(), GetParam().text);
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\nin\n" << text;
    // If the match is on the first line, rfind returns npos, and adding 1 wraps it to 0, which is
    // the start of the log.
    const auto lineStart = text.rfind('\n', at) + 1;
    // The character at the line start is the opening bracket, so the level letter is the one after
    // it.
    EXPECT_EQ(text[lineStart + 1], GetParam().level);
    // Only the part before the match is searched, because a connection id would stand in the
    // line's prefix.
    EXPECT_EQ(text.substr(lineStart, at - lineStart).find("uid: "), std::string::npos) << "no connection id";
}

INSTANTIATE_TEST_SUITE_P(Answers, MultiAnswerTest, ::testing::ValuesIn(multiAnswers()),
                         [](const auto& info) { return std::string(info.param.label); });

// Each refusal writes its one error line, naming the list that is wrong.
TEST_F(BaseWeldingTest, MultiOffsetPreconditionsSendNothingAndLogTheirRefusal) {
    int index = 42;
    struct Case {
        std::vector<Frame> path, taught;
        int code;
        const char* field;
    };
    // Fewer than two path points are refused first. With three path points, both one and three
    // taught points are refused, so the two lists need not be equally long. Elsewhere in these
    // tests two path points pass with no taught point or with one.
    for (const auto& c : std::vector<Case>{
             {{kPathPoint}, {}, 259, "pathPoints"},
             {{}, {}, 259, "pathPoints"},
             {{kPathPoint, kPathPoint, kPathPoint}, {kPathPoint}, 259, "teachPoints"},
             {{kPathPoint, kPathPoint, kPathPoint}, {kPathPoint, kPathPoint, kPathPoint}, 259, "teachPoints"}}) {
        // Remembering the log before the call lets the checks below look only at what this one
        // refusal added.
        const std::string earlier = log();
        EXPECT_TRUE(welding().calcWeldOffset_Multi(c.path, c.taught, {}, index, ec_).empty());
        EXPECT_EQ(ec_.value(), c.code);
        const std::string added = log().substr(earlier.size());
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test for an error line.
        EXPECT_EQ(added.rfind("[E|", 0), 0u) << added;
        EXPECT_NE(added.find(std::string("| calcWeldOffset_Multi refused, ") + c.field + ": "), std::string::npos)
            << added;
    }
    // A refusal leaves the index output alone, unlike a request that was sent and failed, which
    // sets it to -1.
    EXPECT_EQ(index, 42);
    EXPECT_EQ(operationRequests(), 0u);
}

TEST_F(BaseWeldingTest, MultiOffsetFailuresBeforeAnAnswer) {
    int index = 42;
    // The check for numbers that are not finite covers the offset rows too: a NaN in the first
    // place gives 259 before any request is sent.
    EXPECT_TRUE(
        welding().calcWeldOffset_Multi({kPathPoint, kPathPoint}, {}, {{kNaN, 0, 0, 0, 0, 0, 0}}, index, ec_).empty());
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_EQ(operationRequests(), 0u);

    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(150); });
    sim_->script("utils.calc.offset.multi", Reply::never());
    // The index is set again so that the -1 below can only come from the call that timed out.
    index = 42;
    EXPECT_TRUE(welding().calcWeldOffset_Multi({kPathPoint, kPathPoint}, {}, {}, index, ec_).empty());
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_EQ(index, -1);
}

TEST_F(BaseWeldingTest, MultiOffsetPathsComeFromTheController) {
    int index = 42;
    const auto paths =
        welding().calcWeldOffset_Multi({Frame{0, 0, 0, 0, 0, 0}, Frame{1, 0, 0, 0, 0, 0}}, {Frame{0.5, 0, 0, 0, 0, 0}},
                                       {{0, 1, 0, 0.01, 0, 0, 0}, {0, 1, 0.02, 0, 0, 0, 0}}, index, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(six(paths[0][1]), (Six{1, 0, 0.01, 0, 0, 0}));
    EXPECT_EQ(six(paths[1][0]), (Six{0, 0.02, 0, 0, 0, 0}));
    // A successful calculation doesn't write the index, so a caller must look at the error code
    // before reading anything into it.
    EXPECT_EQ(index, 42);
}

}  // namespace
}  // namespace qorvex::testing
