// The robot's non-real-time motion: queue control and jogging, appending in
// every form, immediate execution and the sample path, against the simulated
// controller's executor.

#include <cmath>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/xservice_fixture.h"
#include "robot_fixture.h"
#include "sim/arm/motion_sample_sim.h"
#include "sim/arm/motion_sim.h"
#include "sim/subsystems/robot_class_sim.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;
using tandu::sim::Reply;

std::error_code code(int value) { return internal::makeError(value); }

MoveLCommand moveL(double x) { return MoveLCommand(CartesianPosition(std::array<double, 6>{x, 0, 0.5, 0, 0, 0}), 500); }
MoveJCommand moveJ(double x) { return MoveJCommand(CartesianPosition(std::array<double, 6>{x, 0, 0.5, 0, 0, 0})); }
MoveAbsJCommand absJ(double j) { return MoveAbsJCommand(JointPosition{j, 0, 0, 0, 0, 0, 0}); }

// The number after "#" in a command id.
unsigned long idNumber(const std::string& id) { return std::stoul(id.substr(id.find('#') + 1)); }

// The execution records the robot reports, shared with its callback, which
// the robot may still call after a failed assertion has left the test.
struct ExecutionRecordLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<EventInfo> list;

    static void watch(BaseRobot& robot, const std::shared_ptr<ExecutionRecordLog>& log) {
        std::error_code ec;
        robot.setEventWatcher(
            Event::moveExecution,
            [log](const EventInfo& info) {
                {
                    std::lock_guard<std::mutex> lock(log->mutex);
                    log->list.push_back(info);
                }
                log->changed.notify_all();
            },
            ec);
        ASSERT_FALSE(ec);
    }
    // Waits for a record of `id` that reports it finished.
    bool waitForFinish(const std::string& id) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kStallDeadline, [&] {
            for (const EventInfo& info : list) {
                if (std::any_cast<std::string>(info.at("cmdID")) == id && std::any_cast<bool>(info.at("reachTarget")))
                    return true;
            }
            return false;
        });
    }
};

class RobotMotionTest : public RobotTest {
protected:
    void SetUp() override {
        RobotTest::SetUp();
        sim_ = startSim();
        standPowered(*sim_);
        robot_.connect(sim_->address());
        // The queue's start-up reset has arrived: later requests are ours.
        ASSERT_TRUE(sim_->waitForRequest("move.reset", kStallDeadline));
    }

