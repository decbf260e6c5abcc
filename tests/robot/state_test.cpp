// State queries, power and mode switches, and the real-time state readers.

#include <set>

#include "loopback_source.h"
#include "reply/error_codes.h"
#include "robot_fixture.h"
#include "sim/server/udp_sim.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Fixture for the queries below. A test first sets the simulated controller, either by changing
// the state it answers from or by scripting a reply for one key, then calls robot_ and checks both
// the returned value and the error code. The two are checked separately because a query can return
// its fallback value with or without an error.
class StateTest : public ConnectedRobotTest {
protected:
    // Gives the simulator's own state by reference, so what change() writes is what the robot's
    // next query reads.
    tandu::sim::RobotState& simState() { return state(*sim_); }
};

TEST_F(StateTest, OperationStateDecoding) {
    // Pairs the controller's text with the decoded state. Matching is case-sensitive, so "IDLE" is
    // unknown. The forms ending in "ing" do not follow one rule: "idleing" and "unknowning" mean
    // moving, "joging" has a state of its own, and "draging" is the same as "drag".
    // "program/task1" shows that a program's text may carry more after its first word.
    const std::pair<std::string, OperationState> cases[] = {
        {"idle", OperationState::idle},
        {"jog", OperationState::jog},
        {"rci", OperationState::rtControlling},
        {"drag", OperationState::drag},
        {"program", OperationState::qlProgram},
        {"demo", OperationState::demo},
        {"dynamic_identify", OperationState::dynamicIdentify},
        {"friction_identify", OperationState::frictionIdentify},
        {"load_identify", OperationState::loadIdentify},
        {"debug", OperationState::unknown},
        {"idleing", OperationState::moving},
        {"unknowning", OperationState::moving},
        {"joging", OperationState::jogging},
        {"unknown", OperationState::unknown},
        {"draging", OperationState::drag},
        {"program/task1", OperationState::qlProgram},
        {"flying", OperationState::unknown},
        {"IDLE", OperationState::unknown},
        {"", OperationState::unknown},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A lambda cannot portably capture a structured binding by name in C++17, so the
        // init-capture makes an ordinary reference to it first.
        simState().change([&text = text](auto& v) { v.state = text; });
        std::error_code ec;
        EXPECT_EQ(robot_->operationState(ec), expected);
        // A text the decoder does not know is still a valid reply: the result is unknown, but the
        // error code stays clear. Replies of the wrong JSON kind are the ones that set 257, in a
        // later test.
        EXPECT_FALSE(ec);
    }
}

TEST_F(StateTest, PowerAndOperateModeTexts) {
    // Spelling counts here too: "ON" differs from "on" in case alone and gives unknown, without an
    // error.
    const std::pair<std::string, PowerState> power[] = {{"on", PowerState::on},
                                                        {"off", PowerState::off},
                                                        {"estop", PowerState::estop},
                                                        {"gstop", PowerState::gstop},
                                                        {"ON", PowerState::unknown}};
    for (const auto& [text, expected] : power) {
        simState().change([&text = text](auto& v) { v.power = text; });
        std::error_code ec;
        EXPECT_EQ(robot_->powerState(ec), expected) << text;
    }
    const std::pair<std::string, OperateMode> modes[] = {
        {"auto", OperateMode::automatic}, {"manual", OperateMode::manual}, {"Auto", OperateMode::unknown}};
    for (const auto& [text, expected] : modes) {
        simState().change([&text = text](auto& v) { v.mode = text; });
        std::error_code ec;
        EXPECT_EQ(robot_->operateMode(ec), expected) << text;
    }
}

