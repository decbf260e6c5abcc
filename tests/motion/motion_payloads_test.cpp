// Request bodies of every motion command type, checked as parsed JSON at the
// controller: request key, id prefix and body.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <spdlog/details/os.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "logging/logger.h"
#include "motion_control/motion_payloads.h"
#include "motion_control/motion_queue.h"
#include "network/xservice.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/path_recording.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/error_code.h"
#include "test_timeouts.h"

namespace {

using namespace std::chrono_literals;
using qorvex::CartesianPosition;
using qorvex::JointPosition;
using qorvex::MoveAbsJCommand;
using qorvex::MoveCCommand;
using qorvex::MoveCFCommand;
using qorvex::MoveJCommand;
using qorvex::MoveLCommand;
using qorvex::MoveSPCommand;
using qorvex::MoveWaitCommand;
using qorvex::PulseLCommand;
using qorvex::internal::testing::kStallDeadline;
using Offset = CartesianPosition::Offset;
using Queue = qorvex::MotionControl<qorvex::MotionControlMode::NrtCommandMode>;

// A parse failure is recorded without stopping the test, because a fatal assertion cannot be used
// in a function that returns a value. The caller then goes on with whatever was parsed, and the
// failure message carries the parser's errors and the text.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << "\n" << text;
    return value;
}

CartesianPosition pose(double x, double y, double z, double rx, double ry, double rz) {
    return CartesianPosition(std::array<double, 6>{x, y, z, rx, ry, rz});
}

// "trans", "rot" and "elb" of pose(x, y, z, 0, 0, 0.5) as the builders write them.
std::string posed(const std::string& x, const std::string& y, const std::string& z, const std::string& more = "") {
    // The extra text lands inside the object, straight after "elb", so a non-empty one has to
    // begin with its own comma, as the "conf" and "offset" cases do.
    return R"({"trans":[)" + x + "," + y + "," + z + R"(],"rot":[0.0,0.0,0.5],"elb":0.0)" + more + "}";
}

// One case: the request a list of commands makes when appended.
struct Golden {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // characters GoogleTest accepts in a name.
    const char* name;
    std::function<void(Queue&, std::string&, std::error_code&)> append;
    const char* key;
    // Written without the "#" that separates it from the number; the test adds that.
    const char* prefix;
    // Parsed before it is compared, so spacing and key order do not matter, but number types do:
    // JsonCpp treats 1 and 1.0 as different values. That is why whole numbers are written as 1.0
    // here.
    std::string body;
};

// The closure keeps its own copy of the commands, since it runs long after the vector passed in is
// gone. The element type picks the appendCommand call, and the length of the list decides the
// shape expected: one command gives a bare body, two give a "path" array.
template <class T>
std::function<void(Queue&, std::string&, std::error_code&)> appending(std::vector<T> cmds) {
    return [cmds](Queue& queue, std::string& id, std::error_code& ec) { queue.appendCommand(cmds, id, ec); };
}

// Sets neither speed nor zone, so the expected body has no "traj" key at all.
MoveAbsJCommand absJ() {
    MoveAbsJCommand cmd(JointPosition{0.0, 0.5, 1.0});
    return cmd;
}

// External axes follow the joints in one array: {0.25, -1.0} and {2.0} are expected as
// "point":[0.25,-1.0,2.0]. Speed 250 and zone 5 are sent divided by 1000, as 0.25 and 0.005, while
// the joint speed 0.3 goes out as given.
MoveAbsJCommand absJFull() {
    JointPosition target{0.25, -1.0};
    target.external = {2.0};
    MoveAbsJCommand cmd(target, 250, 5);
    cmd.jointSpeed = 0.3;
    cmd.customInfo = "first";
    return cmd;
}

MoveJCommand moveJ(double jointSpeed) {
    MoveJCommand cmd(pose(1, 2, 3, 0, 0, 0.5));
    cmd.jointSpeed = jointSpeed;
    return cmd;
}

// A value of -1 means not given: moveL(500, -1) yields a "traj" with just "speed":0.5, and
// moveL(-1, -1) yields none. Zero counts as given, so moveL(100, 0) sends "zone":0.0.
MoveLCommand moveL(int speed, int zone) { return MoveLCommand(pose(0.5, 0, 0.25, 0, 0, 0.5), speed, zone); }

