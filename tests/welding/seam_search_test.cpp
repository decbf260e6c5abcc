// The laser seam search and the seam intersection: the requests they send,
// the search's result coming in time, late, never or refused, and the
// intersection's answers.

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "network/xservice_fixture.h"
#include "sim/arm/robot_state.h"
#include "sim/subsystems/laser_search_sim.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;
using tandu::sim::LaserSearchState;
using tandu::sim::LaserSearchValues;
using tandu::sim::Reply;
using AW = ArcWelding;

// Names the request and also the later result: the message built by hand in the late-result test
// puts its value under this same key.
constexpr const char* kSearchKey = "arc_weld_sdk.laser_search";
constexpr const char* kIntersectionKey = "arc_weld_sdk.calc_intersection";

CartesianPosition pose(double x, double y, double z, double rx = 0, double ry = 0, double rz = 0) {
    return CartesianPosition({x, y, z}, {rx, ry, rz});
}

// An end point with everything a pose holds besides its frame, none of which
// the search sends.
CartesianPosition fullEndPoint() {
    CartesianPosition p = pose(0.5, -0.1, 0.25, 3.1, 0.0, -1.5);
    p.elbow = 0.7;
    p.hasElbow = true;
    p.confData = {1, 0, -1, 0, 0, 0, 0, 0};
    p.external = {0.2};
    return p;
}

// Compares exactly, since a failed call must return an untouched pose and not one close to zero.
// hasElbow is not part of the comparison.
bool isZeroPose(const CartesianPosition& p) {
    const CartesianPosition zero;
    return p.trans == zero.trans && p.rpy == zero.rpy && p.elbow == 0 && p.confData.empty() && p.external.empty();
}

class SeamSearchTest : public ArcWeldingTest {
protected:
    // A search moves the arm: the controller starts it powered only.
    void SetUp() override {
        ArcWeldingTest::SetUp();
        state(*sim_).change([](tandu::sim::RobotStateValues& v) { v.power = "on"; });
    }
    // The simulator's side of the search: the result it will send, and its counts of searches
    // taken and results sent.
    LaserSearchState& search() { return sim_->extension<LaserSearchState>(); }
    template <class Change>
    void controllerSearch(Change change) {
        // Call this before the search whose result it is to shape.
        search().change(change);
    }
    // Takes the running total of the test, not the number for one search. A false return means the
    // deadline passed first.
    bool waitForResultsSent(std::size_t count) {
        return sim_->waitFor([&] { return search().values().resultsSent >= count; }, kStallDeadline);
    }
    XService& channel() { return *implOf(*robot_).connection_.service(); }
    // Replies already read, and the messages the controller sent before the
    // reply of this request too: the channel reads in order.
    void roundTrip() {
        // A local code keeps ec_ free for the search under test. The ASSERT below leaves only this
        // helper, so the calling test goes on after a failure.
        std::error_code ec;
        welding().getWeldMode(ec);
        ASSERT_FALSE(ec) << ec.value();
    }
    // The way a program starts the motion itself: its moves, then the start.
    void startMotionOfTheRobot() {
        std::error_code ec;
        std::string id;
        // A move has to be queued before moveStart. The id written by moveAppend is not needed.
        robot_->moveAppend(std::vector<MoveLCommand>{MoveLCommand(pose(0.4, 0, 0.3), 100, 0)}, id, ec);
        ASSERT_FALSE(ec) << ec.value();
        robot_->moveStart(ec);
        ASSERT_FALSE(ec) << ec.value();
    }
    // Replies the channel still holds with no one to read them. Where a message may be under way,
    // call roundTrip first, since zero could otherwise just mean that it has not been read yet.
    std::size_t keptReplies() { return internal::testing::XServiceProbe::waiting(channel()); }

