// Speeds, zones, acceleration, motion cache and path checks.

#include <json/reader.h>

#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

using SpeedTest = RobotApiTest;

// The setters take whole millimetres while the payload is a bare number in metres: 250 is sent as
// 0.25 and 5 as 0.005. Zero is a valid zone and is sent too.
TEST_F(SpeedTest, DefaultSpeedAndZoneAreSentInMetres) {
    const std::tuple<const char*, int, double> cases[] = {
        {"move.default_speed", 250, 0.25},
        {"move.default_zone", 5, 0.005},
        {"move.default_zone", 0, 0.0},
    };
    for (const auto& [key, value, sent] : cases) {
        SCOPED_TRACE(key);
        std::error_code ec;
        if (std::string(key) == "move.default_speed") {
            robot_->setDefaultSpeed(value, ec);
        } else {
            robot_->setDefaultZone(value, ec);
        }
        EXPECT_FALSE(ec);
        const Json::Value p = payload(key);
        EXPECT_TRUE(p.isDouble());
        EXPECT_DOUBLE_EQ(p.asDouble(), sent);
    }
    // The log keeps the caller's unit, 250, not the 0.25 that was sent.
    EXPECT_NE(log().find("setDefaultSpeed end, speed: 250 (0,"), std::string::npos);
}

// Sizes outside 1 to 300 are moved to the nearer limit and still count as success: -5 is stored as
// 1 and 301 as 300.
TEST_F(SpeedTest, CacheSizeIsClamped) {
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {301, 300}, {300, 300}, {42, 42}};
    for (const auto& [given, stored] : cases) {
        // Starting with an error shows that a successful call clears the code it is given.
        std::error_code ec = code(7);
        robot_->setMaxCacheSize(given, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(robot_->impl().nrtControl_->maxCacheSize(), stored) << given;
    }
}

// These settings depend on an object that exists once the robot is connected, so a robot that
// never connected answers 255 to each, even for values that would otherwise be accepted.
TEST_F(SpeedTest, QueueSettingsNeedTheQueue) {
    TestRobot unconnected;
    std::error_code ec;
    unconnected.setMaxCacheSize(10, ec);
    EXPECT_EQ(ec, code(255));
    unconnected.setDefaultSpeed(100, ec);
    EXPECT_EQ(ec, code(255));
    unconnected.setDefaultZone(1, ec);
    EXPECT_EQ(ec, code(255));
}

