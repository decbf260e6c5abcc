// Robot classes: joint readings, soft limits, frame calibration and the
// state list.

#include <cfloat>
#include <cmath>
#include <sstream>

#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Checks how the robot classes turn controller replies into joint readings, poses, soft limits,
// calibration results and the state list, and which error codes they give for replies or arguments
// they refuse. The tests follow one path: start a simulated controller for a model, connect a
// robot to its address, script a reply or change the simulated state, call the robot, then compare
// both the result and the requests the simulator recorded. Since that record grows with each call,
// tests that count requests or expect a single payload clear it first or allow for the earlier
// ones.
class ReadingsTest : public RobotClassTest {};

// Every element is stored as a real, even when written as 1. JsonCpp's equality compares the value
// type too, so this array differs from a parsed [1, 2, 3] of integers.
Json::Value numbers(std::initializer_list<double> values) {
    Json::Value out(Json::arrayValue);
    for (double v : values) out.append(v);
    return out;
}

TEST_F(ReadingsTest, JointReadingsTakeTheFirstAxesAndRefuseShortReplies) {
    auto sim = startModel("VelmoHnProRobot");
    VelmoHnProRobot robot(sim->address(), "");
    std::error_code ec;
    // Eight values for a seven-axis arm: the surplus 8 is dropped without an error.
    sim->script("sys.rt.jnt_pos", Reply::value(numbers({1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_EQ(robot.jointPos(ec), (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(robot.jointTorque(ec), (std::array<double, 7>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));

    struct Case {
        Json::Value reply;
        int code;
    };
    // Too few values, or a lone number in place of the list, give 261. A list long enough but
    // holding a text gives 257.
    const Case cases[] = {
        {numbers({1, 2, 3, 4, 5, 6}), 261},
        {Json::Value(3.0), 261},
        {parse(R"([1, 2, 3, "x", 5, 6, 7])"), 257},
    };
    for (const Case& c : cases) {
        sim->script("sys.rt.jnt_vel", Reply::value(c.reply));
        // A refused reply yields all zeros, so the 1, 2, 3 ahead of the "x" must not show up in
        // the result.
        EXPECT_EQ(robot.jointVel(ec), (std::array<double, 7>{})) << c.reply;
        EXPECT_EQ(ec.value(), c.code) << c.reply;
    }
}

// A boolean among a pose's coordinates is no coordinate: the pose reads as
// it does with a text in that place, never with 1 or 0.
TEST_F(ReadingsTest, PosesWithABooleanReadAsWithAText) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    // Each pose has exactly one '@', the place where the value under test is put in; the
    // replacement below handles only the first one found.
    const char* const poses[] = {
        R"({"trans": [@, 1, 2], "rot": [0, 0, 0]})",
        R"({"trans": [0, 1, 2], "rot": [0, @, 0]})",
        R"({"trans": [0, 1, 2], "rot": [0, 0, 0], "conf": [0, @]})",
        R"({"trans": [0, 1, 2], "rot": [0, 0, 0], "elb": @})",
        R"({"trans": [0, 1, 2], "rot": [0, 0, 0], "external": [@]})",
    };
    for (const char* pose : poses) {
        SCOPED_TRACE(pose);
        // Flattens the error code and every coordinate into one string, so two replies can be
        // compared as a whole without stating here what a bad coordinate reads as.
        auto read = [&](const std::string& value) {
            std::string text = pose;
            text.replace(text.find('@'), 1, value);
            sim->script("sys.posture", Reply::value(parse(text)));
            std::error_code ec;
            const CartesianPosition p = robot.cartPosture(CoordinateType::endInRef, ec);
            std::ostringstream out;
            out << ec.value() << ":";
            for (double v : p.trans) out << ' ' << v;
            for (double v : p.rpy) out << ' ' << v;
            for (int c : p.confData) out << ' ' << c;
            for (double v : p.external) out << ' ' << v;
            out << ' ' << p.elbow;
            return out.str();
        };
        const std::string asText = read("\"1\"");
        // Guards the comparisons below: if the marked place were ignored, number and text would
        // read alike and equality would prove nothing. A true taken as 1 would give this string
        // instead of asText.
        EXPECT_NE(read("1"), asText);
        EXPECT_EQ(read("true"), asText);
        EXPECT_EQ(read("false"), asText);
    }
}

TEST_F(ReadingsTest, SoftLimitsRoundTripAndRefuseShortOrOddReplies) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    std::error_code ec;
    VelmoRobot::SoftLimits limits{};
    // Each axis gets its own range, from -1..1 for the first to -6..6 for the last, so values
    // landing on the wrong axis or the wrong side show up.
    for (std::size_t i = 0; i < 6; ++i) {
        limits[i][0] = -1.0 - static_cast<double>(i);
        limits[i][1] = 1.0 + static_cast<double>(i);
    }
    robot.setSoftLimit(false, ec, limits);
    ASSERT_EQ(ec.value(), 0) << ec.message();
    // The pairs travel as two parallel arrays, one of lower and one of upper bounds, indexed by
    // axis.
    const Json::Value sent = onlyPayload(*sim, "safety.soft_limit");
    EXPECT_FALSE(sent["enable"].asBool());
    ASSERT_EQ(sent["lower"].size(), 6u);
    ASSERT_EQ(sent["upper"].size(), 6u);
    EXPECT_EQ(sent["lower"][5].asDouble(), -6.0);
    EXPECT_EQ(sent["upper"][0].asDouble(), 1.0);

    VelmoRobot::SoftLimits read{};
    // The return value is the enabled state, not success. Here false with code 0 means the limits
    // are off; a refused reply also returns false, so only the code tells them apart.
    EXPECT_FALSE(robot.getSoftLimit(read, ec));
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(read[5][0], -6.0);
    EXPECT_EQ(read[5][1], 6.0);

    // The default changes only the enabled state.
    sim->clearRequests();
    robot.setSoftLimit(true, ec);
    EXPECT_EQ(onlyPayload(*sim, "safety.soft_limit"), parse(R"({"enable": true, "lower": [], "upper": []})"));
    // The empty arrays sent above left the stored bounds alone: axis 0 still has its upper bound
    // of 1.0.
    EXPECT_TRUE(robot.getSoftLimit(read, ec));
    EXPECT_EQ(read[0][1], 1.0);

    struct Case {
        const char* reply;
        int code;
    };
    // Five lower bounds for six axes give 261. A missing "enable", a text among the bounds, or a
    // list in place of the object give 257.
    const Case cases[] = {
        {R"({"enable": true, "lower": [0, 0, 0, 0, 0], "upper": [1, 1, 1, 1, 1, 1]})", 261},
        {R"({"lower": [0, 0, 0, 0, 0, 0], "upper": [1, 1, 1, 1, 1, 1]})", 257},
        {R"({"enable": true, "lower": [0, 0, 0, 0, 0, "a"], "upper": [1, 1, 1, 1, 1, 1]})", 257},
        {R"([1, 2])", 257},
    };
    for (const Case& c : cases) {
        sim->script("safety.soft_limit", Reply::value(parse(c.reply)));
        // Starts from the bounds read earlier, not from zeros, so a refusal that cleared the
        // caller's array would be noticed.
        VelmoRobot::SoftLimits untouched = read;
        EXPECT_FALSE(robot.getSoftLimit(untouched, ec)) << c.reply;
        EXPECT_EQ(ec.value(), c.code) << c.reply;
        EXPECT_EQ(untouched[0][1], read[0][1]);
    }
}

TEST_F(ReadingsTest, SoftLimitArraysFollowTheFirstLowerBound) {
    auto sim = startModel("QDX3Robot");
    QDX3Robot robot(sim->address());
    std::error_code ec;
    // DBL_MAX as the very first lower bound marks the limits as not given: the lower array goes
    // out empty although the other rows hold real bounds.
    QDX3Robot::SoftLimits limits{{{DBL_MAX, 1}, {-1, 1}, {-1, 1}}};
    robot.setSoftLimit(true, ec, limits);
    EXPECT_EQ(sim->requests("safety.soft_limit").back().payload["lower"].size(), 0u);

    limits = {{{-1, 1}, {DBL_MAX, 1}, {-1, 1}}};
    robot.setSoftLimit(true, ec, limits);
    // In any other row DBL_MAX is no marker but an ordinary finite number, and is sent as it
    // stands.
    EXPECT_EQ(sim->requests("safety.soft_limit").back().payload["lower"][1].asDouble(), DBL_MAX);

    // Nothing non-finite reaches the controller.
    limits = {{{-1, 1}, {-1, std::nan("")}, {-1, 1}}};
    robot.setSoftLimit(true, ec, limits);
    EXPECT_EQ(ec.value(), 259);
    // The count stays at the two calls above, so the NaN was refused with 259 before a request was
    // made.
    EXPECT_EQ(sim->requests("safety.soft_limit").size(), 2u);
}

TEST_F(ReadingsTest, FrameCalibrationAcceptsThePointCountsOfEachFrameType) {
    auto sim = startModel("VelmoHnProRobot");
    VelmoHnProRobot robot(sim->address(), "");
    std::error_code ec;
    // The x coordinate grows by 0.1 per point, which keeps the points distinct; coinciding points
    // are a failure of their own, tested further down.
    const auto points = [](std::size_t count) {
        std::vector<std::array<double, 7>> list;
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({0.1 * static_cast<double>(i + 1), 0.2, 0.3, 0, 0, 0, 0});
        return list;
    };
    struct Case {
        FrameType type;
        std::size_t count;
        bool sent;
    };
    // The accepted counts are not a range: tool takes 3, 4 and 6 points but not 5. World, flange
    // and path are refused even with 3 points, a count that other types accept.
    const Case cases[] = {
        {FrameType::base, 6, true},   {FrameType::base, 7, false},   {FrameType::tool, 3, true},
        {FrameType::tool, 4, true},   {FrameType::tool, 5, false},   {FrameType::tool, 6, true},
        {FrameType::wobj, 3, true},   {FrameType::wobj, 4, false},   {FrameType::rail, 3, true},
        {FrameType::world, 3, false}, {FrameType::flange, 3, false}, {FrameType::path, 3, false},
        {FrameType::tool, 0, false},
    };
    for (const Case& c : cases) {
        sim->clearRequests();
        const FrameCalibrationResult result = robot.calibrateFrame(c.type, points(c.count), true, ec, {1, 2, 3});
        EXPECT_EQ(ec.value(), c.sent ? 0 : 259) << static_cast<int>(c.type) << " " << c.count;
        EXPECT_EQ(sim->requests("utils.calibrate_frame").size(), c.sent ? 1u : 0u);
        // A refused case made no request, so there is no payload to index below.
        if (!c.sent) continue;
        const Json::Value sent = sim->requests("utils.calibrate_frame")[0].payload;
        EXPECT_EQ(sent["points"].size(), c.count);
        EXPECT_EQ(sent["points"][0].size(), 7u);
        EXPECT_EQ(sent["aux"], numbers({1, 2, 3}));
        EXPECT_TRUE(sent["held"].asBool());
        EXPECT_DOUBLE_EQ(result.frame.trans[0], 0.1);
        EXPECT_DOUBLE_EQ(result.frame.rpy[2], 0.1);
        // The reply fills only the translation and rotation; the 16-element matrix stays zero.
        EXPECT_EQ(result.frame.pos, (std::array<double, 16>{}));
        EXPECT_EQ(result.errors, (std::array<double, 3>{0.0001, 0.0002, 0.0004}));
    }
}

TEST_F(ReadingsTest, FrameCalibrationReplies) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    std::error_code ec;
    // Three points are a valid count for a wobj frame, so the request does go out and the outcome
    // depends on the reply alone.
    const std::vector<std::array<double, 6>> same(3, std::array<double, 6>{0.5, 0, 0, 0, 0, 0});
    struct Case {
        const char* reply;  // nullptr: the simulated controller's own
        int code;
        double x;
        double maxError;
    };
    // Without a "data" object the result is -260. Inside it each member stands alone: a missing
    // frame leaves zeros with code 0, and in the last case "trans" is taken while the one-element
    // "rot" and two-element "errors" are not.
    const Case cases[] = {
        {nullptr, 273, 0, 0},  // coinciding points
        {"-5", -260, 0, 0},
        {R"({"error": 1})", -260, 0, 0},
        {R"({"data": 5})", -260, 0, 0},
        {R"({"data": {"errors": [1, 2, 3]}})", 0, 0, 3},
        {R"({"data": {"frame": {"trans": [4, 5, 6], "rot": [1]}, "errors": [1, 2]}})", 0, 4, 0},
    };
    for (const Case& c : cases) {
        // The case without a script comes first, so the simulator's own answer is tested before
        // any reply has been replaced.
        if (c.reply != nullptr) sim->script("utils.calibrate_frame", Reply::value(parse(c.reply)));
        const FrameCalibrationResult result = robot.calibrateFrame(FrameType::wobj, same, false, ec);
        EXPECT_EQ(ec.value(), c.code) << (c.reply ? c.reply : "sim");
        EXPECT_EQ(result.frame.trans[0], c.x);
        EXPECT_EQ(result.frame.rpy[0], 0.0);
        EXPECT_EQ(result.errors[2], c.maxError);
    }
}

TEST_F(ReadingsTest, StateListDecodesOneRequest) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    std::error_code ec;
    robot.setDO(0, 2, true, ec);
    ASSERT_EQ(ec.value(), 0) << ec.message();
    state(*sim).change([](tandu::sim::RobotState::Values& v) {
        v.jointPos = {1, 2, 3, 4, 5, 6};
        v.mode = "auto";
    });
    sim->clearRequests();

    StateList list = robot.getStateList(ec);
    ASSERT_EQ(ec.value(), 0) << ec.message();
    EXPECT_EQ(sim->requestCount(), 1u);
    // Looked up by one key, but the same request carries all five, so the whole list comes from a
    // single exchange.
    const auto request = sim->requests("sys.rt.jnt_pos").at(0);
    EXPECT_EQ(request.keys, (std::vector<std::string>{"device.io", "project.run_param", "sys.mode", "sys.posture",
                                                      "sys.rt.jnt_pos"}));
    EXPECT_EQ(request.message["g"]["project.run_param"], parse(R"({"override": null})"));
    EXPECT_EQ(list.jointPos, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_NEAR(list.cartPos.trans[2], flangePose(*sim, {1, 2, 3, 4, 5, 6})[2], 1e-12);
    EXPECT_EQ(list.digitalSignals, (std::vector<std::pair<std::string, bool>>{{"DO0_2", true}}));
    EXPECT_EQ(list.operateMode, OperateMode::automatic);
    EXPECT_DOUBLE_EQ(list.speedOverride, 1.0);

    // Signal groups in order, names sorted within each.
    sim->script("device.io",
                Reply::value(parse(R"({"DO": {"b": true, "a": false}, "DI": {"y": 1}, "AO": {"o": 2.5}})")));
    list = robot.getStateList(ec);
    // DI comes before DO although the reply names DO first, and "a" before "b" within DO. The
    // number 1 for "y" reads as true.
    EXPECT_EQ(list.digitalSignals, (std::vector<std::pair<std::string, bool>>{{"y", true}, {"a", false}, {"b", true}}));
    EXPECT_EQ(list.analogSignals, (std::vector<std::pair<std::string, double>>{{"o", 2.5}}));

    // Five joints on a 6-axis robot: the rest of the reply is not read.
    state(*sim).change([](tandu::sim::RobotState::Values& v) { v.jointPos = {1, 2, 3, 4, 5}; });
    list = robot.getStateList(ec);
    EXPECT_EQ(ec.value(), 261);
    // The joints are decoded first and are required: on failure they are six zeros, and the later
    // members keep their defaults. The mode reads manual although the controller is still in auto.
    EXPECT_EQ(list.jointPos, std::vector<double>(6, 0.0));
    EXPECT_TRUE(list.digitalSignals.empty());
    EXPECT_EQ(list.operateMode, OperateMode::manual);

    // Members of unexpected kinds read as absent.
    state(*sim).change([](tandu::sim::RobotState::Values& v) { v.jointPos = {1, 2, 3, 4, 5, 6}; });
    sim->script("sys.posture", Reply::value(parse(R"({"trans": ["a", 1, 2], "rot": [0, 0, 0]})")));
    sim->script("sys.mode", Reply::value(parse("{}")));
    sim->script("device.io", Reply::value(parse(R"({"DI": [1, 2]})")));
    list = robot.getStateList(ec);
    // Unlike the joints, a malformed posture, mode or signal group raises no error; each just
    // keeps its default.
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(list.cartPos.trans[0], 0.0);
    EXPECT_TRUE(list.digitalSignals.empty());
    EXPECT_EQ(list.operateMode, OperateMode::manual);

    robot.disconnectFromRobot(ec);
    list = robot.getStateList(ec);
    EXPECT_EQ(ec.value(), 256);
    // With no connection the joint list is empty, unlike the six zeros left by a reply that was
    // too short.
    EXPECT_TRUE(list.jointPos.empty());
}

}  // namespace
}  // namespace qorvex::testing