    // With isMove the call also sends the start of the motion once the search is acknowledged;
    // without it that is left to the caller. A timeout of zero returns without waiting for the
    // result. The code lands in ec_, so check it before the next run.
    std::tuple<bool, CartesianPosition> run(const AW::LaserSearchCommand& cmd, bool isMove,
                                            std::chrono::nanoseconds timeout) {
        return welding().executeLaserSearch(cmd, isMove, timeout, ec_);
    }
    // A speed or zone of -1 stands for not given, and only this negative value is accepted.
    AW::LaserSearchCommand command(int speed = -1, int zone = -1) {
        return AW::LaserSearchCommand("handeye_1", "search_1", fullEndPoint(), speed, zone);
    }
};

// --- the requests ---------------------------------------------------------------------------

struct SearchRequest {
    const char* label;
    // Speed and zone reach the wire divided by 1000: 100 becomes 0.1 and a zone of 5 becomes
    // 0.005. -1 leaves the member out, and with both at -1 there is no "traj" at all. Zero is a
    // real value and is sent.
    int speed;
    int zone;
    const char* body;  // golden JSON
};

void PrintTo(const SearchRequest& r, std::ostream* out) { *out << r.label; }

class SearchRequestTest : public SeamSearchTest, public ::testing::WithParamInterface<SearchRequest> {};

TEST_P(SearchRequestTest, SendsOnlyTheNamesTheTrajectoryGivenAndTheEndFrame) {
    const SearchRequest& r = GetParam();
    // Without motion and without waiting, the call is over as soon as the search is acknowledged,
    // which is all that is needed to look at the request.
    run(command(r.speed, r.zone), false, 0ns);
    ASSERT_FALSE(ec_) << ec_.value();
    const auto sent = last(kSearchKey);
    EXPECT_EQ(sent.verb, "c");
    EXPECT_TRUE(sent.id.isIntegral()) << "the result comes back under a numeric id";
    // Compares parsed values, so spacing and member order in the golden text do not matter, but an
    // extra member fails the test. An integer and a real are unequal in this comparison, hence the
    // 0.0 in the bodies.
    EXPECT_EQ(sent.payload, parseJson(r.body));
    EXPECT_TRUE(sim_->requests("move.continue").empty()) << "the motion is left to be started";
}

INSTANTIATE_TEST_SUITE_P(
    Trajectories, SearchRequestTest,
    ::testing::Values(SearchRequest{"none", -1, -1,
                                    R"({"laser_search_data": "search_1", "laser_handeye_data": "handeye_1",
                          "point": {"trans": [0.5, -0.1, 0.25], "rot": [3.1, 0.0, -1.5]}})"},
                      SearchRequest{"speed", 100, -1,
                                    R"({"laser_search_data": "search_1", "laser_handeye_data": "handeye_1",
                          "traj": {"speed": 0.1},
                          "point": {"trans": [0.5, -0.1, 0.25], "rot": [3.1, 0.0, -1.5]}})"},
                      SearchRequest{"zone", -1, 5,
                                    R"({"laser_search_data": "search_1", "laser_handeye_data": "handeye_1",
                          "traj": {"zone": 0.005},
                          "point": {"trans": [0.5, -0.1, 0.25], "rot": [3.1, 0.0, -1.5]}})"},
                      SearchRequest{"both_zero", 0, 0,
                                    R"({"laser_search_data": "search_1", "laser_handeye_data": "handeye_1",
                          "traj": {"speed": 0.0, "zone": 0.0},
                          "point": {"trans": [0.5, -0.1, 0.25], "rot": [3.1, 0.0, -1.5]}})"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SeamSearchTest, IntersectionSendsEveryPointWithoutOffsetInOrder) {
    // Only this point has a configuration and an external axis. Its two configuration values are
    // padded with zeros to eight in the request, and the other points leave both members out while
    // still sending "elb".
    CartesianPosition first = pose(0, 0, 0.1);
    first.confData = {1, 2};
    first.external = {0.5};
    // Four points are enough for two lines. The fifth is there to show that surplus points are
    // sent as well.
    std::vector<CartesianPosition> points{first, pose(1, 0, 0.1), pose(0.3, -1, 0.1), pose(0.3, 1, 0.1), pose(9, 9, 9)};
    welding().calcIntersection(points, ec_);
    ASSERT_FALSE(ec_) << ec_.value();
    const auto sent = last(kIntersectionKey);
    EXPECT_EQ(sent.verb, "c");
    EXPECT_EQ(sent.payload, parseJson(R"({"points": [
        {"trans": [0.0, 0.0, 0.1], "rot": [0.0, 0.0, 0.0], "elb": 0.0, "conf": [1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0],
         "external": [0.5]},
        {"trans": [1.0, 0.0, 0.1], "rot": [0.0, 0.0, 0.0], "elb": 0.0},
        {"trans": [0.3, -1.0, 0.1], "rot": [0.0, 0.0, 0.0], "elb": 0.0},
        {"trans": [0.3, 1.0, 0.1], "rot": [0.0, 0.0, 0.0], "elb": 0.0},
        {"trans": [9.0, 9.0, 9.0], "rot": [0.0, 0.0, 0.0], "elb": 0.0}]})"));
}