TEST_F(SpeedTest, OverrideAccelerationAndConfOption) {
    std::error_code ec;
    robot_->adjustSpeedOnline(0.5, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("move.override_rate"), Json::Value(0.5));
    EXPECT_NE(log().find("adjustSpeedOnline end, scale: 50% (0,"), std::string::npos);
    // 1.5 is passed on as given, so it is the scripted reply that refuses it and not a range check
    // in the client.
    sim_->scriptNext("move.override_rate", Reply::withCode(-4));
    robot_->adjustSpeedOnline(1.5, ec);
    EXPECT_EQ(ec, code(-4));
    EXPECT_EQ(payload("move.override_rate"), Json::Value(1.5));

    robot_->adjustAcceleration(0.8, 1.2, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("move.acc"), parse(R"({"acc": 0.8, "jerk": 1.2})"));
    // Both start at 0, so 0.8 and 1.2 must come from the reply. The getter uses the same key as
    // the setter, which is why the scripted "move.acc" replies below reach it.
    double acc = 0;
    double jerk = 0;
    robot_->getAcceleration(acc, jerk, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(acc, 0.8);
    EXPECT_EQ(jerk, 1.2);
    sim_->scriptNext("move.acc", Reply::withCode(-1));
    robot_->getAcceleration(acc, jerk, ec);
    EXPECT_EQ(ec, code(-1));
    EXPECT_EQ(acc, 0.8);
    // The reply has a text for "acc" and no "jerk" at all; neither output may be half updated, so
    // jerk keeps its 1.2.
    sim_->scriptNext("move.acc", Reply::value(parse(R"({"acc": "fast"})")));
    robot_->getAcceleration(acc, jerk, ec);
    EXPECT_EQ(ec, code(-260));
    EXPECT_EQ(jerk, 1.2);

    robot_->setDefaultConfOpt(true, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("move.default_conf"), Json::Value(true));
    // A refusal is reported, not taken for success.
    sim_->scriptNext("move.default_conf", Reply::withCode(-8));
    robot_->setDefaultConfOpt(false, ec);
    EXPECT_EQ(ec, code(-8));

    // With the record emptied, the total over all keys shows that the non-finite values below
    // caused no request of any kind.
    sim_->clearRequests();
    robot_->adjustSpeedOnline(std::nan(""), ec);
    EXPECT_EQ(ec, code(259));
    robot_->adjustAcceleration(1.0, INFINITY, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(sim_->requestCount(), 0u);
}

class PathCheckTest : public RobotApiTest {
protected:
    // Poses differ only in x, which appears as trans[0] in the payload, so each point of a request
    // can be recognised by that one number.
    static CartesianPosition pose(double x) { return CartesianPosition({x, 0.0, 0.5, 3.14, 0.0, 0.0}); }
};

// A line sends the start as point0 and the target as point1. An arc puts its auxiliary point in
// point1 and moves the target to point2; an angle and a rotation type add the "circle" object.
TEST_F(PathCheckTest, LineAndArcRequests) {
    std::error_code ec;
    const std::vector<double> start{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    // The simulator answers the joints at the target (simulated_reach_test.cpp).
    EXPECT_EQ(robot_->checkPath(pose(0.4), start, pose(0.5), ec).size(), 7u);
    EXPECT_FALSE(ec);
    Json::Value p = payload("move.path.check");
    // The start joints travel inside the start point, as its "near" member.
    EXPECT_EQ(p["point0"]["near"].size(), 7u);
    EXPECT_EQ(p["point0"]["trans"][0].asDouble(), 0.4);
    EXPECT_EQ(p["point1"]["trans"][0].asDouble(), 0.5);
    EXPECT_FALSE(p.isMember("point2"));

    robot_->checkPath(pose(0.4), start, pose(0.45), pose(0.5), ec);
    p = payload("move.path.check");
    EXPECT_EQ(p["point0"]["near"].size(), 7u);
    EXPECT_EQ(p["point1"]["trans"][0].asDouble(), 0.45);
    EXPECT_EQ(p["point2"]["trans"][0].asDouble(), 0.5);
    EXPECT_FALSE(p.isMember("circle"));

    const std::pair<MoveCFCommand::RotType, const char*> rotations[] = {
        {MoveCFCommand::constPose, "const_pose"},
        {MoveCFCommand::rotAxis, "rot_axis"},
        {MoveCFCommand::fixedAxis, "fixed_axis"},
    };
    for (const auto& [type, text] : rotations) {
        robot_->checkPath(pose(0.4), start, pose(0.45), pose(0.5), ec, 6.28, type);
        EXPECT_EQ(payload("move.path.check")["circle"],
                  parse(std::string(R"({"angle": 6.28, "rot_type": ")") + text + "\"}"));
    }
}

// On failure the result is seven zeros, not an empty vector, so callers must go by the error code.
// Data that is not an array is the odd case: an empty result with code 0. The length of a good
// reply is not checked, as two values pass.
TEST_F(PathCheckTest, LineReplies) {
    const std::vector<double> start(7, 0.3);
    struct Case {
        const char* name;
        Reply reply;
        std::vector<double> result;
        int expected;
    };
    const Case cases[] = {
        {"two values", Reply::value(parse(R"({"data": [0.1, 0.2]})")), {0.1, 0.2}, 0},
        {"failure", Reply::error(-5, "unreachable"), std::vector<double>(7, 0.0), -5},
        {"negative code", Reply::withCode(-3), std::vector<double>(7, 0.0), -3},
        {"data not an array", Reply::value(parse(R"({"data": "ok"})")), {}, 0},
        {"text joint", Reply::value(parse(R"({"data": [0.1, "x"]})")), std::vector<double>(7, 0.0), -260},
        {"text error", Reply::value(parse(R"({"error": "bad"})")), std::vector<double>(7, 0.0), -260},
        {"text reply", Reply::value("fine"), std::vector<double>(7, 0.0), -260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->scriptNext("move.path.check", c.reply);
        std::error_code ec;
        EXPECT_EQ(robot_->checkPath(pose(0.4), start, pose(0.5), ec), c.result);
        EXPECT_EQ(ec, code(c.expected));
    }
}

// The return value is a position in `points`, and 0 serves both for success and for a failure that
// names no point, so only the error code tells these apart.
TEST_F(PathCheckTest, ChainReportsFailingPoint) {
    const std::vector<double> start(7, 0.1);
    const std::vector<CartesianPosition> points{pose(0.4), pose(0.5), pose(0.6)};
    std::vector<double> joints{9.0};
    std::error_code ec;

    // A single point leaves no target after the start, so the call ends with 259 before anything
    // is sent and joints keeps its 9.0.
    EXPECT_EQ(robot_->checkPath(start, {pose(0.4)}, joints, ec), 0);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(joints, std::vector<double>{9.0});
    EXPECT_EQ(count("move.path.check"), 0u);

    EXPECT_EQ(robot_->checkPath(start, points, joints, ec), 0);
    EXPECT_FALSE(ec);
    EXPECT_EQ(joints.size(), 7u);
    const Json::Value p = payload("move.path.check");
    // Three points make one start and two targets: points[0] is sent as point0, and path[1] ends
    // at points[2], whose x is 0.6.
    ASSERT_EQ(p["path"].size(), 2u);
    EXPECT_EQ(p["path"][1]["point1"]["trans"][0].asDouble(), 0.6);
    EXPECT_EQ(p["point0"]["trans"][0].asDouble(), 0.4);

    // The controller counts targets from 0 while `points` also holds the start, so index 0 is
    // returned as 1 and index 1 as 2. A missing or text index keeps the controller's code and
    // returns 0; a number outside the two targets turns the code into -260.
    const std::tuple<const char*, Reply, int, int> cases[] = {
        {"first target fails", Reply::value(parse(R"({"error": -1, "data": {"index": 0}})")), 1, -1},
        {"second target fails", Reply::value(parse(R"({"error": -7, "data": {"index": 1}})")), 2, -7},
        {"no index", Reply::error(-1), 0, -1},
        {"text index", Reply::value(parse(R"({"error": -1, "data": {"index": "1"}})")), 0, -1},
        // An index naming no target of the request cannot be read: the
        // largest int would overflow on the way to a position in `points`.
        {"largest int index", Reply::value(parse(R"({"error": -1, "data": {"index": 2147483647}})")), 0, -260},
        {"index past the targets", Reply::value(parse(R"({"error": -1, "data": {"index": 2}})")), 0, -260},
        {"negative index", Reply::value(parse(R"({"error": -1, "data": {"index": -1}})")), 0, -260},
        {"index beyond int", Reply::value(parse(R"({"error": -1, "data": {"index": 4294967296}})")), 0, -260},
    };
    for (const auto& [name, reply, index, expected] : cases) {
        SCOPED_TRACE(name);
        sim_->scriptNext("move.path.check", reply);
        EXPECT_EQ(robot_->checkPath(start, points, joints, ec), index);
        EXPECT_EQ(ec, code(expected));
        // Once a request has been sent, failure overwrites joints with seven zeros, in contrast to
        // the single-point call above that left them untouched.
        EXPECT_EQ(joints, std::vector<double>(7, 0.0));
    }
    // 2 is the position returned for the case "second target fails".
    EXPECT_NE(log().find("ret:2"), std::string::npos);
}

}  // namespace
}  // namespace qorvex::testing