    // A request that is answered only after everything sent before it has
    // arrived, so that what was not logged by then was never sent.
    void roundTrip() {
        std::error_code ec;
        robot_.operationState(ec);
        ASSERT_FALSE(ec) << ec.value();
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    TestRobot robot_;
};

TEST_F(RobotTest, EverythingBeforeTheFirstConnectionIsRefused) {
    TestRobot robot;
    std::string id = "kept";
    std::error_code ec;
    robot.moveAppend(std::vector<MoveLCommand>{moveL(0)}, id, ec);
    EXPECT_EQ(ec, code(255));
    robot.moveAppend({moveL(0), moveL(1)}, id, ec);
    EXPECT_EQ(ec, code(255));
    robot.moveAppend(MoveWaitCommand(5ms), id, ec);
    EXPECT_EQ(ec, code(255));
    // The queue is looked for before the list.
    robot.moveAppend(std::vector<MoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(255));
    EXPECT_EQ(id, "kept");

    robot.executeCommand(std::vector<MoveLCommand>{}, ec);
    EXPECT_EQ(ec, code(255));
    robot.moveStart(ec);
    EXPECT_EQ(ec, code(255));
    robot.moveReset(ec);
    EXPECT_EQ(ec, code(255));
    robot.stop(ec);
    EXPECT_EQ(ec, code(255));
    robot.startJog(JogOpt::Space::world, 0.5, 1.0, 0, true, ec);
    EXPECT_EQ(ec, code(255));
    robot.addSamplePathCommand(moveL(0), ec);
    EXPECT_EQ(ec, code(262));
    // Asked of the channel, which exists but is not connected.
    EXPECT_TRUE(robot.getSamplePathResult(0.5, ec).empty());
    EXPECT_EQ(ec, code(256));
    robot.resetMoveInfoWatch(ec);
    EXPECT_EQ(ec, code(256));
}

TEST_F(RobotMotionTest, QueueControlSendsItsRequestsAndMapsReplies) {
    std::error_code ec;
    robot_.moveStart(ec);
    EXPECT_EQ(ec, code(768)) << "nothing queued";

    std::string id;
    robot_.moveAppend(moveL(0), id, ec);
    ASSERT_FALSE(ec);
    robot_.moveStart(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(sim_->extension<tandu::sim::MotionSim>().waitForFinished(1, kStallDeadline));

    robot_.stop(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(sim_->waitForRequest("move.pause", kStallDeadline));
    sim_->scriptNext("move.pause", Reply::withCode(-1));
    robot_.stop(ec);
    EXPECT_EQ(ec, code(769));

    robot_.moveReset(ec);
    EXPECT_FALSE(ec);
    const auto reset = sim_->waitForRequest("move.reset", kStallDeadline);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->payload["remain_traj"], Json::Value(true));
    sim_->scriptNext("move.reset", Reply::withCode(-7));
    robot_.moveReset(ec);
    EXPECT_EQ(ec, code(-7));
}

TEST_F(RobotMotionTest, JogIsCheckedSentAndEndedByTheNextStop) {
    std::error_code ec;
    for (const auto& [rate, step] : {std::pair{0.005, 1.0}, {1.5, 1.0}, {0.5, 0.0}}) {
        robot_.startJog(JogOpt::Space::world, rate, step, 0, true, ec);
        EXPECT_EQ(ec, code(258)) << rate << " " << step;
    }
    roundTrip();
    EXPECT_TRUE(sim_->requests("move.jog").empty());

    robot_.startJog(JogOpt::Space::world, 0.01, 2.5, 3, false, ec);
    ASSERT_FALSE(ec);
    const auto jog = sim_->waitForRequest("move.jog", kStallDeadline);
    ASSERT_TRUE(jog);
    EXPECT_EQ(jog->payload["space"], Json::Value(static_cast<int>(JogOpt::Space::world)));
    EXPECT_EQ(jog->payload["rate"], Json::Value(0.01));
    EXPECT_EQ(jog->payload["step"], Json::Value(2.5));
    EXPECT_EQ(jog->payload["index"].asUInt(), 3u);
    EXPECT_EQ(jog->payload["direction"], Json::Value(false));

    robot_.stop(ec);
    EXPECT_FALSE(ec);
    const auto stop = sim_->waitForRequest("move.stop", kStallDeadline);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->payload["task_space"], Json::Value(1));
    robot_.stop(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(sim_->waitForRequest("move.pause", kStallDeadline));
}

TEST_F(RobotMotionTest, TheThreeFormsSendTheSameRequestUnderConsecutiveIds) {
    std::error_code ec;
    std::string first;
    std::string second;
    std::string third;
    robot_.moveAppend(std::vector<MoveJCommand>{moveJ(0.25)}, first, ec);
    ASSERT_FALSE(ec) << ec.value();
    robot_.moveAppend({moveJ(0.25)}, second, ec);
    ASSERT_FALSE(ec) << ec.value();
    robot_.moveAppend(moveJ(0.25), third, ec);
    ASSERT_FALSE(ec) << ec.value();

    const auto requests = sim_->requests("move.jc");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].id.asString(), first);
    EXPECT_EQ(requests[1].id.asString(), second);
    EXPECT_EQ(requests[2].id.asString(), third);
    EXPECT_EQ(requests[1].payload, requests[0].payload);
    EXPECT_EQ(requests[2].payload, requests[0].payload);
    EXPECT_EQ(first.rfind("j#", 0), 0u) << first;
    EXPECT_EQ(idNumber(second), idNumber(first) + 1);
    EXPECT_EQ(idNumber(third), idNumber(second) + 1);