// --- refused before sending ---------------------------------------------------------------

TEST_F(SeamSearchTest, CommandsThatMustNotReachTheArmAreRefusedWith259AndNothingIsSent) {
    struct Case {
        const char* label;
        // Changes one field of an otherwise valid command, so that the refusal can be put down to
        // that field.
        std::function<void(AW::LaserSearchCommand&)> spoil;
    };
    // Elbow and external axes are checked even though the search does not send them. The negative
    // rows use -2 and -5 because -1 would mean not given and be accepted.
    const Case cases[] = {
        {"NaN translation", [](auto& c) { c.endPoint.trans[1] = kNaN; }},
        {"infinite rotation", [](auto& c) { c.endPoint.rpy[2] = -kInf; }},
        {"infinite elbow, not sent", [](auto& c) { c.endPoint.elbow = kInf; }},
        {"NaN external, not sent", [](auto& c) { c.endPoint.external = {kNaN}; }},
        {"negative speed", [](auto& c) { c.speed = -2; }},
        {"negative zone", [](auto& c) { c.zone = -5; }},
    };
    for (const Case& c : cases) {
        // A fresh command for each case, or the fault of the case before would still be in it.
        AW::LaserSearchCommand cmd = command(100, 10);
        c.spoil(cmd);
        // Asks for motion and a wait, the fullest form of the call, so the checks after the loop
        // cover the search request and the start alike.
        const auto [found, where] = run(cmd, true, 1s);
        EXPECT_EQ(ec_.value(), 259) << c.label;
        EXPECT_FALSE(found) << c.label;
        EXPECT_TRUE(isZeroPose(where)) << c.label;
    }
    EXPECT_TRUE(sim_->requests(kSearchKey).empty());
    EXPECT_TRUE(sim_->requests("move.continue").empty());

    // One point short: each of the two lines needs two.
    const std::vector<CartesianPosition> three{pose(0, 0, 0), pose(1, 0, 0), pose(0, 1, 0)};
    EXPECT_TRUE(isZeroPose(welding().calcIntersection(three, ec_)));
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_NE(log().find("calcIntersection points less than 4 (259,"), std::string::npos);
    std::vector<CartesianPosition> nonFinite{pose(0, 0, 0), pose(1, 0, 0), pose(0, 1, 0), pose(0, 2, 0)};
    // The bad value sits in the last point and in its external axis, so a check that stops at the
    // first points or at the position would miss it.
    nonFinite[3].external = {kInf};
    welding().calcIntersection(nonFinite, ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_TRUE(sim_->requests(kIntersectionKey).empty());
}

TEST_F(SeamSearchTest, NegativeWaitIsRefusedWith259BeforeAnythingIsSent) {
    for (const bool isMove : {true, false}) {
        // The smallest duration is tried beside -1 because negating it would overflow, so it must
        // be caught by its sign.
        for (const std::chrono::nanoseconds timeout : {std::chrono::nanoseconds(-1), std::chrono::nanoseconds::min()}) {
            const auto [found, where] = run(command(), isMove, timeout);
            EXPECT_EQ(ec_.value(), 259) << "isMove " << isMove << ", " << timeout.count() << " ns";
            EXPECT_FALSE(found);
            EXPECT_TRUE(isZeroPose(where));
        }
    }
    // Anything sent earlier has reached the controller once this reply is back, so the empty lists
    // below cannot be a matter of timing.
    roundTrip();
    EXPECT_TRUE(sim_->requests(kSearchKey).empty());
    EXPECT_TRUE(sim_->requests("move.continue").empty());
    // The refusal's error line stands in place of the end line.
    EXPECT_NE(log().find("| executeLaserSearch refused, timeout: negative (259,"), std::string::npos) << log();
    // The end line of a search contains this text, spelt as the log has it, so its absence shows
    // that no end line was written.
    EXPECT_EQ(log().find("isModve:"), std::string::npos) << log();
}

// --- the search's result ----------------------------------------------------------------------

TEST_F(SeamSearchTest, StartedSearchReturnsTheFoundSeamInTimeAndLogsOnce) {
    const auto [found, where] = run(command(50, -1), true, kStallDeadline);
    ASSERT_FALSE(ec_) << ec_.value();
    EXPECT_TRUE(found);
    // These are the simulator's preset values, passed on without arithmetic, so they can be
    // compared exactly.
    EXPECT_EQ(where.trans, (std::array<double, 3>{0.4, 0.1, 0.3}));
    EXPECT_EQ(where.rpy, (std::array<double, 3>{3.14159, 0.0, 1.5708}));
    ASSERT_EQ(sim_->requests("move.continue").size(), 1u);
    EXPECT_LT(last(kSearchKey).sequence, last("move.continue").sequence) << "the search is handed over first";
    EXPECT_EQ(keptReplies(), 0u);
    // The line shows the command as the caller gave it: speed 50, not the 0.05 that goes over the
    // wire, and -1 for the zone that is not sent. The timeout is printed in nanoseconds.
    EXPECT_NE(log().find("executeLaserSearch, cmd: laserHandEyeData: handeye_1, laserSearchData: search_1, "
                         "endPoint: trans:[0.5, -0.1, 0.25], rpy:[3.1, 0, -1.5], conf:[1, 0, -1, 0, 0, 0, 0, 0], "
                         "external:[0.2], speed: 50, zone: -1, isModve: true, timeout: " +
                         std::to_string(std::chrono::nanoseconds(kStallDeadline).count()) +
                         "ns, (0,success), ret: true,trans:[0.4, 0.1, 0.3], rpy:[3.14159, 0, 1.5708]"),
              std::string::npos)
        << log();
}

TEST_F(SeamSearchTest, SearchHandedOverWaitsForTheMotionStartedByAnotherThread) {
    auto searching = std::async(std::launch::async, [&] {
        // The thread has its own code, since ec_ belongs to the test's thread.
        std::error_code ec;
        // No motion is asked for, but the wait is on: the call blocks until someone else starts
        // the motion and the result comes.
        auto result = welding().executeLaserSearch(command(), false, kStallDeadline, ec);
        return std::make_pair(result, ec);
    });
    // The motion may only start once the controller has taken the search; started earlier, it
    // would reverse the order this test is about.
    ASSERT_TRUE(sim_->waitFor([&] { return search().values().searchesTaken == 1; }, kStallDeadline));
    startMotionOfTheRobot();
    const auto [result, searchEc] = searching.get();
    EXPECT_FALSE(searchEc) << searchEc.value();
    EXPECT_TRUE(std::get<0>(result));
}

TEST_F(SeamSearchTest, AWaitAsLongAsItTakesEndsWithTheResult) {
    // Late enough that the wait must really wait for it.
    controllerSearch([](LaserSearchValues& v) { v.resultDelay = 100ms; });
    // Adding this duration to the current time would overflow, and a wrapped deadline would lie in
    // the past. The call would then give up with 263 before the 100 ms are over.
    run(command(), true, std::chrono::nanoseconds::max());
    EXPECT_FALSE(ec_) << ec_.value();
}

TEST_F(SeamSearchTest, ResultComingAfterTheWaitGaveUpIsDiscarded) {
    // The result comes once the wait has given up, whatever the machine's
    // pace: the controller sends none, and the test sends it then, as the
    // controller would.
    controllerSearch([](LaserSearchValues& v) { v.sendResult = false; });
    const auto [found, where] = run(command(), true, 50ms);
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_FALSE(found);
    EXPECT_TRUE(isZeroPose(where));

    Json::Value late;
    // Built like the controller's own message, with the value under the command key and the id of
    // the search request, so that the channel can match it to the search that gave up.
    late["c"][kSearchKey] = search().values().result;
    late["id"] = last(kSearchKey).id;
    sim_->push(late);
    roundTrip();
    EXPECT_EQ(keptReplies(), 0u) << "a late result must not be kept for nobody";

    // The next search reads its own result only.
    controllerSearch([](LaserSearchValues& v) {
        v.sendResult = true;
        v.result["data"]["point"]["trans"][0] = 0.9;
    });
    // The late result had 0.4 as its first coordinate and this one has 0.9, so reading the old
    // result by mistake would show.
    const auto [again, there] = run(command(), true, kStallDeadline);
    EXPECT_FALSE(ec_) << ec_.value();
    EXPECT_TRUE(again);
    EXPECT_EQ(there.trans[0], 0.9);
}

TEST_F(SeamSearchTest, ResultOfASearchNotWaitedForIsDiscarded) {
    // Handed over only; the result comes once the motion is started later.
    run(command(), false, 0ns);
    ASSERT_FALSE(ec_) << ec_.value();
    startMotionOfTheRobot();
    // This shows only that the controller has sent the result. The round trip after it makes sure
    // the channel has read it, and only then does a count of zero mean that it was dropped.
    ASSERT_TRUE(waitForResultsSent(1));
    roundTrip();
    EXPECT_EQ(keptReplies(), 0u);
}

TEST_F(SeamSearchTest, ResultThatNeverComesEndsWith263) {
    controllerSearch([](LaserSearchValues& v) { v.sendResult = false; });
    // This wait runs its full length, so it is kept short. Where a result is expected, the long
    // deadline is used and costs nothing.
    const auto [found, where] = run(command(), true, 100ms);
    EXPECT_EQ(ec_.value(), 263);
    EXPECT_FALSE(found);
    EXPECT_TRUE(isZeroPose(where));
    EXPECT_EQ(keptReplies(), 0u);
}

TEST_F(SeamSearchTest, StartWithoutWaitReportsTheStartOnly) {
    // With no wait, false says only that no result was read, not that no seam was found. The clear
    // code stands for an accepted start.
    const auto [found, where] = run(command(), true, 0ns);
    EXPECT_FALSE(ec_) << ec_.value();
    EXPECT_FALSE(found);
    EXPECT_TRUE(isZeroPose(where));
    EXPECT_EQ(sim_->requests("move.continue").size(), 1u);

    // A start can be refused by an error member or by a bare integer. Both reach the caller
    // unchanged, the positive 7 as well as the -3.
    sim_->script("move.continue", Reply::error(-3));
    run(command(), true, 0ns);
    EXPECT_EQ(ec_.value(), -3);
    sim_->script("move.continue", Reply::withCode(7));
    run(command(), true, 0ns);
    EXPECT_EQ(ec_.value(), 7);
}

TEST_F(SeamSearchTest, RefusedStartEndsAnAwaitedSearchAtOnceWithItsCode) {
    struct Case {
        const char* label;
        Reply reply;
        int code;
    };
    const Case cases[] = {
        {"e-stop", Reply::error(-3), -3},
        {"integer code", Reply::withCode(7), 7},
        {"unreadable error", Reply::value(parseJson(R"({"error": "stopped"})")), -260},
    };
    for (const Case& c : cases) {
        // The search itself is acknowledged as usual and only the start is refused, so a result is
        // already expected at that point and has to be given up.
        sim_->script("move.continue", c.reply);
        const auto started = std::chrono::steady_clock::now();
        const auto [found, where] = run(command(), true, kStallDeadline);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kStallDeadline)
            << c.label << ": the wait for a result must not run";
        EXPECT_EQ(ec_.value(), c.code) << c.label;
        EXPECT_FALSE(found) << c.label;
        EXPECT_TRUE(isZeroPose(where)) << c.label;
        EXPECT_EQ(keptReplies(), 0u) << c.label;
    }
    // One start for each case: a refused start is not tried again.
    EXPECT_EQ(sim_->requests("move.continue").size(), std::size(cases));
}

