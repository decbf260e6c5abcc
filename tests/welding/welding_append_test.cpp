// Welding commands on the robot's motion queue: every kind under its key and
// id prefix, mixed with ordinary moves in one order and one id sequence, and
// the refusals that leave the queue and the id counter alone.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arcwelding/welding_payloads.h"
#include "network/xservice.h"
#include "welding_fixture.h"

namespace qorvex::testing {
namespace {

using AW = ArcWelding;

// Sends welding commands through the robot's moveAppend overloads and compares what the simulated
// controller received with what the caller got back. Each call returns an id text and an error
// code; the request itself arrives later, so a test first polls with waitForQueued, then takes a
// snapshot with queued() and matches it by position against its own table. Ids are checked by
// their number after '#', which must rise by one per accepted call. Fixture set-up has to finish
// first, because the queue's own reset also reaches the controller.
CartesianPosition at(double x) { return CartesianPosition({x, 0.0, 0.5, 0.0, 0.0, 1.5}); }
// Comparing against a full error_code checks the category as well as the number, so an equal value
// from another category would not pass.
std::error_code code(int value) { return internal::makeError(value); }
// Reads the counter behind '#': "wl#12" gives 12. An id without '#' is parsed from its start,
// since npos + 1 wraps to 0, and stoul then throws if no number stands there.
unsigned long idNumber(const std::string& id) { return std::stoul(id.substr(id.find('#') + 1)); }

class WeldingAppendTest : public ArcWeldingTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it provides the connection that the wait below
        // relies on. If that wait fails, the fatal assertion keeps the test body from running.
        ArcWeldingTest::SetUp();
        // The queue's start-up reset has arrived: later requests are ours.
        ASSERT_TRUE(sim_->waitForRequest("move.reset", kStallDeadline));
    }

    // The queued requests (string ids) in arrival order.
    std::vector<tandu::sim::Request> queued() const {
        // Returns copies, so a caller's list stays unchanged while further requests arrive.
        std::vector<tandu::sim::Request> out;
        for (const auto& request : sim_->requests()) {
            // Both conditions are needed: the verb alone would let through requests without a
            // string id. The tests compare exact sizes, so whatever passes here counts as an
            // appended command.
            if (request.verb == "c" && request.hasStringId()) out.push_back(request);
        }
        return out;
    }