    // A joint list and then a linear list: prefixes of their own, one
    // counter.
    std::string joint;
    std::string linear;
    robot_.moveAppend(std::vector<MoveJCommand>{moveJ(0)}, joint, ec);
    robot_.moveAppend(std::vector<MoveLCommand>{moveL(0)}, linear, ec);
    EXPECT_EQ(joint.rfind("j#", 0), 0u) << joint;
    EXPECT_EQ(linear.rfind("l#", 0), 0u) << linear;
    EXPECT_EQ(idNumber(linear), idNumber(joint) + 1);

    std::string wait;
    robot_.moveAppend(MoveWaitCommand(20ms), wait, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(wait.rfind("wait#", 0), 0u) << wait;
}

TEST_F(RobotMotionTest, CountsOutsideOneToHundredAreRefusedAndHundredIsOneRequest) {
    std::error_code ec;
    std::string id = "kept";
    robot_.moveAppend(std::vector<MoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(259));
    robot_.moveAppend(std::initializer_list<MoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(259));
    robot_.moveAppend(std::vector<MoveLCommand>(101, moveL(0)), id, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(id, "kept");

    robot_.moveAppend(std::vector<MoveLCommand>(100, moveL(0)), id, ec);
    EXPECT_FALSE(ec) << ec.value();
    const auto requests = sim_->requests("move.l");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id.asString(), id);
    EXPECT_EQ(requests[0].payload["path"].size(), 100u);
}

TEST_F(RobotMotionTest, NumbersTheArmCannotTakeAreNeverSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MoveLCommand nanTarget = moveL(nan);
    MoveLCommand infRate = moveL(0);
    infRate.rotSpeed = inf;
    MoveLCommand negativeSpeed = moveL(0);
    negativeSpeed.speed = -5;
    MoveLCommand negativeZone = moveL(0);
    negativeZone.zone = -2;
    MoveLCommand badOffset = moveL(0);
    badOffset.offset =
        CartesianPosition::Offset(CartesianPosition::Offset::offs, Frame(std::array<double, 6>{0, inf, 0, 0, 0, 0}));
    MoveLCommand badElbow = moveL(0);
    badElbow.target.elbow = nan;

    std::error_code ec;
    std::string id = "kept";
    for (const MoveLCommand& bad : {nanTarget, infRate, negativeSpeed, negativeZone, badOffset, badElbow}) {
        // One bad command spoils the whole list.
        robot_.moveAppend({moveL(0), bad}, id, ec);
        EXPECT_EQ(ec, code(259));
        robot_.executeCommand({bad}, ec);
        EXPECT_EQ(ec, code(259));
        robot_.addSamplePathCommand(bad, ec);
        EXPECT_EQ(ec, code(259));
    }
    MoveAbsJCommand badJoint = absJ(inf);
    robot_.moveAppend(badJoint, id, ec);
    EXPECT_EQ(ec, code(259));
    MoveCFCommand badAngle(CartesianPosition(), CartesianPosition(), nan);
    robot_.moveAppend(badAngle, id, ec);
    EXPECT_EQ(ec, code(259));
    robot_.moveAppend(MoveWaitCommand(-1ms), id, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_TRUE(robot_.getSamplePathResult(nan, ec).empty());
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(id, "kept");

    // A negative rate other than -1 still means "not given".
    MoveLCommand notGiven = moveL(0);
    notGiven.rotSpeed = -0.5;
    robot_.moveAppend(notGiven, id, ec);
    EXPECT_FALSE(ec);

    roundTrip();
    const auto sent = sim_->requests("move.l");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id.asString(), id);
    EXPECT_TRUE(sim_->requests("move.cf").empty());
    EXPECT_TRUE(sim_->requests("move.j").empty());
    EXPECT_TRUE(sim_->requests("move.wait").empty());
    EXPECT_TRUE(sim_->requests("move.add_sample_point").empty());
    EXPECT_TRUE(sim_->requests("move.get_sample_result").empty());
}

TEST_F(RobotMotionTest, WrongModeIsRefusedEvenForAnEmptyList) {
    std::error_code ec;
    robot_.setMotionControlMode(MotionControlMode::NrtQLTask, ec);
    ASSERT_FALSE(ec) << ec.value();
    std::string id = "kept";
    robot_.moveAppend(std::vector<MoveLCommand>{}, id, ec);
    EXPECT_EQ(ec, code(262));
    robot_.moveAppend(moveL(0), id, ec);
    EXPECT_EQ(ec, code(262));
    EXPECT_EQ(id, "kept");
    roundTrip();
    EXPECT_TRUE(sim_->requests("move.l").empty());

    robot_.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    ASSERT_FALSE(ec) << ec.value();
    robot_.moveAppend(moveL(0), id, ec);
    EXPECT_FALSE(ec);
    EXPECT_NE(id, "kept");
}

TEST_F(RobotMotionTest, RefusedImmediateSendReportsItsCodeAndTheId) {
    sim_->scriptNext("move.l", Reply::withCode(-16));
    std::error_code ec;
    std::string id = "kept";
    robot_.moveAppend(moveL(0), id, ec);
    EXPECT_EQ(ec, code(-16));
    EXPECT_EQ(id.rfind("l#", 0), 0u) << id;
    const auto request = sim_->waitForRequest("move.l", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id.asString(), id);
}

TEST_F(RobotMotionTest, ExecuteSendsANumericIdMoveAndThenContinues) {
    std::error_code ec;
    robot_.executeCommand({moveL(0.25), moveL(0.5)}, ec);
    EXPECT_FALSE(ec) << ec.value();
    const auto move = sim_->waitForRequest("move.l", kStallDeadline);
    const auto resume = sim_->waitForRequest("move.continue", kStallDeadline);
    ASSERT_TRUE(move);
    ASSERT_TRUE(resume);
    EXPECT_TRUE(move->id.isIntegral()) << move->raw;
    EXPECT_EQ(move->payload["path"].size(), 2u);
    EXPECT_LT(move->sequence, resume->sequence);
    EXPECT_TRUE(sim_->extension<tandu::sim::MotionSim>().waitForFinished(2, kStallDeadline));

    // The initializer-list and vector forms send the same body, under the
    // kind of the type.
    robot_.executeCommand(std::vector<MoveLCommand>{moveL(0.25), moveL(0.5)}, ec);
    EXPECT_FALSE(ec);
    const auto again = sim_->waitForRequest("move.l", kStallDeadline);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, move->payload);
    robot_.executeCommand({moveJ(0)}, ec);
    EXPECT_TRUE(sim_->waitForRequest("move.jc", kStallDeadline));
    robot_.executeCommand({absJ(0)}, ec);
    EXPECT_TRUE(sim_->waitForRequest("move.j", kStallDeadline));