// Two results under the one search id, back to back in one write: the first
// is the search's result whichever the order and whatever the timing.
TEST_F(SeamSearchTest, FirstOfTwoResultsIsTheOneRead) {
    const char* foundSeam = R"({"data": {"found": true, "point": {"trans": [0.4, 0.1, 0.3], "rot": [0, 0, 0]}}})";
    struct Case {
        const char* label;
        const char* first;
        const char* second;
        int code;
        bool found;
    };
    const Case cases[] = {
        {"found, then an error", foundSeam, R"({"error": -67714})", 0, true},
        {"failed, then found", R"({"error": -67712})", foundSeam, -67712, false},
        {"not found, then found", R"({"data": {"found": false, "point": {"trans": [1, 2, 3], "rot": [0, 0, 0]}}})",
         foundSeam, 0, false},
    };
    // Results sent over all cases and rounds, because the simulator's count is not reset between
    // searches.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        // The further results go out together with the first, under the same id.
        controllerSearch([&](LaserSearchValues& v) {
            v.result = parseJson(c.first);
            v.furtherResults = {parseJson(c.second)};
        });
        // How the second message meets the end of the wait depends on timing, so each case is run
        // several times.
        for (int round = 0; round < 5; ++round) {
            const auto [found, where] = run(command(), true, kStallDeadline);
            EXPECT_EQ(ec_.value(), c.code) << c.label << ", round " << round;
            EXPECT_EQ(found, c.found) << c.label << ", round " << round;
            sent += 2;
            // Both messages must be out, and read by the round trip, before the check for
            // leftovers can mean anything.
            ASSERT_TRUE(waitForResultsSent(sent));
            roundTrip();
            EXPECT_EQ(keptReplies(), 0u) << c.label << ": the second result must not stay behind";
        }
    }
}