// Speed and zone stay unset, so "rot_speed" is the sole entry expected in "traj", which also shows
// that a rotation speed of 0.0 is sent and not taken as missing. The configuration is brought to
// eight entries: {1, -1, 0} gains five zeros, and a list of nine loses its last.
MoveLCommand moveLConf(std::vector<int> conf, Offset offset) {
    MoveLCommand cmd = moveL(-1, -1);
    cmd.target.confData = std::move(conf);
    cmd.target.external = {0.75};
    cmd.offset = offset;
    cmd.rotSpeed = 0.0;
    return cmd;
}

// The target comes first and the auxiliary point second, so (1, 0, 0) is expected under "point"
// and (0, 1, 0) under "aux". The offset is set on the auxiliary point alone and has to appear
// inside "aux", not beside it.
MoveCCommand moveC() {
    MoveCCommand cmd(pose(1, 0, 0, 0, 0, 0.5), pose(0, 1, 0, 0, 0, 0.5), 100, 0);
    cmd.auxOffset = Offset(Offset::offs, qorvex::Frame(std::array<double, 6>{0, 0, 0.5, 0, 0, 0}));
    cmd.rotSpeed = 0.5;
    return cmd;
}

// No speed or zone is given, so no "traj" is expected. The 3.25 arrives unscaled as "angle", and
// the rotation type is sent as text, such as "fixed_axis".
MoveCFCommand moveCF(MoveCFCommand::RotType type) {
    MoveCFCommand cmd(pose(1, 0, 0, 0, 0, 0.5), pose(0, 1, 0, 0, 0, 0.5), 3.25);
    cmd.rotType = type;
    return cmd;
}

// Arguments after the pose are radius, step, angle, direction and speed. No zone is passed, yet
// "zone":0.0 is expected next to "speed":0.1, unlike a linear move, where an unset zone is left
// out.
MoveSPCommand moveSP() {
    MoveSPCommand cmd(pose(1, 0, 0, 0, 0, 0.5), 0.25, 0.5, 6.5, true, 100);
    return cmd;
}

// Shows which numbers are scaled: speed 200 and zone 10 become 0.2 and 0.01, but the width 5 stays
// 5.0 and the pulse time stays 0.0625.
PulseLCommand pulseL() {
    PulseLCommand cmd(pose(1, 0, 0, 0, 0, 0.5), "DO0_1", 5, 0.0625, 200, 10);
    return cmd;
}

// These two match the poses built in moveC, moveCF, moveSP and pulseL; changing a pose there means
// changing it here as well.
const std::string kAux = posed("0.0", "1.0", "0.0");
const std::string kTarget = posed("1.0", "0.0", "0.0");