    robot_.executeCommand(std::vector<MoveLCommand>{}, ec);
    EXPECT_EQ(ec, code(259));
    robot_.executeCommand(std::vector<MoveLCommand>(101, moveL(0)), ec);
    EXPECT_EQ(ec, code(259));
}

// A controller whose "move" interface is above 12 answers motion requests: a
// refusal or a missing answer is reported, logged and not continued.
TEST_F(RobotMotionTest, ExecuteRefusedByTheControllerIsNotContinued) {
    sim_->scriptNext("move.l", Reply::withCode(-3));
    std::error_code ec;
    robot_.executeCommand({moveL(0)}, ec);
    EXPECT_EQ(ec, code(-3));
    sim_->scriptNext("move.l", Reply::error(-20, "bad"));
    robot_.executeCommand({moveL(0)}, ec);
    EXPECT_EQ(ec, code(-20));
    changeTimeouts(robot_, [](internal::Timeouts& t) { t.request = 100ms; });
    sim_->scriptNext("move.l", Reply::never());
    robot_.executeCommand({moveL(0)}, ec);
    EXPECT_EQ(ec, code(263));
    changeTimeouts(robot_, [](internal::Timeouts& t) { t.request = 2s; });
    roundTrip();
    EXPECT_EQ(sim_->requests("move.l").size(), 3u);
    EXPECT_TRUE(sim_->requests("move.continue").empty());

    const std::string log = robotLog("sim-controller-0001");
    for (const char* line :
         {"| Execute command move.l (-3,", "| Execute command move.l (-20,", "| Execute command move.l (263,"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("| executeCommand ("), std::string::npos) << log;
}

// A controller that refuses to continue keeps the motion it took: the
// refusal is the call's result and its log line's, and the motion is
// dropped, so that a later moveStart, meant for something else, finds
// nothing to set going and the arm stays where it stands.
TEST_F(RobotMotionTest, ExecuteWhoseContinueIsRefusedReportsTheRefusalAndLeavesNothingToStart) {
    using tandu::sim::SimController;
    const auto power = [](const char* on) {
        return [on](SimController& sim) {
            sim.extension<tandu::sim::RobotState>().change([on](tandu::sim::RobotStateValues& v) { v.power = on; });
        };
    };
    const auto dragging = [](bool on) {
        return [on](SimController& sim) {
            sim.extension<tandu::sim::RobotClassState>().change(
                [on](tandu::sim::RobotClassValues& v) { v.dragging = on; });
        };
    };
    struct Refusal {
        const char* what;
        std::function<void(SimController&)> refuse;
        std::function<void(SimController&)> allow;
        int code;
        const char* logged;
    };
    const Refusal refusals[] = {
        {"motors off", power("off"), power("on"), -17, "| executeCommand (-17,"},
        {"hand-guided", dragging(true), dragging(false), -20, "| executeCommand (-20,"},
        {"any other code", [](SimController& sim) { sim.scriptNext("move.continue", Reply::withCode(-5)); },
         [](SimController&) {}, -5, "| executeCommand (-5,"},
        {"-1, as the start reads it", [](SimController& sim) { sim.scriptNext("move.continue", Reply::withCode(-1)); },
         [](SimController&) {}, 768, "| executeCommand (768,"},
    };
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::vector<double> standing = state(*sim_).values().jointPos;
        r.refuse(*sim_);
        std::error_code ec;
        robot_.executeCommand({absJ(0.6)}, ec);
        EXPECT_EQ(ec, code(r.code));
        EXPECT_TRUE(motion.values().pending.empty());
        r.allow(*sim_);
        robot_.moveStart(ec);
        EXPECT_EQ(ec, code(768));
        roundTrip();
        EXPECT_FALSE(motion.values().running);
        EXPECT_EQ(state(*sim_).values().jointPos, standing);
        EXPECT_NE(robotLog("sim-controller-0001").find(r.logged), std::string::npos) << r.logged;
    }
}