// How each answer of the controller ends a started, awaited search.
struct Answer {
    const char* label;
    // Left empty where the search is to be acknowledged in the normal way.
    std::function<void(tandu::sim::SimController&)> script;  // the acknowledgement's
    const char* result;                                      // the second message's value; null: the default
    int code;
    bool found;
    // False where the acknowledgement already ends the search, since the start is sent only after
    // a good one.
    bool motionStarted;
};

void PrintTo(const Answer& a, std::ostream* out) { *out << a.label; }

class SearchAnswerTest : public SeamSearchTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(SearchAnswerTest, EndsTheSearchWithItsCode) {
    const Answer& a = GetParam();
    // A row with nullptr gives an empty function, and calling that would throw.
    if (a.script) a.script(*sim_);
    if (a.result) controllerSearch([&](LaserSearchValues& v) { v.result = parseJson(a.result); });
    const auto [found, where] = run(command(), true, kStallDeadline);
    EXPECT_EQ(ec_.value(), a.code);
    EXPECT_EQ(found, a.found);
    // With code 0 and nothing found the pose may still be filled, as in the not_found row with 1,
    // 2, 3. It has to be zero only when there is an error.
    if (!a.found && a.code != 0) {
        EXPECT_TRUE(isZeroPose(where));
    }
    EXPECT_EQ(sim_->requests("move.continue").size(), a.motionStarted ? 1u : 0u);
    EXPECT_EQ(keptReplies(), 0u);
}