TEST_F(StateTest, RepliesOfTheWrongKindBecome257) {
    for (const char* key : {"sys.power", "sys.mode", "sys.state", "sys.rt.jnt_pos", "sys.posture.flan_in_base",
                            "sys.posture", "sys.info", "cfg.get"}) {
        // An empty object is neither the text the power, mode and state queries decode nor the
        // array the joint query reads.
        sim_->script(key, Reply::value(Json::Value(Json::objectValue)));
    }
    // A pose arrives as an object with "trans" and "rot", as built further down, so this key takes
    // a number to get a reply that is plainly of another kind.
    sim_->script("sys.posture", Reply::value(Json::Value(3)));
    std::error_code ec;
    EXPECT_EQ(robot_->powerState(ec), PowerState::unknown);
    EXPECT_EQ(ec.value(), 257);
    EXPECT_EQ(robot_->operateMode(ec), OperateMode::unknown);
    EXPECT_EQ(ec.value(), 257);
    EXPECT_EQ(robot_->operationState(ec), OperationState::unknown);
    EXPECT_EQ(ec.value(), 257);
    EXPECT_TRUE(robot_->jointPos(ec).empty());
    EXPECT_EQ(ec.value(), 257);
    // On failure the pose readers return zeros, which could also be a real reading, so a caller
    // has to look at the error code to tell them apart.
    EXPECT_EQ(robot_->posture(CoordinateType::flangeInBase, ec), (std::array<double, 6>{}));
    EXPECT_EQ(ec.value(), 257);
    EXPECT_EQ(robot_->cartPosture(CoordinateType::endInRef, ec).trans, (std::array<double, 3>{}));
    EXPECT_TRUE(robot_->getRobotCfg_DHparam(false, ec).empty());
    EXPECT_EQ(ec.value(), 257);

    // The container is right this time and its element is wrong: the reader has to check the kind
    // of the elements as well, and returns no joints rather than a partly converted list.
    Json::Value texts(Json::arrayValue);
    texts.append("a");
    sim_->script("sys.rt.jnt_pos", Reply::value(texts));
    EXPECT_TRUE(robot_->jointPos(ec).empty());
    EXPECT_EQ(ec.value(), 257);
    Json::Value pose(Json::objectValue);
    pose["trans"] = Json::Value(Json::arrayValue);
    // Three entries each, the length a position and a rotation should have, so that nothing but
    // the text elements can cause the 257.
    for (int i = 0; i < 3; ++i) pose["trans"].append("a");
    pose["rot"] = pose["trans"];
    sim_->script("sys.posture", Reply::value(pose));
    robot_->cartPosture(CoordinateType::endInRef, ec);
    EXPECT_EQ(ec.value(), 257);

    sim_->script("sys.info", Reply::value(Json::Value("text")));
    // A failed read leaves the id empty. That differs from a good reply whose id is empty, which
    // the next test expects to read as "default".
    EXPECT_TRUE(robot_->robotInfo(ec).id.empty());
    EXPECT_EQ(ec.value(), 257);
}