// At interface 12 or below the controller need not answer motion requests,
// or answers late: the motion is continued without waiting for it.
TEST_F(RobotTest, ExecuteOnAnOlderInterfaceContinuesWithoutTheAnswer) {
    tandu::sim::SimOptions options;
    options.interfaceVersions["move"] = 12;
    auto sim = startSim(options);
    sim->script("move.l", Reply::never());
    // The continue is taken: what is sent, and when, is the matter here.
    sim->script("move.continue", Reply::withCode(0));
    TestRobot robot;
    robot.connect(sim->address());
    std::error_code ec;
    robot.executeCommand({moveL(0)}, ec);
    EXPECT_EQ(ec, code(0));
    const auto move = sim->waitForRequest("move.l", kStallDeadline);
    const auto resume = sim->waitForRequest("move.continue", kStallDeadline);
    ASSERT_TRUE(move);
    ASSERT_TRUE(resume);
    EXPECT_LT(move->sequence, resume->sequence);
}

// Such a controller may never answer: nothing is left in the channel waiting
// for answers that do not come, however many moves are executed.
TEST_F(RobotTest, ExecuteOnAnOlderInterfaceKeepsNothingForTheAnswer) {
    tandu::sim::SimOptions options;
    options.interfaceVersions["move"] = 12;
    options.maxLoggedRequests = 1000;
    auto sim = startSim(options);
    sim->script("move.l", Reply::never());
    sim->script("move.continue", Reply::withCode(0));
    TestRobot robot;
    robot.connect(sim->address());
    XService& channel = *implOf(robot).connection_.service();
    const auto pending = [&] {
        return internal::testing::XServiceProbe::callbacks(channel) +
               internal::testing::XServiceProbe::waiting(channel);
    };
    const std::size_t before = pending();
    for (int call = 0; call < 20000; ++call) {
        std::error_code ec;
        robot.executeCommand({moveL(0)}, ec);
        ASSERT_EQ(ec, code(0)) << "call " << call;
        if (call % 5000 == 0) {
            ASSERT_EQ(pending(), before) << "after " << call + 1 << " calls";
        }
    }
    EXPECT_EQ(pending(), before);
    // A late answer, when one comes, is dropped.
    const auto move = sim->waitForRequest("move.l", kStallDeadline);
    ASSERT_TRUE(move);
    sim->pushReply(*move, 0);
    std::error_code ec;
    robot.operationState(ec);
    ASSERT_FALSE(ec) << ec.value();
    EXPECT_EQ(pending(), before);
}