// Scripts only the direct reply to the search request. The result is a second message, set through
// the simulator's search values.
void acknowledge(tandu::sim::SimController& sim, Reply reply) { sim.script(kSearchKey, std::move(reply)); }

// A bare integer ends the search wherever it comes: a 0 as acknowledgement means no start is sent,
// and a 0 as result comes after the start. In both cases the code is 0 and nothing is found. A
// result without "data" gives 257, and a member of the wrong type gives -260.
INSTANTIATE_TEST_SUITE_P(
    Answers, SearchAnswerTest,
    ::testing::Values(
        Answer{"refused", [](auto& sim) { acknowledge(sim, Reply::error(-67710)); }, nullptr, -67710, false, false},
        Answer{"acknowledged_0", [](auto& sim) { acknowledge(sim, Reply::withCode(0)); }, nullptr, 0, false, false},
        Answer{"acknowledged_minus_3", [](auto& sim) { acknowledge(sim, Reply::withCode(-3)); }, nullptr, -3, false,
               false},
        Answer{"acknowledged_unreadable_error",
               [](auto& sim) { acknowledge(sim, Reply::value(parseJson(R"({"error": "x"})"))); }, nullptr, -260, false,
               false},
        Answer{"search_failed", nullptr, R"({"error": -67714})", -67714, false, true},
        Answer{"result_code_0", nullptr, "0", 0, false, true},
        Answer{"not_found", nullptr, R"({"data": {"found": false, "point": {"trans": [1, 2, 3], "rot": [0, 0, 0]}}})",
               0, false, true},
        Answer{"without_data", nullptr, R"({"found": true})", 257, false, true},
        Answer{"text", nullptr, R"("done")", -260, false, true},
        Answer{"found_as_text", nullptr, R"({"data": {"found": "yes"}})", -260, false, true},
        Answer{"point_unreadable", nullptr,
               R"({"data": {"found": true, "point": {"trans": ["a", 0, 0], "rot": [0, 0, 0]}}})", -260, false, true},
        Answer{"point_not_an_object", nullptr, R"({"data": {"found": true, "point": [1, 2, 3]}})", -260, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SeamSearchTest, NotFoundStillReadsThePoint) {
    controllerSearch([](LaserSearchValues& v) {
        v.result = parseJson(R"({"data": {"found": false, "point": {"trans": [1, 2, 3], "rot": [0.1, 0.2, 0.3],
                                                                      "elb": 0.5, "conf": [1, -1]}}})");
    });
    const auto [found, where] = run(command(), true, kStallDeadline);
    EXPECT_FALSE(ec_) << ec_.value();
    EXPECT_FALSE(found);
    EXPECT_EQ(where.trans, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(where.rpy, (std::array<double, 3>{0.1, 0.2, 0.3}));
    EXPECT_EQ(where.elbow, 0.5);
    // The two values stay two: a configuration that is read is not padded to eight as one that is
    // sent is.
    EXPECT_EQ(where.confData, (std::vector<int>{1, -1}));
}