    // Waits until `count` queued requests have arrived.
    bool waitForQueued(std::size_t count) {
        // The steady clock keeps the time limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        // Stops at `count` or more, so a surplus does not show here; tests that need an exact
        // number compare the size afterwards.
        while (queued().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// Builds the expected body with weldingBody and a throwaway channel. The queue tests therefore
// show that the queued payload equals that function's result, while the literal JSON is pinned in
// the payload tests. T is spelled out at each call because a braced list gives nothing to deduce
// it from.
template <class T>
Json::Value bodyOf(std::vector<T> cmds) {
    XService quiet;
    return internal::motion::weldingBody(cmds, quiet);
}

// One row of the table: how to append the command, and the key, id prefix and body expected for
// it. `append` hides the differing moveAppend overloads behind one signature, and `count` is the
// number of commands in the call, not of requests.
struct Kind {
    const char* key;
    const char* prefix;
    std::function<void(BaseRobot&, std::string&, std::error_code&)> append;
    Json::Value body;
    int count;
};

TEST_F(WeldingAppendTest, EveryKindIsQueuedUnderItsKeyAndPrefix) {
    // The lambdas in the table hold these four by reference, so they must outlive the loop that
    // runs them.
    const AW::WMoveLCommand line(at(0.1), 100, 5, "w", "t");
    const AW::WMoveCCommand arc(at(0.1), at(0.2));
    const AW::WMoveCFCommand circle(at(0.1), at(0.2), 3.0);
    const AW::WMoveLPendulumCommand pendulum(at(0.1), at(0.2), at(0.3));
    // Row order is the order of sending, and sent[i] is later compared with kinds[i]. Rows may
    // share a key: both wire feeds go out as "arc_weld_sdk.wire_feed" and differ in prefix and
    // body. The three "off" rows with a null Json::Value expect a request without any body.
    const Kind kinds[] = {
        {"arc_weld_sdk.wmovel", "wl", [&](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(line, id, ec); },
         bodyOf<AW::WMoveLCommand>({line}), 1},
        {"arc_weld_sdk.wmovel", "wl",
         [&](BaseRobot& r, auto& id, auto& ec) {
             // A braced list here, a vector in the arc row below: both ways of passing several
             // commands must end in one request with one id.
             r.moveAppend({line, line, line}, id, ec);
         },
         bodyOf<AW::WMoveLCommand>({line, line, line}), 3},
        {"arc_weld_sdk.wmovec", "wc",
         [&](BaseRobot& r, auto& id, auto& ec) {
             r.moveAppend(std::vector<AW::WMoveCCommand>{arc, arc}, id, ec);
         },
         bodyOf<AW::WMoveCCommand>({arc, arc}), 2},
        {"arc_weld_sdk.wmovecf", "wcf", [&](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(circle, id, ec); },
         bodyOf<AW::WMoveCFCommand>({circle}), 1},
        {"arc_weld_sdk.wmovelpendulum", "wl_pendulum",
         [&](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(pendulum, id, ec); },
         bodyOf<AW::WMoveLPendulumCommand>({pendulum}), 1},
        {"arc_weld_sdk.arc_on", "arc_on",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::ArcOnCommand("a", "b"), id, ec); },
         bodyOf<AW::ArcOnCommand>({AW::ArcOnCommand("a", "b")}), 1},
        {"arc_weld_sdk.arc_off", "arc_off",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::ArcOffCommand(), id, ec); },
         bodyOf<AW::ArcOffCommand>({AW::ArcOffCommand()}), 1},
        {"arc_weld_sdk.wire_feed", "feed_on_wire",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::FeedOnWireCommand(1.0), id, ec); },
         bodyOf<AW::FeedOnWireCommand>({AW::FeedOnWireCommand(1.0)}), 1},
        {"arc_weld_sdk.wire_feed", "feed_back_wire",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::FeedBackWireCommand(1.0), id, ec); },
         bodyOf<AW::FeedBackWireCommand>({AW::FeedBackWireCommand(1.0)}), 1},
        {"arc_weld_sdk.weave_on", "weave_on",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::WeaveOnCommand("w"), id, ec); },
         bodyOf<AW::WeaveOnCommand>({AW::WeaveOnCommand("w")}), 1},
        {"arc_weld_sdk.weave_off", "weave_off",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::WeaveOffCommand(), id, ec); }, Json::Value(), 1},
        {"arc_weld_sdk.laser_track_on", "laser_track_on",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::LaserTrackOnCommand("h", "l"), id, ec); },
         bodyOf<AW::LaserTrackOnCommand>({AW::LaserTrackOnCommand("h", "l")}), 1},
        {"arc_weld_sdk.laser_track_off", "laser_track_off",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::LaserTrackOffCommand(), id, ec); }, Json::Value(), 1},
        {"arc_weld_sdk.seg_on", "seg_on",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::SegOnCommand("s"), id, ec); },
         bodyOf<AW::SegOnCommand>({AW::SegOnCommand("s")}), 1},
        {"arc_weld_sdk.seg_off", "seg_off",
         [](BaseRobot& r, auto& id, auto& ec) { r.moveAppend(AW::SegOffCommand(), id, ec); }, Json::Value(), 1},
    };
    std::vector<std::string> ids;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(std::string(kind.key) + " " + kind.prefix);
        // Id and error start with leftovers, so the checks below pass only if a successful call
        // overwrites the one and clears the other.
        std::string id = "stale";
        std::error_code ec = code(-1);
        kind.append(*robot_, id, ec);
        EXPECT_FALSE(ec) << ec.value();
        // Compares everything before '#', so "wl_pendulum" cannot pass for "wl".
        EXPECT_EQ(id.substr(0, id.find('#')), kind.prefix);
        ids.push_back(id);
    }
    ASSERT_TRUE(waitForQueued(std::size(kinds)));
    const auto sent = queued();
    // Must be fatal: the loop runs over `sent` and indexes `kinds` and `ids`, so a surplus request
    // would read past their ends.
    ASSERT_EQ(sent.size(), std::size(kinds));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(kinds[i].key);
        EXPECT_EQ(sent[i].key, kinds[i].key);
        // The message holds this one command and no second key beside it.
        EXPECT_EQ(sent[i].keys.size(), 1u);
        EXPECT_EQ(sent[i].id, Json::Value(ids[i]));
        EXPECT_EQ(compact(sent[i].payload), compact(kinds[i].body));
        // A list is one request: its commands travel together under "path".
        if (kinds[i].count > 1) {
            EXPECT_EQ(sent[i].payload["path"].size(), static_cast<unsigned>(kinds[i].count));
        }
        // The first id has no predecessor, and no starting number is assumed. A list spends one
        // number: the three-line row is followed directly by the next value.
        if (i > 0) {
            EXPECT_EQ(idNumber(ids[i]), idNumber(ids[i - 1]) + 1);
        }
    }
}