// Numbers are compared exactly, with no tolerance, so a change in how a builder scales or rounds
// shows up as a failure. Waits are cut to whole milliseconds before they become seconds: 1500us
// gives 1 ms and so 0.001, and 999us gives 0.0.
std::vector<Golden> goldenCases() {
    return {
        {"AbsJNothingGiven", appending(std::vector<MoveAbsJCommand>{absJ()}), "move.j", "absj",
         R"({"point":[0.0,0.5,1.0]})"},
        {"AbsJExternalTrajectoryCustom", appending(std::vector<MoveAbsJCommand>{absJFull()}), "move.j", "absj",
         R"({"point":[0.25,-1.0,2.0],"traj":{"speed":0.25,"zone":0.005,"jnt_speed":0.3},"custom":"first"})"},
        {"AbsJEmptyTarget", appending(std::vector<MoveAbsJCommand>{MoveAbsJCommand(JointPosition{}, 0, -1)}),
         "move.j", "absj", R"({"point":[],"traj":{"speed":0.0}})"},
        {"JointSpeedOnly", appending(std::vector<MoveJCommand>{moveJ(0.3)}), "move.jc", "j",
         R"({"point":)" + posed("1.0", "2.0", "3.0") + R"(,"traj":{"jnt_speed":0.3}})"},
        {"NegativeJointSpeedGivesNullTrajectory", appending(std::vector<MoveJCommand>{moveJ(-0.5)}), "move.jc", "j",
         R"({"point":)" + posed("1.0", "2.0", "3.0") + R"(,"traj":null})"},
        {"LinearSpeedOnly", appending(std::vector<MoveLCommand>{moveL(500, -1)}), "move.l", "l",
         R"({"point":)" + posed("0.5", "0.0", "0.25") + R"(,"traj":{"speed":0.5}})"},
        {"ZoneZeroIsSent", appending(std::vector<MoveLCommand>{moveL(100, 0)}), "move.l", "l",
         R"({"point":)" + posed("0.5", "0.0", "0.25") + R"(,"traj":{"speed":0.1,"zone":0.0}})"},
        {"ConfPaddedToEightRelTool",
         appending(std::vector<MoveLCommand>{
             moveLConf({1, -1, 0}, Offset(Offset::relTool, qorvex::Frame(std::array<double, 6>{0, 0, 0.125, 0, 0, 1})))}),
         "move.l", "l",
         R"({"point":)" +
             posed("0.5", "0.0", "0.25",
                   R"(,"conf":[1.0,-1.0,0.0,0.0,0.0,0.0,0.0,0.0],"external":[0.75],)"
                   R"("offset":{"type":"reltool","trans":[0.0,0.0,0.125],"rot":[0.0,0.0,1.0]})") +
             R"(,"traj":{"rot_speed":0.0}})"},
        {"ConfCutAfterEightOffs",
         appending(std::vector<MoveLCommand>{
             moveLConf({1, 2, 3, 4, 5, 6, 7, 8, 9}, Offset(Offset::offs, qorvex::Frame(std::array<double, 6>{0.5, 0, 0, 0, 0, 0})))}),
         "move.l", "l",
         R"({"point":)" +
             posed("0.5", "0.0", "0.25",
                   R"(,"conf":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0],"external":[0.75],)"
                   R"("offset":{"type":"offs","trans":[0.5,0.0,0.0],"rot":[0.0,0.0,0.0]})") +
             R"(,"traj":{"rot_speed":0.0}})"},
        {"TwoLinearMovesMakeAPath", appending(std::vector<MoveLCommand>{moveL(500, -1), moveL(-1, -1)}), "move.l", "l",
         R"({"path":[{"point":)" + posed("0.5", "0.0", "0.25") + R"(,"traj":{"speed":0.5}},{"point":)" +
             posed("0.5", "0.0", "0.25") + "}]}"},
        {"Circle", appending(std::vector<MoveCCommand>{moveC()}), "move.c", "c",
         R"({"point":)" + kTarget + R"(,"traj":{"speed":0.1,"zone":0.0,"rot_speed":0.5},"aux":)" +
             posed("0.0", "1.0", "0.0", R"(,"offset":{"type":"offs","trans":[0.0,0.0,0.5],"rot":[0.0,0.0,0.0]})") +
             "}"},
        {"FullCircleFixedAxis", appending(std::vector<MoveCFCommand>{moveCF(MoveCFCommand::fixedAxis)}), "move.cf",
         "cf", R"({"point":)" + kTarget + R"(,"aux":)" + kAux + R"(,"circle":{"angle":3.25,"rot_type":"fixed_axis"}})"},
        {"FullCircleRotAxis", appending(std::vector<MoveCFCommand>{moveCF(MoveCFCommand::rotAxis)}), "move.cf", "cf",
         R"({"point":)" + kTarget + R"(,"aux":)" + kAux + R"(,"circle":{"angle":3.25,"rot_type":"rot_axis"}})"},
        {"TwoFullCircles",
         appending(std::vector<MoveCFCommand>{moveCF(MoveCFCommand::constPose), moveCF(MoveCFCommand::rotAxis)}),
         "move.cf", "cf",
         R"({"path":[{"point":)" + kTarget + R"(,"aux":)" + kAux +
             R"(,"circle":{"angle":3.25,"rot_type":"const_pose"}},{"point":)" + kTarget + R"(,"aux":)" + kAux +
             R"(,"circle":{"angle":3.25,"rot_type":"rot_axis"}}]})"},
        {"SpiralAsConstructed", appending(std::vector<MoveSPCommand>{moveSP()}), "move.sp", "sp",
         R"({"point":)" + kTarget +
             R"(,"traj":{"speed":0.1,"zone":0.0},"spiral":{"radius":0.25,"step":0.5,"angle":6.5,"dir":true}})"},
        {"PulseWidthStaysInMillimetres", appending(std::vector<PulseLCommand>{pulseL()}), "move.pulse.l", "pulsel",
         R"({"point":)" + kTarget +
             R"(,"traj":{"speed":0.2,"zone":0.01},"pulse":{"signal_name":"DO0_1","period_width":5.0,"pulse_time":0.0625}})"},
        {"WaitInWholeMilliseconds", appending(std::vector<MoveWaitCommand>{MoveWaitCommand(1500us)}), "move.wait",
         "wait", R"({"time":0.001})"},
        {"WaitBelowOneMillisecond", appending(std::vector<MoveWaitCommand>{MoveWaitCommand(999us)}), "move.wait",
         "wait", R"({"time":0.0})"},
        {"WaitSeconds", appending(std::vector<MoveWaitCommand>{MoveWaitCommand(2s)}), "move.wait", "wait",
         R"({"time":2.0})"},
        {"Replay",
         [](Queue& queue, std::string&, std::error_code& ec) {
             // The name has to be the path stored by SetUp. appendReplay takes no id argument, so
             // the closure leaves the caller's string alone.
             Json::Value parameters;
             parameters["name"] = "seam";
             parameters["rate"] = 0.5;
             queue.appendReplay(parameters, ec);
         },
         "move.replay", "path", R"({"name":"seam","rate":0.5})"},
    };
}