TEST_F(SeamSearchTest, LostConnectionEndsTheWaitAtOnce) {
    controllerSearch([](LaserSearchValues& v) { v.sendResult = false; });
    auto searching = std::async(std::launch::async, [&] {
        std::error_code ec;
        const auto started = std::chrono::steady_clock::now();
        welding().executeLaserSearch(command(), true, kStallDeadline, ec);
        return std::make_pair(ec, std::chrono::steady_clock::now() - started);
    });
    // By now the search has been acknowledged and its start has been sent, so the loss strikes a
    // search that is under way.
    ASSERT_TRUE(sim_->waitForRequest("move.continue", kStallDeadline));
    sim_->dropConnections();
    const auto [ec, took] = searching.get();
    // A wait that runs out gives 263 too, so the code alone does not show that the loss ended it.
    // The time taken below does.
    EXPECT_EQ(ec.value(), 263);
    EXPECT_LT(took, kStallDeadline) << "the wait ran its course";
}

// --- the intersection ---------------------------------------------------------------------

TEST_F(SeamSearchTest, IntersectionOfTwoLinesHasTheFirstPointsOrientation) {
    struct Case {
        const char* label;
        std::vector<CartesianPosition> points;
        std::array<double, 3> expected;
    };
    // In the first case the line through the first two points runs along x at y 0 and z 0.1, and
    // the other runs along y at x 0.3, so they meet at 0.3, 0, 0.1.
    const Case cases[] = {
        {"crossing",
         {pose(0, 0, 0.1, 3.0, 0.1, -1.0), pose(1, 0, 0.1), pose(0.3, -1, 0.1), pose(0.3, 1, 0.1)},
         {0.3, 0, 0.1}},
        // Skew lines 0.2 apart in z: halfway between their closest points.
        {"skew", {pose(0, 0, 0, 3.0, 0.1, -1.0), pose(1, 0, 0), pose(0.5, -1, 0.2), pose(0.5, 1, 0.2)}, {0.5, 0, 0.1}},
    };
    for (const Case& c : cases) {
        const CartesianPosition at = welding().calcIntersection(c.points, ec_);
        ASSERT_FALSE(ec_) << c.label << " " << ec_.value();
        // The position is calculated and gets a small tolerance. The orientation is taken over
        // from the first point and must match exactly.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at.trans[i], c.expected[i], 1e-12) << c.label << " axis " << i;
        EXPECT_EQ(at.rpy, (std::array<double, 3>{3.0, 0.1, -1.0})) << c.label;
    }
    EXPECT_NE(log().find("calcIntersection [trans:[0, 0, 0.1], rpy:[3, 0.1, -1], trans:[1, 0, 0.1]"),
              std::string::npos);
}