TEST_F(RobotMotionTest, SamplePathPointsCarryTheirKindAndComeBackSampled) {
    auto& sample = sim_->extension<tandu::sim::MotionSampleSim>();
    std::error_code ec;
    EXPECT_TRUE(robot_.getSamplePathResult(0.5, ec).empty());
    EXPECT_EQ(ec, code(768)) << "empty path";

    robot_.addSamplePathCommand(moveJ(0.25), ec);
    EXPECT_FALSE(ec);
    robot_.addSamplePathCommand(absJ(0.5), ec);
    EXPECT_FALSE(ec);
    MoveCFCommand circle(CartesianPosition(), CartesianPosition(), 1.5);
    robot_.addSamplePathCommand(circle, ec);
    EXPECT_FALSE(ec);
    const auto points = sample.values().points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0]["type"], Json::Value("jc"));
    EXPECT_FALSE(points[0].isMember("path"));
    EXPECT_EQ(points[1]["type"], Json::Value("j"));
    EXPECT_EQ(points[2]["type"], Json::Value("cf"));
    EXPECT_EQ(points[2]["circle"]["angle"], Json::Value(1.5));

    const auto result = robot_.getSamplePathResult(1, ec);
    EXPECT_FALSE(ec);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0], (std::vector<double>{0.25, 0, 0.5, 0, 0, 0}));
    EXPECT_EQ(result[1], (std::vector<double>{0.5, 0, 0, 0, 0, 0, 0}));
    const auto last = sim_->requests("move.get_sample_result").back();
    EXPECT_EQ(last.payload["percent"].type(), Json::realValue) << last.raw;

    sample.change([](tandu::sim::MotionSampleValues& v) { v.limit = 3; });
    robot_.addSamplePathCommand(moveL(0), ec);
    EXPECT_EQ(ec, code(770));
    sim_->scriptNext("move.add_sample_point", Reply::withCode(-5));
    robot_.addSamplePathCommand(moveL(0), ec);
    EXPECT_EQ(ec, code(-5));
    sim_->scriptNext("move.add_sample_point", Reply::value("yes"));
    robot_.addSamplePathCommand(moveL(0), ec);
    EXPECT_EQ(ec, code(257));
}

TEST_F(RobotMotionTest, ResetMoveInfoWatchWatchesTheFeedbackTopic) {
    sim_->clearRequests();
    std::error_code ec;
    robot_.resetMoveInfoWatch(ec);
    EXPECT_FALSE(ec);
    const auto watch = sim_->waitForRequest("move.last_error_with_setting", kStallDeadline);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->verb, "w");
    EXPECT_EQ(watch->payload, Json::Value(true));
}