// A queue over a channel connected to a simulated controller of its own.
class MotionRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller has to be up first, because the channel below connects to its address and
        // port. Having one for each test also keeps the recorded requests apart, which the replay
        // test relies on when it counts them.
        sim_ = tandu::sim::SimController::startOnFreeAddress();
        // The path the replays name is stored: the controller refuses one
        // that is not.
        sim_->extension<tandu::sim::PathRecording>().change([](auto& v) { v.paths["seam"] = {{0.1, 0.2}}; });
        service_ = std::make_shared<qorvex::XService>();
        service_->config(sim_->address(), sim_->options().commandPort);
        std::error_code ec;
        service_->start(ec);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null queue_.
        ASSERT_FALSE(ec) << ec.value();
        queue_ = std::make_unique<Queue>(service_);
    }
    // Undoes SetUp in reverse: the queue is released before the channel it was built on, and the
    // channel before the controller it talks to.
    void TearDown() override {
        queue_.reset();
        service_.reset();
        sim_.reset();
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::shared_ptr<qorvex::XService> service_;
    std::unique_ptr<Queue> queue_;
};

// WithParamInterface is used because the fixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class GoldenBodyTest : public MotionRequestTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenBodyTest, ControllerReceivesKindIdAndBody) {
    const Golden& golden = GetParam();
    // A marker no append would produce, so the comparison at the end fails if the id was not
    // written.
    std::string id = "untouched";
    std::error_code ec;
    golden.append(*queue_, id, ec);
    EXPECT_FALSE(ec) << ec.value();

    const auto request = sim_->waitForRequest(golden.key, kStallDeadline);
    // Fatal, because the lines below dereference the request, which is empty if the deadline
    // passes.
    ASSERT_TRUE(request) << golden.key;
    EXPECT_EQ(request->verb, "c");
    EXPECT_EQ(request->keys.size(), 1u);
    // Checked before asString, which would quietly turn a numeric id into text.
    ASSERT_TRUE(request->id.isString());
    const std::string sentId = request->id.asString();
    const std::string prefix = std::string(golden.prefix) + "#";
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. The number after it is not pinned, since it depends on how many ids the process has
    // drawn; one digit is enough.
    EXPECT_EQ(sentId.rfind(prefix, 0), 0u) << sentId;
    EXPECT_NE(sentId.find_first_of("0123456789", prefix.size()), std::string::npos) << sentId;
    EXPECT_EQ(request->payload, parse(golden.body)) << request->raw;
    // The caller learns the id of what it appended (a replay reports none).
    if (std::string(golden.key) != "move.replay") {
        EXPECT_EQ(id, sentId);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandType, GoldenBodyTest, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

TEST_F(MotionRequestTest, ReplayWithANonFiniteValueIsNeverSent) {
    Json::Value parameters;
    parameters["name"] = "seam";
    parameters["rate"] = std::numeric_limits<double>::quiet_NaN();
    std::error_code ec;
    queue_->appendReplay(parameters, ec);
    EXPECT_EQ(ec.value(), 259);
    parameters["rate"] = 0.25;
    // The same error code object is passed again while it still holds 259, so this also checks
    // that a successful call clears it.
    queue_->appendReplay(parameters, ec);
    EXPECT_FALSE(ec) << ec.value();
    // Sends leave in order: once the second has arrived, the first would have.
    const auto replay = sim_->waitForRequest("move.replay", kStallDeadline);
    ASSERT_TRUE(replay);
    // Tells the two replays apart: 0.25 belongs to the second.
    EXPECT_EQ(replay->payload["rate"], Json::Value(0.25));
    EXPECT_EQ(sim_->requests("move.replay").size(), 1u);
}

// A robot installs its logger on the channel (on its first connection) while
// another thread may be building a request that logs to it: the builder reads
// it with the same atomic access the robot writes it with. Only the thread
// sanitiser build sees the difference; elsewhere this checks the bodies stay
// whole.
TEST(MotionRequestBodies, BuildWhileTheRobotReplacesTheChannelLogger) {
    // Not started or connected; requestBody is given the channel here just for its logger.
    qorvex::XService service;
    std::atomic<bool> building{true};
    std::thread installer([&] {
        while (building) service.logger_.store(std::make_shared<spdlog::logger>("payload-race"));
    });
    const std::vector<MoveLCommand> cmds{MoveLCommand(pose(0.25, 0, 0.5, 0, 0, 0.5))};
    // Built without the channel, so the logger swaps cannot affect it. A single command's body
    // equals its bare point object, with no "path" around it.
    const Json::Value expected = qorvex::internal::motion::pointObject(cmds[0]);
    for (int i = 0; i < 100; ++i) {
        // Non-fatal on purpose: returning early would destroy the installer thread while it is
        // still joinable, which ends the process.
        EXPECT_EQ(qorvex::internal::motion::requestBody(cmds, service), expected);
    }
    // Has to come before the join, or the installer would loop on and the join would not return.
    building = false;
    installer.join();
}

// Every point's line goes to each logger whose level lets it through, with
// the same text in both; a logger that is off gets nothing, the other still
// gets every line.
TEST(MotionRequestBodies, PointLinesReachEachLoggerThatWritesThem) {
    struct Case {
        bool global;
        bool robot;
    };
    // Each line ends as the system ends text lines (CR LF on Windows).
    const std::string line = std::string("Process posture trans:[0.25, 0, 0.5], rpy:[0, 0, 0.5] , s:500, z:-1, js:-1") +
                             spdlog::details::os::default_eol;
    const auto& global = qorvex::internal::GlobalLogger::get_logger();
    // The global logger is shared by the whole process, so its level is kept here and put back
    // after each round.
    const auto level = global->level();
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << "global " << c.global << ", robot " << c.robot);
        std::ostringstream globalText;
        std::ostringstream robotText;
        const auto globalSink = std::make_shared<spdlog::sinks::ostream_sink_mt>(globalText);
        const auto robotSink = std::make_shared<spdlog::sinks::ostream_sink_mt>(robotText);
        // Leaves out the time, level and logger name, so the captured text can be compared as a
        // whole.
        for (const auto& sink : {globalSink, robotSink}) sink->set_pattern("%v");
        global->sinks().push_back(globalSink);
        global->set_level(c.global ? spdlog::level::info : spdlog::level::off);
        qorvex::XService service;
        const auto robotLogger = std::make_shared<spdlog::logger>("payload-lines", robotSink);
        robotLogger->set_level(c.robot ? spdlog::level::info : spdlog::level::off);
        service.logger_.store(robotLogger);

        // The expected line shows the values as given to the command: s:500 rather than the 0.5
        // sent in the body, and -1 for the zone and joint speed left unset.
        const MoveLCommand cmd(pose(0.25, 0, 0.5, 0, 0, 0.5), 500);
        qorvex::internal::motion::requestBody(std::vector<MoveLCommand>{cmd, cmd}, service);

        auto& sinks = global->sinks();
        // The sink writes to a stream local to this round, so it has to leave the shared logger
        // before the stream is destroyed; later log lines would otherwise go to a dead object.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), globalSink), sinks.end());
        global->set_level(level);
        const std::string uid = "uid: " + std::string(qorvex::internal::GlobalLogger::uid) + " | ";
        // Two identical commands were built, so a logger that is on holds the prefixed line twice.
        const std::string both = uid + line + uid + line;
        EXPECT_EQ(globalText.str(), c.global ? both : "");
        EXPECT_EQ(robotText.str(), c.robot ? both : "");
    }
}

}  // namespace