TEST_F(SeamSearchTest, IntersectionAnswersWithoutAResultAreFailures) {
    // Four finite points on two crossing lines, so the call is not refused beforehand and the
    // outcome depends on the scripted reply.
    const std::vector<CartesianPosition> points{pose(0, 0, 0), pose(1, 0, 0), pose(0, -1, 0), pose(0, 1, 0)};
    struct Case {
        const char* label;
        Reply reply;
        int code;
        const char* logged;  // the controller's message in the failure line; null: no line
    };
    // A bare integer is a code here only when it is negative: -5 is passed on, while 3 and 0 count
    // as an answer without a result and give 257. An error of 0 is no failure in itself, but then
    // "calc" must be there.
    const Case cases[] = {
        {"negative integer", Reply::withCode(-5), -5, "(-5,"},
        {"positive integer is no code", Reply::withCode(3), 257, nullptr},
        {"zero", Reply::withCode(0), 257, nullptr},
        {"error with text", Reply::error(12, "lines too short"), 12, "lines too short)"},
        {"error with message object", Reply::error(12, parseJson(R"({"msg": "no seam"})")), 12, "no seam)"},
        {"error 0 and no calc", Reply::error(0, parseJson(R"({"msg": "x"})")), 257, nullptr},
        {"data without calc", Reply::value(parseJson(R"({"data": {}})")), 257, nullptr},
        {"calc unreadable", Reply::value(parseJson(R"({"data": {"calc": "here"}})")), -260, "(-260,"},
        {"text", Reply::value("done"), 257, nullptr},
    };
    for (const Case& c : cases) {
        sim_->script(kIntersectionKey, c.reply);
        const CartesianPosition at = welding().calcIntersection(points, ec_);
        EXPECT_EQ(ec_.value(), c.code) << c.label;
        EXPECT_TRUE(isZeroPose(at)) << c.label;
        // The log also holds the lines of the earlier cases, so each text sought should be one
        // that no row before it writes.
        if (c.logged) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << c.label;
        }
    }
    // Otherwise the last scripted reply would answer the next call too; now the simulator works
    // out the intersection itself.
    sim_->clearScript(kIntersectionKey);
    // Both lines run along x, one at y 0 and the other at y 1, so they have no common point and no
    // single closest pair.
    const std::vector<CartesianPosition> parallel{pose(0, 0, 0), pose(1, 0, 0), pose(0, 1, 0), pose(2, 1, 0)};
    welding().calcIntersection(parallel, ec_);
    EXPECT_EQ(ec_.value(), -67714);
    EXPECT_NE(log().find("parallel lines)"), std::string::npos);
}

}  // namespace
}  // namespace qorvex::testing