TEST_F(RobotMotionTest, AppendsResumeAfterADropWithPointsInFlight) {
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    auto& queue = *robot_.impl().nrtControl_;
    queue.setMaxCacheSize(2);
    auto records = std::make_shared<ExecutionRecordLog>();
    ExecutionRecordLog::watch(robot_, records);
    std::error_code ec;

    // Two points fill the cache; the third node waits behind them.
    std::string first;
    std::string second;
    std::string waiting;
    robot_.moveAppend(moveL(0), first, ec);
    robot_.moveAppend(moveL(1), second, ec);
    robot_.moveAppend(moveL(2), waiting, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(motion.waitForReceived(2, kStallDeadline));
    ASSERT_EQ(queue.inFlight(), 2);

    // The reset after the reconnection is held back, so that the next append
    // comes while the queue is still recovering.
    sim_->scriptNext("move.reset", Reply::withCode(0).after(300ms));
    sim_->dropConnections();
    ASSERT_TRUE(sim_->waitForAccepted(2, kStallDeadline));
    const auto reset = sim_->waitForRequest("move.reset", kStallDeadline);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->payload["remain_traj"], Json::Value(false));
    std::string after;
    robot_.moveAppend(moveL(3), after, ec);
    EXPECT_FALSE(ec);

    // Each lost command is reported once, in the order they were appended.
    {
        std::unique_lock<std::mutex> lock(records->mutex);
        ASSERT_TRUE(records->changed.wait_for(lock, kStallDeadline, [&] { return records->list.size() >= 3; }));
        ASSERT_EQ(records->list.size(), 3u);
        const std::string lostIds[] = {first, second, waiting};
        for (std::size_t i = 0; i < 3; ++i) {
            const EventInfo& lost = records->list[i];
            EXPECT_EQ(std::any_cast<std::string>(lost.at("cmdID")), lostIds[i]);
            EXPECT_EQ(std::any_cast<std::error_code>(lost.at("error")), code(256));
            EXPECT_FALSE(std::any_cast<bool>(lost.at("reachTarget")));
        }
    }
    // The append made during the recovery left after the reset, and counts.
    ASSERT_TRUE(sim_->waitFor([&] { return sim_->requests("move.l").size() >= 3; }, kStallDeadline));
    const auto moves = sim_->requests("move.l");
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves.back().id, Json::Value(after));
    EXPECT_GT(moves.back().sequence, reset->sequence);
    roundTrip();
    EXPECT_EQ(queue.inFlight(), 1);

    // And the queue runs it.
    robot_.moveStart(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(motion.waitForFinished(1, kStallDeadline));
    EXPECT_TRUE(waitUntil([&] { return queue.inFlight() == 0; }));
}