TEST_F(StateTest, InformationJointsPosesAndDhParameters) {
    std::error_code ec;
    const Info info = robot_->robotInfo(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(info.id, "sim-controller-0001");
    EXPECT_EQ(info.type, "SimArm-7");
    EXPECT_EQ(info.joint_num, 7);

    const std::vector<double> joints{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    EXPECT_EQ(robot_->jointPos(ec), joints);
    EXPECT_EQ(robot_->jointVel(ec), std::vector<double>(7, 0.0));
    // The poses are the arm's forward kinematics at those joints; without a
    // tool the end is the flange.
    const std::array<double, 6> flange = flangePose(*sim_, joints);
    const std::array<double, 6> flangeRead = robot_->posture(CoordinateType::flangeInBase, ec);
    const std::array<double, 6> endRead = robot_->posture(CoordinateType::endInRef, ec);
    const CartesianPosition end = robot_->cartPosture(CoordinateType::endInRef, ec);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(flangeRead[i], flange[i], 1e-12) << i;
        EXPECT_NEAR(endRead[i], flange[i], 1e-12) << i;
        // cartPosture splits the pose that posture returns as six numbers in a row: for i = 1 this
        // compares trans[1], for i = 4 it compares rpy[1].
        EXPECT_NEAR(i < 3 ? end.trans[i] : end.rpy[i - 3], flange[i], 1e-12) << i;
    }

    // Forgets earlier requests, so the wait below finds the one made by the next call.
    sim_->clearRequests();
    EXPECT_EQ(robot_->getRobotCfg_DHparam(true, ec).back(), 180.0);
    auto request = sim_->waitForRequest("cfg.get", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->payload["func"].asString(), "std");
    EXPECT_EQ(robot_->getRobotCfg_DHparam(false, ec).back(), 0.0);
    // Waiting again moves on to the following request: the first wait took the one with "func",
    // this one takes the request made with false, which must leave the member out altogether.
    request = sim_->waitForRequest("cfg.get", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->payload.isMember("func"));

    // An error code from the controller reaches the caller as it is; 257 is kept for replies that
    // cannot be decoded.
    sim_->script("cfg.get", Reply::withCode(-1));
    EXPECT_TRUE(robot_->getRobotCfg_DHparam(false, ec).empty());
    EXPECT_EQ(ec.value(), -1);

    Json::Value info3 = Json::Value(Json::objectValue);
    // Two rules in one reply: an empty id is replaced by "default", and "version_3.0" wins over
    // "version" when both are present, so the result is 3.1.0 and not 1.0.
    info3["id"] = "";
    info3["version"] = "1.0";
    info3["version_3.0"] = "3.1.0";
    sim_->script("sys.info", Reply::value(info3));
    const Info scripted = robot_->robotInfo(ec);
    EXPECT_EQ(scripted.id, "default");
    EXPECT_EQ(scripted.version, "3.1.0");

    // Numbers of another kind convert as the JSON library converts them.
    Json::Value numeric(Json::objectValue);
    numeric["id"] = 42;
    numeric["version"] = "2.3.0";
    numeric["joint_num"] = 6.0;
    // An empty array in place of a text gives an empty type and no error, while 42 becomes "42"
    // and 6.0 becomes 6.
    numeric["type"] = Json::Value(Json::arrayValue);
    sim_->script("sys.info", Reply::value(numeric));
    const Info converted = robot_->robotInfo(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(converted.id, "42");
    EXPECT_EQ(converted.joint_num, 6);
    EXPECT_EQ(converted.type, "");
}

TEST_F(StateTest, PowerModeAndSwitchesSendTheirRequests) {
    std::error_code ec;
    robot_->setPowerState(true, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(robot_->powerState(ec), PowerState::on);
    auto request = sim_->waitForRequest("sys.power.on", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->payload.isNull());
    robot_->setPowerState(false, ec);
    EXPECT_EQ(robot_->powerState(ec), PowerState::off);

    robot_->setOperateMode(OperateMode::automatic, ec);
    EXPECT_EQ(robot_->operateMode(ec), OperateMode::automatic);
    robot_->setOperateMode(OperateMode::manual, ec);
    EXPECT_FALSE(ec);
    // Takes the earlier switch to automatic out of the way; the next wait then returns the switch
    // to manual, whose payload is checked.
    sim_->waitForRequest("sys.mode.switch", kStallDeadline);
    request = sim_->waitForRequest("sys.mode.switch", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->payload.asString(), "manual");

    robot_->setSimulationMode(true, ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(simState().values().ioSimulation);
    robot_->setTeachPendantMode(false, ec);
    EXPECT_FALSE(simState().values().teachPendant);
    // With the alarm set in the simulator, clearing it is refused, and the refusal comes back as
    // -1.
    simState().change([](auto& v) { v.servoAlarm = true; });
    robot_->clearServoAlarm(ec);
    EXPECT_EQ(ec.value(), -1);

    sim_->script("sys.power.on", Reply::value(Json::Value("yes")));
    robot_->setPowerState(true, ec);
    EXPECT_EQ(ec.value(), 257);
    sim_->script("sys.power.on", Reply::never());
    // Shortened this late so that the calls above keep their normal timeout. The request that is
    // never answered then ends after 100 ms with 263.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(100); });
    robot_->setPowerState(true, ec);
    EXPECT_EQ(ec.value(), 263);

    const std::string log = robotLog("sim-controller-0001");
    // The searched text stops after "(0,", which pins the logged result code without depending on
    // the message that follows it.
    EXPECT_NE(log.find("| setPowerState end, switch motor true (0,"), std::string::npos) << log;
    EXPECT_NE(log.find("| setOperationMode end, switch to "), std::string::npos) << log;
    EXPECT_NE(log.find("| setTeachPendantMode, enable: false (0,"), std::string::npos) << log;
}

TEST_F(StateTest, HmiDisconnectBehaviour) {
    std::error_code ec;
    robot_->setHmiDisconnectBehaviour(1, 800, ec);
    EXPECT_FALSE(ec);
    // Starts from values that differ from the ones set, so 1 and 800 can only have come from the
    // reply.
    int behaviour = -1;
    int time = -1;
    robot_->getHmiDisconnectBehaviour(behaviour, time, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(behaviour, 1);
    EXPECT_EQ(time, 800);

    sim_->script("sys.set_disconnection_behaviour", Reply::error(-5));
    robot_->setHmiDisconnectBehaviour(1, 800, ec);
    EXPECT_EQ(ec.value(), -5);
    sim_->script("sys.disconnection_behaviour", Reply::withCode(-3));
    robot_->getHmiDisconnectBehaviour(behaviour, time, ec);
    EXPECT_EQ(ec.value(), -3);
    EXPECT_EQ(behaviour, 1);  // unchanged on failure
}

TEST_F(StateTest, MotionControlModes) {
    std::error_code ec;
    auto& impl = robot_->impl();
    sim_->clearRequests();

    robot_->setMotionControlMode(MotionControlMode::RtCommand, ec);
    EXPECT_FALSE(ec) << ec.message();
    auto enable = sim_->waitForRequest("eci.enable", kStallDeadline);
    ASSERT_TRUE(enable);
    EXPECT_EQ(enable->payload["protocol_version"].asString(), "sdk" + BaseRobot::sdkVersion());
    EXPECT_EQ(impl.motionControlMode_.load(), MotionControlMode::RtCommand);
    // The command queue and real-time control exclude each other: entering RtCommand has to switch
    // the queue off.
    EXPECT_EQ(impl.nrtControl_->state(), BaseRobot::Impl::NrtControl::kOff);

    // Back to the queue: the controller is real-time controlling, so it is
    // disabled first, and the queue is reset and started again.
    robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(sim_->waitForRequest("eci.disable", kStallDeadline));
    EXPECT_TRUE(sim_->waitForRequest("move.reset", kStallDeadline));
    EXPECT_NE(impl.nrtControl_->state(), BaseRobot::Impl::NrtControl::kOff);
    EXPECT_EQ(impl.motionControlMode_.load(), MotionControlMode::NrtCommandMode);

    // Once more: nothing to disable, nothing to reset.
    const std::size_t resets = sim_->requests("move.reset").size();
    robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(sim_->requests("move.reset").size(), resets);
    // requests() still lists what waitForRequest has returned, so the single disable is the one
    // from the switch out of RtCommand.
    EXPECT_EQ(sim_->requests("eci.disable").size(), 1u);

    robot_->setMotionControlMode(MotionControlMode::NrtQLTask, ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(impl.taskControl_ != nullptr);
    EXPECT_EQ(impl.nrtControl_->state(), BaseRobot::Impl::NrtControl::kOff);

    // A value outside the modes used here is refused with 259, and the stored mode stays at the
    // last one that succeeded.
    robot_->setMotionControlMode(static_cast<MotionControlMode>(4), ec);
    EXPECT_EQ(ec.value(), 259);
    EXPECT_EQ(impl.motionControlMode_.load(), MotionControlMode::NrtQLTask);

    // A controller without the real-time interface answers -259 to the
    // disable, which counts as done.
    simState().change([](auto& v) {
        // Reporting "rci" makes the robot believe real-time control is running, so going to Idle
        // has to try the disable.
        v.state = "rci";
        v.rtInterface = false;
    });
    robot_->setMotionControlMode(MotionControlMode::Idle, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(impl.motionControlMode_.load(), MotionControlMode::Idle);
}

TEST(ModeBeforeConnecting, CreatesTheQueueAndKeepsTheModeOnFailure) {
    // Declared before the robot, so it is destroyed after it and the folder outlasts the robot's
    // use of it.
    TempWorkDir dir;
    TestRobot robot;
    std::error_code ec;
    robot.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    // Without a connection the switch fails with 256. The queue object exists afterwards all the
    // same, but the mode is not stored and stays Idle.
    EXPECT_EQ(ec.value(), 256);
    EXPECT_TRUE(robot.impl().nrtControl_ != nullptr);
    EXPECT_EQ(robot.impl().motionControlMode_.load(), MotionControlMode::Idle);
}

class RealtimeStateTest : public StateTest {
protected:
    // Sets up the stream step by step through the robot's internals: the receiver is configured
    // and listening first, then the controller learns the fields, address and port, and publishing
    // starts last, when there is somewhere to send. It returns void because the ASSERT macros need
    // that; a failure here leaves this helper, not the calling test.
    void subscribe(const std::set<std::string>& fields) {
        auto& receiver = robot_->impl().stream_.receiver();
        const std::string local = "127.0.78." + sim_->address().substr(sim_->address().rfind('.') + 1);
        receiver.config(1338, sim_->address(), local);
        ASSERT_EQ(receiver.setRecipe(fields, 7), 0);
        std::error_code ec;
        receiver.start(ec, true);
        ASSERT_FALSE(ec) << ec.message();
        Json::Value names(Json::arrayValue);
        // The controller is asked for the names requestedFields derives from the set, not for the
        // set itself.
        for (const auto& name : DataReceiver::requestedFields(fields)) names.append(name);
        auto& service = *robot_->impl().connection_.service();
        service.set("eci.fields.out", names, ec);
        ASSERT_FALSE(ec);
        service.set("eci.ip", Json::Value(local), ec);
        Json::Value port(Json::objectValue);
        // Read after start(), so the controller is told the port the receiver really has.
        port["broadcast_in"] = receiver.localPort();
        service.set("eci.port", port, ec);
        ASSERT_FALSE(ec);
        robot_->impl().commandCode("eci.pub.start", Json::Value(1), ec, internal::kResponseUnresolved);
        ASSERT_FALSE(ec);
        receiver.waitForReceiver();
    }
};

TEST_F(RealtimeStateTest, ReadersBeforeTheStreamThrow) {
    double value = 0;
    EXPECT_THROW(robot_->getStateData("ts", value), RealtimeStateException);
    EXPECT_THROW(robot_->updateRobotState(std::chrono::milliseconds(1)), RealtimeStateException);
    // Stopping a stream that never ran is allowed and must not send a stop request to the
    // controller.
    robot_->stopReceiveRobotState();
    EXPECT_TRUE(sim_->requests("eci.pub.stop").empty());
}

TEST_F(RealtimeStateTest, ReadsFieldsByType) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    subscribe({"q_m", "psi_m"});
    // A packet has to be taken before any field can be read; getStateData reads from what this
    // call brought.
    ASSERT_GT(robot_->updateRobotState(kStallDeadline), 0u);

    std::uint64_t ts = 0;
    double asDouble = -1;
    // "ts" was not among the subscribed names, yet it can be read. Its type must match exactly:
    // the same field asked for as a double gives -1 and leaves the variable as it was.
    EXPECT_EQ(robot_->getStateData("ts", ts), 0);
    EXPECT_EQ(robot_->getStateData("ts", asDouble), -1);
    EXPECT_EQ(asDouble, -1);

    std::array<double, 7> q{};
    EXPECT_EQ(robot_->getStateData("q_m", q), 0);
    std::array<double, 6> six{};
    // The nines show that a refused read writes nothing: seven joint values do not fit an array of
    // six, and none of them is copied.
    six.fill(9);
    EXPECT_EQ(robot_->getStateData("q_m", six), -1);
    EXPECT_EQ(six[0], 9);

    // A vector takes the field's length, here growing from 3 to 7. Unlike the array and the double
    // above, it is emptied when the read fails.
    std::vector<double> vector{1, 2, 3};
    EXPECT_EQ(robot_->getStateData("q_m", vector), 0);
    EXPECT_EQ(vector.size(), 7u);
    EXPECT_EQ(robot_->getStateData("nothing", vector), -1);
    EXPECT_TRUE(vector.empty());

    robot_->stopReceiveRobotState();
    // A second stop does nothing, so the controller sees a single request.
    robot_->stopReceiveRobotState();
    EXPECT_EQ(sim_->requests("eci.pub.stop").size(), 1u);
    EXPECT_THROW(robot_->updateRobotState(std::chrono::milliseconds(1)), RealtimeStateException);
}

TEST_F(RealtimeStateTest, DestroyingAReceivingRobotStopsTheStream) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    subscribe({"q_m"});
    // The destructor itself has to send the stop request: the simulator's list is read straight
    // afterwards, with no wait.
    robot_.reset();
    EXPECT_EQ(sim_->requests("eci.pub.stop").size(), 1u);
}

}  // namespace
}  // namespace qorvex::testing
