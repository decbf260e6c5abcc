// Rail parameters, tools and work objects, tool set and base frame.

#include <json/reader.h>

#include "robot/robot_api_common.h"
#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

using RailTest = RobotApiTest;

// The table gives the controller's key and the factor from the caller's unit to the controller's.
// The keys are matched letter for letter, "recolution_ratio" included, as the simulator's record
// is addressed by the same spelling.
TEST_F(RailTest, NameTableKeysAndScales) {
    const std::tuple<const char*, const char*, double> table[] = {
        {"encoderResolution", "recolution_ratio", 1},
        {"reductionRatio", "reduction_ratio", 1},
        {"maxSpeed", "max_speed", 1000},
        {"maxAcc", "max_acc", 1000},
        {"maxJerk", "max_jerk", 1000},
        {"motorSpeed", "motor_speed", 1},
        {"enable", "enable", 1},
        {"name", "name", 1},
        {"softLimit0", "soft_limit_lower", 1000},
        {"softLimit1", "soft_limit_upper", 1000},
        {"range0", "lower", 1000},
        {"range1", "upper", 1000},
        {"baseFrame", "base_frame", 1},
    };
    for (const auto& [name, key, scale] : table) {
        SCOPED_TRACE(name);
        // The code starts out as an error, so a successful lookup has to clear it and not merely
        // leave it alone.
        std::error_code ec = code(5);
        const auto found = internal::api::railParameterKey(name, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(found.first, key);
        EXPECT_EQ(found.second, scale);
    }
    // Names are matched exactly and with their case. "softLimit" alone is unknown here, although
    // the vector calls accept it: the table only has its two halves, softLimit0 and softLimit1.
    for (const char* unknown : {"softLimit", "MaxSpeed", "", "range2"}) {
        std::error_code ec;
        const auto found = internal::api::railParameterKey(unknown, ec);
        EXPECT_EQ(ec, code(259)) << unknown;
        EXPECT_TRUE(found.first.empty());
        EXPECT_EQ(found.second, 0.0);
    }
}

// Writing multiplies by the table's factor, so a maxSpeed of 0.5 goes out as 500.0, while
// motorSpeed has factor 1 and stays 3000.
TEST_F(RailTest, WritesScaleToControllerUnits) {
    std::error_code ec;
    robot_->setRailParameter("maxSpeed", 0.5, ec);
    EXPECT_FALSE(ec);
    // JsonCpp compares the type along with the value, so the expected 500.0 also requires that the
    // number is sent as a real one and not as the integer 500.
    EXPECT_EQ(payload("rail_param"), parse(R"({"max_speed": 500.0})"));
    robot_->setRailParameter("motorSpeed", 3000, ec);
    const Json::Value motor = payload("rail_param");
    EXPECT_TRUE(motor["motor_speed"].isDouble());
    EXPECT_EQ(motor["motor_speed"].asDouble(), 3000.0);
    // A pair takes the first two values and ignores the rest: -0.1 becomes -100, 2.0 becomes 2000,
    // and 9.0 is not sent.
    robot_->setRailParameter("softLimit", std::vector<double>{-0.1, 2.0, 9.0}, ec);
    EXPECT_EQ(payload("rail_param"), parse(R"({"soft_limit_lower": -100.0, "soft_limit_upper": 2000.0})"));
    robot_->setRailParameter("enable", true, ec);
    EXPECT_EQ(payload("rail_param"), parse(R"({"enable": true})"));
    // The quotes inside the name have to be escaped in the request; pasted in as they are, they
    // would end the JSON string early.
    robot_->setRailParameter("name", std::string("left \"rail\""), ec);
    EXPECT_EQ(payload("rail_param")["name"].asString(), "left \"rail\"");

    sim_->clearRequests();
    struct Refused {
        const char* what;
        std::function<void(std::error_code&)> call;
    };
    // Each of these fails with 259 before a request is made: too few values for a pair, a type
    // that does not fit the parameter, an unknown name, or a number that JSON cannot express.
    const Refused refused[] = {
        {"one value", [&](std::error_code& e) { robot_->setRailParameter("softLimit", std::vector<double>{1.0}, e); }},
        {"bool of name", [&](std::error_code& e) { robot_->setRailParameter("name", true, e); }},
        {"text of enable", [&](std::error_code& e) { robot_->setRailParameter("enable", std::string("x"), e); }},
        {"unknown", [&](std::error_code& e) { robot_->setRailParameter("speed", 1.0, e); }},
        {"frame of maxSpeed", [&](std::error_code& e) { robot_->setRailParameter("maxSpeed", Frame(), e); }},
        {"non-finite", [&](std::error_code& e) { robot_->setRailParameter("maxAcc", std::nan(""), e); }},
    };
    for (const Refused& r : refused) {
        std::error_code e;
        r.call(e);
        EXPECT_EQ(e, code(259)) << r.what;
    }
    EXPECT_EQ(sim_->requestCount(), 0u);
}

TEST_F(RailTest, ReadsScaleAndCheckTypes) {
    // 2.7 is read into an int below and gives 2: the fraction is cut off and not rounded.
    api().change([](auto& v) { v.rail["recolution_ratio"] = 2.7; });
    std::error_code ec;
    double speed = 0;
    robot_->getRailParameter("maxSpeed", speed, ec);
    EXPECT_FALSE(ec);
    // Reading undoes the factor used for writing; 0.5 here corresponds to 500 in the controller's
    // record.
    EXPECT_DOUBLE_EQ(speed, 0.5);
    int resolution = 0;
    robot_->getRailParameter("encoderResolution", resolution, ec);
    EXPECT_EQ(resolution, 2);
    std::vector<double> range;
    robot_->getRailParameter("range", range, ec);
    EXPECT_EQ(range, (std::vector<double>{-0.2, 2.1}));
    std::string name;
    robot_->getRailParameter("name", name, ec);
    EXPECT_EQ(name, "rail");

    // The outputs start with values that a failed read must not touch: flag stays true, and d
    // stays 7 after both refusals.
    bool flag = true;
    robot_->getRailParameter("maxSpeed", flag, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_TRUE(flag);
    double d = 7;
    robot_->getRailParameter("softLimit", d, ec);
    EXPECT_EQ(ec, code(259));
    robot_->getRailParameter("name", d, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(d, 7);

    sim_->scriptNext("rail_param", Reply::withCode(-3));
    robot_->getRailParameter("maxSpeed", d, ec);
    EXPECT_EQ(ec, code(-3));
    // A reply that is not a record at all is -260. A record whose member has the wrong type, as
    // "low" for a number below, is 259, the same code as asking for the wrong type.
    sim_->scriptNext("rail_param", Reply::value("record"));
    robot_->getRailParameter("maxSpeed", d, ec);
    EXPECT_EQ(ec, code(-260));
    sim_->scriptNext("rail_param", Reply::value(parse(R"({"lower": "low", "upper": 1})")));
    robot_->getRailParameter("range", range, ec);
    EXPECT_EQ(ec, code(259));
}

TEST_F(RailTest, BaseFrame) {
    std::error_code ec;
    const Frame frame({0.1, 0.2, 0.3}, {0.0, 0.5, 1.0});
    robot_->setRailParameter("baseFrame", frame, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("rail.set_rail_frame"), parse(R"({"trans": [0.1, 0.2, 0.3], "rot": [0.0, 0.5, 1.0]})"));
    Frame read;
    robot_->getRailParameter("baseFrame", read, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(read.trans, frame.trans);
    EXPECT_EQ(read.rpy, frame.rpy);

    // This command can also refuse with "data": false, which is reported as 258. A plain 0 counts
    // as success.
    sim_->scriptNext("rail.set_rail_frame", Reply::value(parse(R"({"data": false})")));
    robot_->setRailParameter("baseFrame", frame, ec);
    EXPECT_EQ(ec, code(258));
    sim_->scriptNext("rail.set_rail_frame", Reply::withCode(0));
    robot_->setRailParameter("baseFrame", frame, ec);
    EXPECT_FALSE(ec);
    // A frame is accepted for baseFrame only; under another parameter's name it is 259.
    robot_->setRailParameter("name", frame, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_NE(log().find("setRail base frame"), std::string::npos);
}

using ToolTest = RobotApiTest;

TEST_F(ToolTest, ToolListOrderAndRecords) {
    // The two records are incomplete in different ways. The fourth number of "cog" is ignored, an
    // "inertia" of two numbers is dropped as a whole and stays zero, and a missing "held" reads as
    // false.
    sim_->script("project.tool.info", Reply::value(parse(R"({"tool": {
        "t2": {"load": {"mass": 1.5, "cog": [0.1, 0.2, 0.3, 9], "inertia": [1, 2]},
               "coord": {"trans": [1, 2, 3], "rot": [0.1, 0.2, 0.3]}, "held": true},
        "t10": {"coord": {"rot": [0.1, 0.2, 0.3]}}}})")));
    std::error_code ec;
    const auto tools = robot_->toolsInfo(ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].name, "t10");  // ordered by name bytes: "t1..." before "t2"
    EXPECT_EQ(tools[1].name, "t2");
    EXPECT_FALSE(tools[0].robotHeld);
    EXPECT_EQ(tools[0].pos.rpy, (std::array<double, 3>{}));  // rot without trans is not used
    EXPECT_TRUE(tools[1].robotHeld);
    EXPECT_EQ(tools[1].load.mass, 1.5);
    EXPECT_EQ(tools[1].load.cog, (std::array<double, 3>{0.1, 0.2, 0.3}));
    EXPECT_EQ(tools[1].load.inertia, (std::array<double, 3>{}));
    EXPECT_EQ(tools[1].pos.trans, (std::array<double, 3>{1, 2, 3}));
}

TEST_F(ToolTest, ListFailures) {
    struct Case {
        const char* name;
        Reply reply;
        int expected;
    };
    // A code of 0 gives an empty list without an error. The third reply has a "tool" list where
    // "wobj" is asked for, so the list counts as missing. One wrong type inside a record fails the
    // whole list.
    const Case cases[] = {
        {"code", Reply::withCode(-1), -1},
        {"zero", Reply::withCode(0), 0},
        {"object without the list", Reply::value(parse(R"({"tool": {}})")), -260},
        {"text where a number is read", Reply::value(parse(R"({"wobj": {"w": {"load": {"mass": "heavy"}}}})")), -260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->scriptNext("project.wobj.info", c.reply);
        std::error_code ec;
        EXPECT_TRUE(robot_->wobjsInfo(ec).empty());
        EXPECT_EQ(ec, code(c.expected));
    }
    // The shorter time-out keeps the test quick, since the next reply never comes; 263 is the code
    // for that.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(50); });
    sim_->scriptNext("project.tool.info", Reply::never());
    std::error_code ec;
    EXPECT_TRUE(robot_->toolsInfo(ec).empty());
    EXPECT_EQ(ec, code(263));
}

// A tool set given by value has no names, yet "name" is sent as empty text in both frames. The
// read at the end relies on the simulator having stored what was written.
TEST_F(ToolTest, SetToolsetByValueAndRead) {
    const Toolset set(Load(2.0, {0.0, 0.0, 0.1}, {0.01, 0.02, 0.03}), Frame({0, 0, 0.2}, {0, 0, 1}),
                      Frame({1, 0, 0}, {0, 0, 0}));
    std::error_code ec;
    robot_->setToolset(set, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("ix.coord.toolset"), parse(R"({
        "load": {"mass": 2.0, "cog": [0.0, 0.0, 0.1], "inertia": [0.01, 0.02, 0.03]},
        "end": {"trans": [0.0, 0.0, 0.2], "rot": [0.0, 0.0, 1.0], "name": ""},
        "ref": {"trans": [1.0, 0.0, 0.0], "rot": [0.0, 0.0, 0.0], "name": ""}})"));
    const Toolset read = robot_->toolset(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(read.load.mass, 2.0);
    EXPECT_EQ(read.end.trans, set.end.trans);

    // A plain 0 yields a default tool set and no error, whereas a record without its members
    // yields the same default with 257.
    sim_->scriptNext("ix.coord.toolset", Reply::withCode(0));
    EXPECT_EQ(robot_->toolset(ec).load.mass, 0.0);
    EXPECT_FALSE(ec);
    sim_->scriptNext("ix.coord.toolset", Reply::value(parse(R"({"load": {}, "end": {}})")));
    EXPECT_EQ(robot_->toolset(ec).load.mass, 0.0);
    EXPECT_EQ(ec, code(257));
}

// Setting by names takes two requests: sys.toolset.query turns the names into values, then
// ix.coord.toolset sends those values together with the names.
TEST_F(ToolTest, SetToolsetByNames) {
    std::error_code ec;
    api().change([](auto& v) {
        v.tools["gripper"]["load"] = parse(R"({"mass": 1.0, "cog": [0, 0, 0.05], "inertia": [0, 0, 0]})");
        v.tools["gripper"]["coord"] = parse(R"({"trans": [0, 0, 0.15], "rot": [0, 0, 0]})");
    });
    const Toolset set = robot_->setToolset("gripper", "wobj0", ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("sys.toolset.query"), parse(R"({"tool": "gripper", "wobj": "wobj0"})"));
    EXPECT_EQ(set.load.mass, 1.0);
    EXPECT_EQ(set.end.trans[2], 0.15);
    const Json::Value sent = payload("ix.coord.toolset");
    EXPECT_EQ(sent["end"]["name"], "gripper");
    EXPECT_EQ(sent["ref"]["name"], "wobj0");
    EXPECT_NE(log().find("setToolset end, Set toolset to gripper, wobj0, (0,"), std::string::npos);

    struct Case {
        const char* name;
        Reply reply;
        int expected;
    };
    // Only an error member carries a code through, here 5 as -50501. The integer -2 is not passed
    // on as it is in other commands: without a "data" object the reply is malformed, -260.
    const Case cases[] = {
        {"error member", Reply::error(5, Json::Value(Json::objectValue)), -50501},
        {"no data", Reply::value(parse(R"({"x": 1})")), -260},
        {"integer", Reply::withCode(-2), -260},
        {"data not an object", Reply::value(parse(R"({"data": 3})")), -260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The successful call above has already sent a tool set. Clearing it lets the count of 0
        // show that a failed query stops before the second request.
        sim_->clearRequests();
        sim_->scriptNext("sys.toolset.query", c.reply);
        const Toolset failed = robot_->setToolset("gripper", "wobj0", ec);
        EXPECT_EQ(ec, code(c.expected));
        EXPECT_EQ(failed.load.mass, 0.0);
        EXPECT_EQ(count("ix.coord.toolset"), 0u);
    }
    // The simulated controller refuses unknown names.
    robot_->setToolset("nothing", "wobj0", ec);
    EXPECT_EQ(ec, code(-50501));
}

TEST_F(ToolTest, BaseFrame) {
    std::error_code ec;
    robot_->setBaseFrame(Frame({0.1, 0.2, 0.3}, {0, 0, 0.5}), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("ix.coord.base_in_world"), parse(R"({"trans": [0.1, 0.2, 0.3], "rot": [0.0, 0.0, 0.5]})"));
    // The six values are the translation followed by the rotation.
    EXPECT_EQ(robot_->baseFrame(ec), (std::array<double, 6>{0.1, 0.2, 0.3, 0, 0, 0.5}));
    // The two parts are decoded separately: the translation is kept, the short "rot" is left at
    // zero, and the call still reports 257.
    sim_->scriptNext("ix.coord.base_in_world", Reply::value(parse(R"({"trans": [1, 2, 3], "rot": [1, 2]})")));
    EXPECT_EQ(robot_->baseFrame(ec), (std::array<double, 6>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(ec, code(257));
    // A plain 0 is an error here, unlike for the tool set, because the caller would have no frame
    // to use.
    sim_->scriptNext("ix.coord.base_in_world", Reply::withCode(0));
    robot_->baseFrame(ec);
    EXPECT_EQ(ec, code(257));
    robot_->setBaseFrame(Frame({std::nan(""), 0, 0}, {0, 0, 0}), ec);
    EXPECT_EQ(ec, code(259));
}

}  // namespace
}  // namespace qorvex::testing
