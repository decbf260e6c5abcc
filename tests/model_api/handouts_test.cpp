// The models robots hand out: their types, their independence and their
// lifetime beyond the robot's.

#include <type_traits>

#include "model_fixture.h"

namespace qorvex::testing {
namespace {

// Checked by the compiler: decltype and declval evaluate nothing, so no robot is made or
// connected. A changed return type stops the build.
static_assert(std::is_same_v<decltype(std::declval<QDX3Robot&>().model()), Model_T<3>>);
static_assert(std::is_same_v<decltype(std::declval<QDX4Robot&>().model()), Model_T<4>>);
static_assert(std::is_same_v<decltype(std::declval<StandardRobot&>().model()), Model_T<6>>);
// The type exists for five axes too, but calling model() on such a robot throws, as a test below
// shows.
static_assert(std::is_same_v<decltype(std::declval<VelmoKv5Robot&>().model()), VelmoModel<5>>);
static_assert(std::is_same_v<decltype(std::declval<VelmoRobot&>().model()), VelmoModel<6>>);
static_assert(std::is_same_v<decltype(std::declval<VelmoHnProRobot&>().model()), VelmoModel<7>>);
static_assert(
    std::is_same_v<decltype(std::declval<VelmoRobot&>().Robot_T<WorkType::collaborative, 6>::model()), Model_T<6>>);
// A local model can be handed on by moving but not duplicated.
static_assert(!std::is_copy_constructible_v<VelmoModel<6>> && std::is_move_constructible_v<VelmoModel<6>>);

class HandOuts : public ModelTest {};

TEST_F(HandOuts, EveryRobotClassHandsOutAWorkingModel) {
    // The maker is a parameter because the constructors differ: some robots take an address alone,
    // others a second string. Inside, the model is destroyed first, then the robot, then the
    // controller.
    auto check = [this](const char* robotClass, auto makeRobot) {
        auto sim = startModel(robotClass);
        auto robot = makeRobot(sim->address());
        auto model = robot->model();
        std::error_code ec;
        // Takes just the type of the joint array, and with it the axis count; jointPos is not
        // called.
        decltype(robot->jointPos(ec)) q{};
        q[0] = 0.2;
        model.calcFk(q, ec);
        EXPECT_EQ(ec.value(), 0) << robotClass << ": " << ec.message();
    };
    check("QDX3Robot", [](const std::string& a) { return std::make_unique<QDX3Robot>(a); });
    check("QDX4Robot", [](const std::string& a) { return std::make_unique<QDX4Robot>(a); });
    check("StandardRobot", [](const std::string& a) { return std::make_unique<StandardRobot>(a, ""); });
    check("VelmoRobot", [](const std::string& a) { return std::make_unique<VelmoRobot>(a, ""); });
    check("VelmoHnProRobot", [](const std::string& a) { return std::make_unique<VelmoHnProRobot>(a, ""); });
}

TEST_F(HandOuts, CollaborativeModelsAreIndependentAndReadTheParametersEachTime) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    VelmoModel<6> a = robot.model();
    VelmoModel<6> b = robot.model();
    // One request for each model() call: the parameters are not kept from the first call for the
    // second.
    EXPECT_EQ(sim->requests("eci.robot_model").size(), 2u);
    const std::array<double, 6> q{0.1, 0.4, -0.3, 0.2, 0.5, 0.1}, zero{};
    // The load is given to a alone. If the two shared their state, the gravity torques below would
    // be equal.
    a.setLoad(5.0, {0, 0, 0.1}, {0.01, 0.01, 0.01});
    EXPECT_NE(a.getTorque(q, zero, zero, TorqueType::gravity), b.getTorque(q, zero, zero, TorqueType::gravity));
    // The 5-axis robot's type has no local model.
    auto sim5 = startModel("VelmoKv5Robot");
    VelmoKv5Robot kv5(sim5->address(), "");
    EXPECT_THROW(kv5.model(), ExecutionException);
}

TEST_F(HandOuts, ModelsOutliveTheRobotAndReportALostController) {
    auto sim = startModel("VelmoRobot");
    // Held by pointer so that the robot can be destroyed in the middle of the test while both
    // models live on.
    auto robot = std::make_unique<VelmoRobot>(sim->address(), "");
    Model_T<6> remote = robot->Robot_T<WorkType::collaborative, 6>::model();
    VelmoModel<6> local = robot->model();
    const std::array<double, 6> q{0.1, 0.4, -0.3, 0.2, 0.5, 0.1};
    const auto pose = local.getCartPose(q);
    robot.reset();

    std::error_code ec;
    const CartesianPosition fk = remote.calcFk(q, ec);
    // The remote model still reaches the controller, so the connection must not end with the
    // robot.
    EXPECT_EQ(ec.value(), 0) << ec.message();
    // Entry 3 of the 16 is the x position, the end of the matrix's first row.
    EXPECT_NEAR(fk.trans[0], pose[3], 1e-9);
    EXPECT_EQ(local.getCartPose(q), pose);

    // Without the controller: the channel's code, and a zero result.
    sim->stopListening();
    sim->dropConnections();
    sim.reset();
    const CartesianPosition lost = remote.calcFk(q, ec);
    // Either code is right: 256 is what a model without a connection reports, 263 what an
    // unanswered request gives.
    EXPECT_TRUE(ec.value() == 256 || ec.value() == 263) << ec.value();
    EXPECT_EQ(lost.trans, (std::array<double, 3>{}));
    EXPECT_EQ(local.getCartPose(q), pose);

    // A moved-from model answers without touching what it no longer has.
    VelmoModel<6> moved = std::move(local);
    EXPECT_EQ(moved.getCartPose(q), pose);
    EXPECT_EQ(local.getCartPose(q), (std::array<double, 16>{}));  // NOLINT(bugprone-use-after-move)
    Model_T<6> movedRemote = std::move(remote);
    remote.calcFk(q, ec);  // NOLINT(bugprone-use-after-move)
    // The same code as for a robot that was never connected.
    EXPECT_EQ(ec.value(), 256);
}

TEST_F(HandOuts, ANeverConnectedRobotHandsOutModelsThatFail) {
    VelmoRobot robot;
    // The local model needs the controller's parameters to be made, so it fails at once; the
    // remote one is handed out and fails at its first call.
    EXPECT_THROW(robot.model(), ExecutionException);
    Model_T<6> remote = robot.Robot_T<WorkType::collaborative, 6>::model();
    std::error_code ec;
    EXPECT_EQ(remote.calcIk(CartesianPosition(), ec), (std::array<double, 6>{}));
    EXPECT_EQ(ec.value(), 256);
}

}  // namespace
}  // namespace qorvex::testing
