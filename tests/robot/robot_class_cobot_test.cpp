// Robot classes: collision detection, force-sensor calibration, singularity
// avoidance, network tolerance, the RCI client, hand-guiding and path
// recording.

#include <cmath>

#include "robot_class_fixture.h"
#include "sim/arm/path_recording.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Tests that drive a VelmoRobot through this fixture call connect() first, because sim_ and robot_
// stay null until then. That leaves a test free to begin with an unconnected robot or to start a
// controller of another model. After each call a test checks ec_ for the outcome and last(key) for
// the payload that reached the simulated controller.
class CobotTest : public RobotModelTest<VelmoRobot> {
protected:
    // The controller has to start first, since the robot's constructor needs its address. The
    // local address is left empty so that no announcement is sent.
    void connect(const char* model = "VelmoRobot") {
        sim_ = startModel(model);
        robot_ = std::make_unique<VelmoRobot>(sim_->address(), "");
    }
    // Writes the operation state straight into the simulator, so the robot finds real-time control
    // active without any motion being started.
    void setRtControlling() {
        state(*sim_).change([](tandu::sim::RobotState::Values& v) { v.state = "rci"; });
    }
};

TEST_F(CobotTest, CollisionDetectionReactionsAndReplies) {
    connect();
    const std::array<double, 6> sensitivity{1, 1, 1, 1, 1, 1};
    struct Case {
        StopLevel behaviour;
        double value;
        const char* sent;
    };
    // The first two levels send the value as "fallback". suppleStop sends it as a separate
    // "compliance" member instead, where 1.5 is cut to 1.0.
    const Case cases[] = {
        {StopLevel::stop0, 0.01, R"({"behaviour": "stop1", "fallback": 0.01})"},
        {StopLevel::stop2, 0.02, R"({"behaviour": "pause", "fallback": 0.02})"},
        {StopLevel::suppleStop, 1.5, R"({"behaviour": "fcimpedstop"})"},
    };
    for (const Case& c : cases) {
        // Each pass has to start disabled, because enabling twice in a row reports 264 instead of
        // 0.
        robot_->disableCollisionDetection(ec_);
        robot_->enableCollisionDetection(sensitivity, c.behaviour, c.value, ec_);
        EXPECT_EQ(ec_.value(), 0) << ec_.message();
        const Json::Value sent = last("safety.collision_detection");
        EXPECT_EQ(sent["action"], parse(c.sent)) << sent;
        EXPECT_EQ(sent["sensitivity"].size(), 6u);
        if (c.behaviour == StopLevel::suppleStop) {
            EXPECT_EQ(sent["compliance"].asDouble(), 1.0);  // clamped
        } else {
            EXPECT_FALSE(sent.isMember("compliance"));
        }
    }
    // Already enabled: the controller's -1 is a duplicate operation, but
    // only when enabling.
    robot_->enableCollisionDetection(sensitivity, StopLevel::suppleStop, -0.2, ec_);
    // The last pass of the loop left detection enabled, so this call is the duplicate. The request
    // is still sent, and -0.2 goes through unclamped.
    EXPECT_EQ(ec_.value(), 264);
    EXPECT_EQ(last("safety.collision_detection")["compliance"].asDouble(), -0.2);
    // The same -1 reaches the caller unchanged when disabling, so 264 must stay tied to the
    // enabling path.
    sim_->script("safety.collision_detection", Reply::withCode(-1));
    robot_->disableCollisionDetection(ec_);
    EXPECT_EQ(ec_.value(), -1);
    // A reply of an unexpected type, here a string, becomes -260.
    sim_->script("safety.collision_detection", Reply::value(Json::Value("odd")));
    robot_->disableCollisionDetection(ec_);
    EXPECT_EQ(ec_.value(), -260);

    // The count is taken beforehand to show that a NaN among the sensitivities is refused with 259
    // before anything is sent.
    const std::size_t sent = sim_->requests("safety.collision_detection").size();
    robot_->enableCollisionDetection({1, 1, NAN, 1, 1, 1}, StopLevel::stop1, 0.1, ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_EQ(sim_->requests("safety.collision_detection").size(), sent);
}

// This class takes no StopLevel argument: the action is "stop1" with the given fallback value. The
// test uses its own controller and error code, so sim_ and robot_ stay null throughout.
TEST_F(CobotTest, StandardRobotAlwaysStops) {
    auto sim = startModel("StandardRobot");
    StandardRobot robot(sim->address(), "");
    std::error_code ec;
    robot.enableCollisionDetection({1, 1, 1, 1, 1, 1}, 0.05, ec);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(sim->requests("safety.collision_detection").back().payload["action"],
              parse(R"({"behaviour": "stop1", "fallback": 0.05})"));
    robot.enableCollisionDetection({1, 1, 1, 1, 1, 1}, 0.05, ec);
    EXPECT_EQ(ec.value(), 264);

    // jointWay is accepted on this class and its threshold is sent unconverted, whereas VelmoRobot
    // refuses the method with 259.
    robot.setAvoidSingularity(AvoidSingularityMethod::jointWay, true, 0.02, ec);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(sim->requests("move.avoid_sing_joint_way").back().payload,
              parse(R"({"enable": true, "threshold": 0.02})"));
    EXPECT_TRUE(robot.getAvoidSingularity(AvoidSingularityMethod::jointWay, ec));
}

TEST_F(CobotTest, ForceSensorCalibrationChecksTheAxis) {
    connect();
    robot_->calibrateForceSensor(false, 5, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("utils.calibrate_force_sensor"), parse(R"({"index": 5})"));
    // Index 5 is the highest accepted; 6 and -1 lie just outside the range on either side.
    for (int index : {6, -1}) {
        robot_->calibrateForceSensor(false, index, ec_);
        EXPECT_EQ(ec_.value(), 258) << index;
    }
    // Still only the request for index 5: the refused indices never reached the controller.
    EXPECT_EQ(sim_->requests("utils.calibrate_force_sensor").size(), 1u);
    // With the first argument true the index is neither checked nor sent, so even 99 succeeds.
    robot_->calibrateForceSensor(true, 99, ec_);
    EXPECT_EQ(ec_.value(), 0);
    // last() returns the string "none sent" when there was no request, so a null here proves that
    // a request with a null payload went out.
    EXPECT_TRUE(last("utils.calibrate_force_sensor").isNull());
}

TEST_F(CobotTest, SingularityAvoidanceSendsTheWristThresholdInDegrees) {
    connect();
    // The caller gives radians and the controller receives degrees: pi/2 becomes 90.
    robot_->setAvoidSingularity(AvoidSingularityMethod::wrist, true, M_PI / 2, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_DOUBLE_EQ(last("move.avoid_sing_wrist")["threshold"].asDouble(), 90.0);
    EXPECT_TRUE(robot_->getAvoidSingularity(AvoidSingularityMethod::wrist, ec_));

    // lockAxis4 sends a bare boolean, so the threshold of 3.0 does not appear in the payload.
    robot_->setAvoidSingularity(AvoidSingularityMethod::lockAxis4, false, 3.0, ec_);
    EXPECT_EQ(last("move.avoid_singularity"), Json::Value(false));

    // This class refuses jointWay in both the setter and the getter, and neither sends a request.
    robot_->setAvoidSingularity(AvoidSingularityMethod::jointWay, true, 0.1, ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_FALSE(robot_->getAvoidSingularity(AvoidSingularityMethod::jointWay, ec_));
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_TRUE(sim_->requests("move.avoid_sing_joint_way").empty());

    struct Case {
        Json::Value reply;
        bool on;
        int code;
    };
    // A string or boolean gives the state, and 0 reads as off without an error. A negative integer
    // is passed on as the error code, as with -17. Other text, a fraction or null gives -260, and
    // the result is false whenever there is an error.
    const Case cases[] = {{Json::Value("on"), true, 0},    {Json::Value(true), true, 0},
                          {Json::Value("off"), false, 0},  {Json::Value(0), false, 0},
                          {Json::Value(-17), false, -17},  {Json::Value("maybe"), false, -260},
                          {Json::Value(1.5), false, -260}, {Json::Value(), false, -260}};
    for (const Case& c : cases) {
        sim_->script("move.avoid_singularity", Reply::value(c.reply));
        EXPECT_EQ(robot_->getAvoidSingularity(AvoidSingularityMethod::lockAxis4, ec_), c.on) << c.reply;
        EXPECT_EQ(ec_.value(), c.code) << c.reply;
    }
    // The setter checks its reply too: a string it does not expect gives -260.
    sim_->script("move.avoid_sing_wrist", Reply::value(Json::Value("done")));
    robot_->setAvoidSingularity(AvoidSingularityMethod::wrist, true, 0.5, ec_);
    EXPECT_EQ(ec_.value(), -260);
}

TEST_F(CobotTest, NetworkToleranceAndRciClient) {
    connect();
    // 100 is the upper limit; 101 is refused with 258.
    robot_->setRtNetworkTolerance(100, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("eci.loss_rate").asUInt(), 100u);
    robot_->setRtNetworkTolerance(101, ec_);
    EXPECT_EQ(ec_.value(), 258);
    robot_->setMotionControlMode(MotionControlMode::RtCommand, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    robot_->setRtNetworkTolerance(50, ec_);
    EXPECT_EQ(ec_.value(), 262);
    // Out of range and in the wrong mode at once: 258 instead of 262 shows that the range is
    // checked before the mode.
    robot_->setRtNetworkTolerance(101, ec_);
    EXPECT_EQ(ec_.value(), 258);
    // Only the first call, with 100, was sent.
    EXPECT_EQ(sim_->requests("eci.loss_rate").size(), 1u);

    robot_->useRciClient(false, ec_);
    EXPECT_EQ(ec_.value(), 0);
    // The expected text is built from the SDK's own version, so the test needs no edit when that
    // version changes.
    EXPECT_EQ(last("eci.rci.cfg")["protocol_version"].asString(), "sdk" + BaseRobot::sdkVersion());
    robot_->useRciClient(true, ec_);
    EXPECT_EQ(last("eci.rci.cfg"), parse(R"({"protocol_version": ""})"));
}

TEST_F(CobotTest, DragKeyFollowsTheOperationState) {
    connect();
    // No drag has been enabled yet, so this payload shows the type and space a new robot starts
    // with.
    robot_->disableDrag(ec_);
    EXPECT_EQ(last("sys.drag"), parse(R"({"enable": false, "type": 2, "space": 0, "quick": false})"));

    // Joint space cannot be combined with translationOnly. The robot refuses the pair itself, so
    // the count stays at the one request from disableDrag.
    robot_->enableDrag(DragParameter::jointSpace, DragParameter::translationOnly, ec_);
    EXPECT_EQ(ec_.value(), 259);
    EXPECT_EQ(sim_->requests("sys.drag").size(), 1u);

    sim_->script("sys.drag", Reply::withCode(-5));
    // The controller refuses this request, yet its type 1 and space 1 are kept: the disableDrag
    // below sends them again.
    robot_->enableDrag(DragParameter::cartesianSpace, DragParameter::rotationOnly, ec_, true);
    EXPECT_EQ(ec_.value(), -5);
    EXPECT_EQ(last("sys.drag"), parse(R"({"enable": true, "type": 1, "space": 1, "quick": true})"));
    sim_->clearScript("sys.drag");

    // During real-time control the real-time key, with the stored parameters.
    setRtControlling();
    robot_->disableDrag(ec_, true);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("eci.drag"), parse(R"({"enable": false, "type": 1, "space": 1, "quick": true})"));

    // Rail drag has no real-time counterpart to switch to: during real-time control both calls
    // return -19 and send nothing.
    robot_->enableRailDrag(true, ec_);
    EXPECT_EQ(ec_.value(), -19);
    robot_->disableRailDrag(ec_);
    EXPECT_EQ(ec_.value(), -19);
    EXPECT_TRUE(sim_->requests("sys.rail_drag").empty());
    // Back in the idle state the same call is accepted.
    state(*sim_).change([](tandu::sim::RobotState::Values& v) { v.state = "idle"; });
    robot_->enableRailDrag(true, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("sys.rail_drag"), parse(R"({"enable": true, "if_calib": true})"));
}

TEST_F(CobotTest, PathRecordingSaveListRemove) {
    connect();
    // A path is saved with the motors on, recorded as the arm moved.
    state(*sim_).change([](tandu::sim::RobotState::Values& v) { v.power = "on"; });
    robot_->startRecordPath(5000, ec_);
    EXPECT_EQ(last("move.record.start"), parse(R"({"type": "time", "duration": 5000, "signals": []})"));
    state(*sim_).change([](tandu::sim::RobotState::Values& v) { v.jointPos[0] += 0.1; });
    auto& recording = sim_->extension<tandu::sim::PathRecording>();
    // Samples arrive while the test runs, so stopping at once could leave too few to save. The
    // assertion ends the test here because the later steps need a recording.
    ASSERT_TRUE(sim_->waitFor([&] { return recording.values().samples.size() >= 2; }, kStallDeadline));
    robot_->stopRecordPath(ec_);
    EXPECT_EQ(ec_.value(), 0);
    robot_->saveRecordPath("first", ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("move.record.save"), parse(R"({"name": "first"})"));
    // Without a recording, saving as another name renames.
    robot_->saveRecordPath("first", ec_, "second");
    EXPECT_EQ(last("move.record.save"), parse(R"({"name": "first", "as": "second"})"));
    // One entry proves a rename: a copy would have left "first" in the list as well.
    EXPECT_EQ(robot_->queryPathLists(ec_), std::vector<std::string>{"second"});

    robot_->removePath("second", ec_);
    // The name is sent as a bare string, not inside an object as for saving.
    EXPECT_EQ(last("move.record.remove"), Json::Value("second"));
    EXPECT_TRUE(robot_->queryPathLists(ec_).empty());
    EXPECT_EQ(ec_.value(), 0);
    // With the last argument true the name is not used, and the request goes out under a key of
    // its own without a payload.
    robot_->removePath("ignored", ec_, true);
    EXPECT_TRUE(last("move.record.remove.all").isNull());
    // Cancelling with no recording in progress is not an error.
    robot_->cancelRecordPath(ec_);
    EXPECT_EQ(ec_.value(), 0);

    // An object where a list of names is expected gives 257 and an empty list.
    sim_->script("move.record.paths", Reply::value(parse(R"({"a": 1})")));
    EXPECT_TRUE(robot_->queryPathLists(ec_).empty());
    EXPECT_EQ(ec_.value(), 257);
}

TEST_F(CobotTest, ReplayIsQueuedOnlyInTheNonRealTimeModes) {
    // A robot that was never connected reports 255 instead of throwing.
    VelmoRobot unconnected;
    unconnected.replayPath("p", 1.0, ec_);
    EXPECT_EQ(ec_.value(), 255);

    connect();
    // The path is put directly into the simulator, so the replay needs no recording first.
    sim_->extension<tandu::sim::PathRecording>().change([](auto& v) { v.paths["taught"] = {{0.1, 0.2}}; });
    robot_->replayPath("taught", 0.5, ec_);
    EXPECT_EQ(ec_.value(), 0);
    // The replay is queued, so the test waits for the request; last() could look before it is
    // sent.
    const auto replay = sim_->waitForRequest("move.replay", kStallDeadline);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->payload, parse(R"({"name": "taught", "rate": 0.5})"));
    EXPECT_TRUE(replay->hasStringId());
    // rfind with start position 0 can match only at the beginning, so this checks the prefix of
    // the id.
    EXPECT_EQ(replay->id.asString().rfind("path#", 0), 0u);

    robot_->replayPath("taught", NAN, ec_);
    EXPECT_EQ(ec_.value(), 259);
    robot_->setMotionControlMode(MotionControlMode::RtCommand, ec_);
    robot_->replayPath("taught", 0.5, ec_);
    EXPECT_EQ(ec_.value(), 262);
    // Neither the NaN rate nor the call in RtCommand mode added a replay.
    EXPECT_EQ(sim_->requests("move.replay").size(), 1u);
}

}  // namespace
}  // namespace qorvex::testing
