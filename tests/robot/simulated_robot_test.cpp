// Queued motion judged by where the simulated robot went, read back from the
// controller's state through its joint query and its state stream, never
// from what the library sent; and the robot each model plays.

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "loopback_source.h"
#include "robot_class_fixture.h"
#include "rt/rt_fixture.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/robot_motion.h"
#include "sim/arm/robot_state.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;

template <class Robot>
class SimulatedPath : public RobotClassTest {
protected:
    static constexpr unsigned short N = Robot::kAxes;
    using Joints = std::array<double, N>;

    void SetUp() override {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity(modelOf(N));
        // Slow moves take their time: the pause below catches one under way.
        options.longestMove = 20s;
        sim_ = startSim(options);
        robot_ = std::make_unique<Robot>(sim_->address(), localAddressFor(*sim_));
        std::error_code ec = readyForQueuedMoves(*robot_);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        robot_.reset();
        sim_.reset();
    }

    Joints queried() {
        std::error_code ec;
        const Joints q = robot_->jointPos(ec);
        EXPECT_FALSE(ec) << ec.message();
        return q;
    }
    // The flange pose of the simulator's arm at `q`, as a command takes it.
    CartesianPosition poseAt(const Joints& q) {
        const std::array<double, 6> pose = flangePose(*sim_, std::vector<double>(q.begin(), q.end()));
        return CartesianPosition(pose);
    }
    static Joints offset(const Joints& q, double scale) {
        const std::array<double, 7> direction{0.5, -0.4, 0.3, 0.6, -0.5, 0.4, -0.3};
        Joints out = q;
        for (unsigned i = 0; i < N; ++i) out[i] += scale * direction[i];
        return out;
    }

    // Runs one queued command to its end; false when its feedback did not
    // come.
    template <class Command>
    bool runOne(const Command& command) {
        auto& motion = sim_->extension<tandu::sim::MotionSim>();
        const std::size_t finished = motion.values().finished;
        std::error_code ec;
        std::string id;
        robot_->moveAppend(command, id, ec);
        EXPECT_FALSE(ec) << ec.message();
        robot_->moveStart(ec);
        return motion.waitForFinished(finished + 1, kStallDeadline);
    }

    // Whether the stream's "q_m" comes to show `expected` (packets sent
    // before may still wait in the socket).
    bool streamShows(const Joints& expected) {
        Joints q{};
        return waitUntil([&] {
            robot_->updateRobotState(100ms);
            return robot_->getStateData("q_m", q) == 0 && q == expected;
        });
    }

    void expectPose(const Joints& q, const CartesianPosition& target, const char* what) {
        const CartesianPosition reached = poseAt(q);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(reached.trans[i], target.trans[i], 1e-6) << what << " trans " << i;
            // RPY of the same rotation: compared through the angle between them.
        }
        const KDL::Rotation a = KDL::Rotation::RPY(reached.rpy[0], reached.rpy[1], reached.rpy[2]);
        const KDL::Rotation b = KDL::Rotation::RPY(target.rpy[0], target.rpy[1], target.rpy[2]);
        KDL::Vector axis;
        EXPECT_LT((a.Inverse() * b).GetRotAngle(axis), 1e-6) << what;
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<Robot> robot_;
};

using PathArms = ::testing::Types<CobotOf<6>, CobotOf<7>>;
TYPED_TEST_SUITE(SimulatedPath, PathArms);