// A finish report that arrives after a reset, for a command the reset
// dropped, must not free room that the commands sent since still hold.
TEST_F(RobotMotionTest, LateFinishOfACommandDroppedByAResetKeepsLaterPointsCounted) {
    auto& motion = sim_->extension<tandu::sim::MotionSim>();
    auto& queue = *robot_.impl().nrtControl_;
    auto records = std::make_shared<ExecutionRecordLog>();
    ExecutionRecordLog::watch(robot_, records);
    std::error_code ec;
    robot_.setMaxCacheSize(2, ec);
    ASSERT_FALSE(ec);

    std::string dropped;
    robot_.moveAppend({moveL(0), moveL(1)}, dropped, ec);
    ASSERT_FALSE(ec);
    robot_.moveReset(ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(queue.inFlight(), 0);
    std::string first;
    std::string second;
    robot_.moveAppend(moveL(2), first, ec);
    robot_.moveAppend(moveL(3), second, ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(queue.inFlight(), 2);

    // Late: the reset had already dropped the command it reports.
    motion.sendFeedback(tandu::sim::MotionSim::feedback(dropped, 0, "finish"));
    ASSERT_TRUE(records->waitForFinish(dropped));
    EXPECT_EQ(queue.inFlight(), 2) << "the late report took a point of the new commands";

    // The new commands' own reports free their room.
    ASSERT_EQ(motion.finishNext(1), 1u);
    ASSERT_TRUE(records->waitForFinish(first));
    EXPECT_EQ(queue.inFlight(), 1);
    std::string third;
    robot_.moveAppend(moveL(4), third, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(queue.inFlight(), 2);
    EXPECT_EQ(motion.values().received.back(), third);
}

// The controller refuses the reset that starts the queue when the robot
// connects: an append then is refused at once, instead of being sent and
// dropped unheard by the reset that brings the queue up later.
TEST_F(RobotTest, AppendWhileTheQueueStartWasRefusedIsRefusedUntilMoveStartBringsItUp) {
    auto sim = startSim();
    standPowered(*sim);
    auto& motion = sim->extension<tandu::sim::MotionSim>();
    sim->scriptNext("move.reset", Reply::withCode(-17));
    TestRobot robot;
    robot.connect(sim->address());
    auto records = std::make_shared<ExecutionRecordLog>();
    ExecutionRecordLog::watch(robot, records);

    std::string id = "kept";
    std::error_code ec;
    robot.moveAppend(moveL(0), id, ec);
    EXPECT_EQ(ec, code(255));
    robot.moveAppend(std::vector<MoveJCommand>{moveJ(0), moveJ(1)}, id, ec);
    EXPECT_EQ(ec, code(255));
    EXPECT_EQ(id, "kept");
    robot.operationState(ec);  // answered after everything sent before it
    ASSERT_FALSE(ec);
    EXPECT_TRUE(motion.values().received.empty());

    // moveStart makes the reset again; taken now, the queue is up (and has
    // nothing to run), and appends go through and run.
    robot.moveStart(ec);
    EXPECT_EQ(ec, code(768));
    // A pose the arm reaches inside its joint limits: where it stands.
    const MoveLCommand reachable(CartesianPosition(flangePose(*sim, state(*sim).values().jointPos)), 500);
    robot.moveAppend(reachable, id, ec);
    EXPECT_FALSE(ec);
    robot.moveStart(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(records->waitForFinish(id));
}

// A switch into NrtCommandMode starts the queue with a reset of the
// controller's queue; refused, its code is the switch's result. The mode is
// switched all the same and the queue stays off until moveStart brings it up.
TEST_F(RobotMotionTest, ModeSwitchWhoseQueueResetIsRefusedReportsTheRefusal) {
    std::error_code ec;
    robot_.setMotionControlMode(MotionControlMode::NrtQLTask, ec);  // the queue goes off
    ASSERT_FALSE(ec) << ec.value();
    sim_->scriptNext("move.reset", Reply::withCode(-17));
    robot_.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    EXPECT_EQ(ec, code(-17));
    EXPECT_EQ(implOf(robot_).motionControlMode_.load(), MotionControlMode::NrtCommandMode);
    std::string id;
    robot_.moveAppend(moveL(0), id, ec);
    EXPECT_EQ(ec, code(255));
    robot_.moveStart(ec);
    EXPECT_EQ(ec, code(768));
    robot_.setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
    EXPECT_FALSE(ec) << ec.value();
}

TEST_F(RobotMotionTest, RobotLogNamesEachPointTheIdAndEveryOutcome) {
    std::error_code ec;
    std::string id;
    robot_.moveAppend(moveL(0.25), id, ec);
    ASSERT_FALSE(ec);
    robot_.moveAppend(std::vector<MoveLCommand>{}, id, ec);
    robot_.executeCommand({moveJ(0.5)}, ec);
    ASSERT_FALSE(ec);
    // Both points done, the queue is empty: the start finds nothing to run.
    ASSERT_TRUE(sim_->extension<tandu::sim::MotionSim>().waitForFinished(2, kStallDeadline));
    robot_.moveStart(ec);
    robot_.startJog(JogOpt::Space::world, 0.5, 2, 1, true, ec);

    const std::string log = robotLog("sim-controller-0001");
    EXPECT_NE(log.find("| Process posture trans:[0.25, 0, 0.5], rpy:[0, 0, 0] , s:500, z:-1, js:-1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("| Append cmd " + id), std::string::npos) << log;
    EXPECT_NE(log.find("| appendCommand end, ec: (0,"), std::string::npos) << log;
    EXPECT_NE(log.find("| appendCommand end, ec: (259,"), std::string::npos) << log;
    EXPECT_NE(log.find("| executeCommand (0,"), std::string::npos) << log;
    EXPECT_NE(log.find("| moveStart end (768,"), std::string::npos) << log;
    EXPECT_NE(log.find("| startJog end, space: world, rate: 50%, step: 2, index: 1, direction: true (0,"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace qorvex::testing