TEST_F(WeldingAppendTest, MixedWithOrdinaryMovesKeepOrderAndOneIdSequence) {
    // Every call writes the same `ec`, so the assertion after them sees the last result. An
    // earlier refusal shows up as a missing request in the wait and size checks.
    std::error_code ec;
    std::vector<std::string> ids(6);
    robot_->moveAppend(MoveLCommand(at(0.1), 100), ids[0], ec);
    robot_->moveAppend(AW::ArcOnCommand(), ids[1], ec);
    robot_->moveAppend(AW::WMoveLCommand(at(0.2), 10), ids[2], ec);
    robot_->moveAppend(MoveLCommand(at(0.3), 100), ids[3], ec);
    // Two moves in one call take one id, so seven commands make six requests.
    robot_->moveAppend({AW::WMoveLCommand(at(0.4)), AW::WMoveLCommand(at(0.5))}, ids[4], ec);
    robot_->moveAppend(AW::ArcOffCommand(), ids[5], ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(waitForQueued(ids.size()));
    const auto sent = queued();
    const char* keys[] = {"move.l", "arc_weld_sdk.arc_on", "arc_weld_sdk.wmovel",
                          "move.l", "arc_weld_sdk.wmovel", "arc_weld_sdk.arc_off"};
    ASSERT_EQ(sent.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(sent[i].key, keys[i]) << i;
        EXPECT_EQ(sent[i].id, Json::Value(ids[i])) << i;
        if (i > 0) {
            EXPECT_EQ(idNumber(ids[i]), idNumber(ids[i - 1]) + 1) << ids[i];
        }
    }
}

TEST_F(WeldingAppendTest, HundredMovesMakeOneNode) {
    std::error_code ec;
    std::string id;
    // The largest list accepted: 100 moves pass here, and 101 are refused in the next test.
    robot_->moveAppend(std::vector<AW::WMoveLCommand>(100, AW::WMoveLCommand(at(0.1))), id, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(waitForQueued(1));
    EXPECT_EQ(queued()[0].payload["path"].size(), 100u);
    EXPECT_EQ(queued()[0].id, Json::Value(id));
}

TEST_F(WeldingAppendTest, RefusalsSendNothingAndSpendNoId) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AW::WMoveLCommand badRate(at(0.1));
    badRate.rotSpeed = nan;
    AW::WMoveCCommand nanAux(at(0.1), at(nan));
    // The arguments after the points are speed, frequency and left dwell, so the NaN lands in the
    // left dwell time and the rest stays valid.
    AW::WMoveLPendulumCommand nanDwell(nullptr, at(0.1), at(0.2), -1, 1.0, nan);
    AW::WMoveLPendulumCommand unnamedOffset(nullptr, at(0.1), at(0.2));
    // The cast is the way to get a type value outside the enum's names.
    unnamedOffset.targetOffset = CartesianPosition::Offset(static_cast<CartesianPosition::Offset::Type>(7), Frame());
    const std::pair<const char*, std::function<void(std::string&, std::error_code&)>> refused[] = {
        {"empty list", [&](auto& id, auto& ec) { robot_->moveAppend(std::vector<AW::WMoveLCommand>{}, id, ec); }},
        {"empty initializer list",
         [&](auto& id, auto& ec) { robot_->moveAppend(std::initializer_list<AW::WMoveCCommand>{}, id, ec); }},
        {"101 moves",
         [&](auto& id, auto& ec) {
             robot_->moveAppend(std::vector<AW::WMoveLCommand>(101, AW::WMoveLCommand(at(0.1))), id, ec);
         }},
        {"rotation speed NaN", [&](auto& id, auto& ec) { robot_->moveAppend(badRate, id, ec); }},
        {"NaN aux", [&](auto& id, auto& ec) { robot_->moveAppend(nanAux, id, ec); }},
        {"NaN dwell", [&](auto& id, auto& ec) { robot_->moveAppend(nanDwell, id, ec); }},
        {"offset type the enum does not name", [&](auto& id, auto& ec) { robot_->moveAppend(unnamedOffset, id, ec); }},
        {"infinite wire time",
         [&](auto& id, auto& ec) {
             robot_->moveAppend(AW::FeedOnWireCommand(std::numeric_limits<double>::infinity()), id, ec);
         }},
    };
    std::error_code ec;
    std::string before;
    // This valid command and the one after the loop bracket the refusals, so their two id numbers
    // reveal whether anything in between used the counter.
    robot_->moveAppend(AW::WeaveOffCommand(), before, ec);
    ASSERT_FALSE(ec);
    for (const auto& [label, append] : refused) {
        std::string id = "kept";
        // Cleared before each case, so the 259 below comes from this call and not from the
        // previous one.
        ec = code(0);
        append(id, ec);
        EXPECT_EQ(ec, code(259)) << label;
        EXPECT_EQ(id, "kept") << label;
    }
    std::string after;
    robot_->moveAppend(AW::WeaveOffCommand(), after, ec);
    ASSERT_FALSE(ec);
    // Eight refusals lie between the two ids; had one of them spent a number, the difference would
    // be more than 1.
    EXPECT_EQ(idNumber(after), idNumber(before) + 1);
    ASSERT_TRUE(waitForQueued(2));
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_NE(log().find("appendCommand end, ec: (259,"), std::string::npos);
}

TEST_F(WeldingAppendTest, TheRobotsStateIsCheckedFirst) {
    std::error_code ec;
    std::string id = "kept";
    TestRobot unconnected;
    // An empty list gives 259 on a connected robot, so getting 255 here proves that the connection
    // is tested before the arguments. The valid command below gets the same answer.
    unconnected.moveAppend(std::vector<AW::WMoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(255));
    unconnected.moveAppend(AW::SegOffCommand(), id, ec);
    EXPECT_EQ(ec, code(255));

    // Same proof for the control mode: in this mode both the empty list and a valid command give
    // 262, not 259.
    robot_->setMotionControlMode(MotionControlMode::NrtQLTask, ec);
    ASSERT_FALSE(ec);
    robot_->moveAppend(std::vector<AW::WMoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(262));
    robot_->moveAppend(AW::ArcOnCommand(), id, ec);
    EXPECT_EQ(ec, code(262));
    EXPECT_EQ(id, "kept");
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace qorvex::testing