// A path of each kind of move: every command ends with the joints at its
// target (Cartesian targets through the arm's kinematics), as the query and
// the state stream both report.
TYPED_TEST(SimulatedPath, EachMoveEndsAtItsTarget) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    constexpr unsigned short N = TypeParam::kAxes;
    using Joints = typename TestFixture::Joints;
    this->robot_->startReceiveRobotState(1ms, {"q_m", "pos_m"});
    const Joints start = this->queried();
    EXPECT_TRUE(this->streamShows(start));

    const Joints absolute = TestFixture::offset(start, 0.4);
    MoveAbsJCommand moveAbsJ(JointPosition(std::vector<double>(absolute.begin(), absolute.end())), 500, 0);
    ASSERT_TRUE(this->runOne(moveAbsJ));
    const Joints afterAbsJ = this->queried();
    for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(afterAbsJ[i], absolute[i], 1e-12) << i;
    EXPECT_TRUE(this->streamShows(afterAbsJ));

    struct Case {
        const char* name;
        double scale;  // of the joint offset whose flange pose is the target
        std::function<bool(const CartesianPosition& target, const CartesianPosition& aux)> run;
    };
    const std::vector<Case> cases{
        {"MoveJ", 0.2,
         [&](const CartesianPosition& t, const CartesianPosition&) { return this->runOne(MoveJCommand(t, 500, 0)); }},
        {"MoveL", 0.05,
         [&](const CartesianPosition& t, const CartesianPosition&) { return this->runOne(MoveLCommand(t, 300, 0)); }},
        {"MoveC", -0.1,
         [&](const CartesianPosition& t, const CartesianPosition& aux) {
             return this->runOne(MoveCCommand(t, aux, 300, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Joints from = this->queried();
        const CartesianPosition target = this->poseAt(TestFixture::offset(from, c.scale));
        const CartesianPosition aux = this->poseAt(TestFixture::offset(from, c.scale / 2));
        ASSERT_TRUE(c.run(target, aux));
        const Joints joints = this->queried();
        EXPECT_NE(joints, from);
        this->expectPose(joints, target, "query");
        EXPECT_TRUE(this->streamShows(joints));
        std::error_code ec;
        const std::array<double, 6> flange = this->robot_->posture(CoordinateType::flangeInBase, ec);
        ASSERT_FALSE(ec);
        for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(flange[i], target.trans[i], 1e-6) << i;
    }
    this->robot_->stopReceiveRobotState();
}

// Pause stops the joints part way and the next start takes them on to the
// target; a reset drops the rest of the move where the joints stand.
TYPED_TEST(SimulatedPath, PauseHaltsTheJointsAndStartResumes) {
    constexpr unsigned short N = TypeParam::kAxes;
    using Joints = typename TestFixture::Joints;
    auto& motion = this->sim_->template extension<tandu::sim::MotionSim>();
    std::error_code ec;
    // The stop must land while the joints move. A test thread held up for
    // longer than the move finds it finished; the arm then moves back with a
    // move twice as long, until a stop catches it moving.
    Joints target{};
    Joints halted{};
    for (double seconds = 1.5, direction = 1.0;; seconds *= 2, direction = -direction) {
        ASSERT_LT(seconds, 100.0) << "no stop caught the joints moving";
        const Joints start = this->queried();
        const std::size_t finishedBefore = motion.values().finished;
        target = TestFixture::offset(start, direction);
        std::string id;
        // The largest joint step is 0.6 rad, taken in the given time.
        MoveAbsJCommand slow(JointPosition(std::vector<double>(target.begin(), target.end())), 10, 0);
        slow.jointSpeed = 0.6 / (seconds * tandu::sim::RobotMotion::kJointSpeed);
        this->robot_->moveAppend(slow, id, ec);
        ASSERT_FALSE(ec);
        this->robot_->moveStart(ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(waitUntil([&] { return this->queried() != start; }));
        this->robot_->stop(ec);
        ASSERT_FALSE(ec);
        halted = this->queried();
        if (motion.values().finished == finishedBefore) break;
        // Finished before the stop: the next round starts from the target.
        ASSERT_TRUE(this->sim_->waitFor([&] { return this->queried() == target; }, kStallDeadline));
    }
    const std::size_t finishedBefore = motion.values().finished;
    EXPECT_NE(halted, target);
    // Halted: the joints stay and report no speed.
    EXPECT_TRUE(this->sim_->waitFor([&] { return this->queried() == halted; }, kStallDeadline));
    const auto velocity = this->robot_->jointVel(ec);
    for (unsigned i = 0; i < N; ++i) EXPECT_EQ(velocity[i], 0.0) << i;

    this->robot_->moveStart(ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(motion.waitForFinished(finishedBefore + 1, kStallDeadline));
    EXPECT_EQ(this->queried(), target);
}

// Each model's robot has its own axis count in every channel: "sys.info",
// the joint query and the joint speeds.
TEST_F(RobotClassTest, EveryModelReportsJointsOfItsOwnAxisCount) {
    struct Model {
        const char* name;
        std::size_t axes;
        WorkType workType;
    };
    const std::vector<Model> models{
        {"VelmoRobot", 6, WorkType::collaborative},      {"VelmoKv5Robot", 5, WorkType::collaborative},
        {"VelmoHnProRobot", 7, WorkType::collaborative}, {"StandardRobot", 6, WorkType::industrial},
        {"QDX3Robot", 3, WorkType::industrial},          {"QDX4Robot", 4, WorkType::industrial}};
    for (const auto& [model, axes, workType] : models) {
        SCOPED_TRACE(model);
        auto sim = startModel(model);
        TestRobot robot(workType, static_cast<unsigned short>(axes));
        robot.connect(sim->address());
        std::error_code ec;
        EXPECT_EQ(robot.robotInfo(ec).joint_num, static_cast<int>(axes));
        EXPECT_EQ(robot.jointPos(ec).size(), axes);
        EXPECT_EQ(robot.jointVel(ec).size(), axes);
        EXPECT_FALSE(ec);
    }
}

}  // namespace
}  // namespace qorvex::testing
