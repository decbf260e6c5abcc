// Robot classes: which constructors and connections announce the local
// address, the model check, and connection failures.

#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// These tests build their own controllers and robots as locals, because they compare several robot
// classes and exercise the constructors themselves. The number of "eci.ip" requests a controller
// has received shows whether the local address was announced.
class RobotClassConnectionTest : public RobotClassTest {};

// The count covers everything since the controller started, so pass a controller that no robot has
// announced to yet. The robot is gone again when the function returns.
template <class Robot>
void expectAnnounces(tandu::sim::SimController& sim, bool announces) {
    Robot robot(sim.address(), sim.address());
    EXPECT_EQ(sim.requests("eci.ip").size(), announces ? 1u : 0u) << typeid(Robot).name();
}

TEST_F(RobotClassConnectionTest, CollaborativeAndStandardRobotsAnnounceTheLocalAddress) {
    for (const char* model : {"VelmoRobot", "VelmoKv5Robot", "VelmoHnProRobot", "StandardRobot"}) {
        auto sim = startModel(model);
        const std::string name = model;
        // A template argument cannot be chosen at run time, so the model name selects the matching
        // robot class. A model added to the list needs a line here too.
        if (name == "VelmoRobot") expectAnnounces<VelmoRobot>(*sim, true);
        if (name == "VelmoKv5Robot") expectAnnounces<VelmoKv5Robot>(*sim, true);
        if (name == "VelmoHnProRobot") expectAnnounces<VelmoHnProRobot>(*sim, true);
        if (name == "StandardRobot") expectAnnounces<StandardRobot>(*sim, true);
        // Stops before the index below could run past an empty list, which also catches a model
        // name that matched none of the lines above.
        ASSERT_EQ(sim->requests("eci.ip").size(), 1u) << model;
        EXPECT_EQ(sim->requests("eci.ip")[0].payload.asString(), sim->address());
    }
}

TEST_F(RobotClassConnectionTest, BareTemplatesAndSmallIndustrialRobotsNeverAnnounce) {
    auto velmo = startModel("VelmoRobot");
    { Robot_T<WorkType::collaborative, 6> robot(velmo->address(), velmo->address()); }
    // The bare template was given a local address as well, so it is the class, not a missing
    // argument, that keeps it from announcing.
    EXPECT_TRUE(velmo->requests("eci.ip").empty());

    auto qdx3 = startModel("QDX3Robot");
    {
        // The constructor is called with the controller's address alone; the local address comes
        // in only with the reconnection.
        QDX3Robot robot(qdx3->address());
        // Connecting again with a local address does not announce it either.
        robot.connectToRobot(qdx3->address(), qdx3->address());
    }
    auto qdx4 = startModel("QDX4Robot");
    { QDX4Robot robot(qdx4->address()); }
    EXPECT_TRUE(qdx3->requests("eci.ip").empty());
    EXPECT_TRUE(qdx4->requests("eci.ip").empty());
}

TEST_F(RobotClassConnectionTest, ConnectToRobotAnnouncesOnlyWhereTheClassHasARealTimeInterface) {
    auto sim = startModel("StandardRobot");
    // The bare template's constructor does not announce, but its connectToRobot does for the
    // industrial type with six axes.
    Robot_T<WorkType::industrial, 6> robot;
    robot.connectToRobot(sim->address(), sim->address());
    EXPECT_EQ(sim->requests("eci.ip").size(), 1u);

    // A reconnection with the stored addresses announces the stored one
    // again: a controller that restarted meanwhile has forgotten it.
    std::error_code ec;
    robot.connectToRobot(ec);
    EXPECT_EQ(ec.value(), 0) << ec.message();
    // Guards the index below: the second entry exists only if the reconnection announced again.
    ASSERT_EQ(sim->requests("eci.ip").size(), 2u);
    EXPECT_EQ(sim->requests("eci.ip")[1].payload.asString(), sim->address());
    // The controller's identity is requested on each connection, not just the first: two
    // connections, two requests.
    EXPECT_EQ(sim->requests("sys.info").size(), 2u);

    // So it does where the reconnection refuses it: a network failure.
    sim->scriptNext("eci.ip", Reply::withCode(-1));
    robot.connectToRobot(ec);
    EXPECT_EQ(ec.value(), 256);
}

TEST_F(RobotClassConnectionTest, EmptyLocalAddressIsNotAnnounced) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), "");
    EXPECT_TRUE(sim->requests("eci.ip").empty());
}

TEST_F(RobotClassConnectionTest, RefusedLocalAddressFailsTheConstructor) {
    auto sim = startModel("VelmoRobot");
    sim->script("eci.ip", Reply::withCode(-1));
    // A try block instead of EXPECT_THROW, because the message is checked as well as the exception
    // type.
    try {
        VelmoRobot robot(sim->address(), "10.0.0.9");
        FAIL() << "constructed";
    } catch (const NetworkException& e) {
        EXPECT_NE(std::string(e.what()).find("Local IPv4 address is invalid"), std::string::npos) << e.what();
    }
}

TEST_F(RobotClassConnectionTest, ControllerOfAnotherModelMakesTheConstructorThrow) {
    auto hnPro = startModel("VelmoHnProRobot");
    // Being collaborative is not enough: another collaborative model is refused just as an
    // industrial one is.
    EXPECT_THROW(VelmoRobot(hnPro->address(), ""), ExecutionException);
    EXPECT_THROW(StandardRobot(hnPro->address(), ""), ExecutionException);
    auto standard = startModel("StandardRobot");
    EXPECT_THROW(VelmoRobot(standard->address(), ""), ExecutionException);
    // The counterpart to the cases above: with the matching controller the same arguments
    // construct without an exception.
    EXPECT_NO_THROW(StandardRobot(standard->address(), ""));

    // Through connectToRobot(ec) the same mismatch is 266.
    auto velmo = startModel("VelmoRobot");
    // The first connection has to succeed with the real identity. The scripted one, with seven
    // joints and another type, is met only on reconnecting.
    VelmoRobot robot(velmo->address(), "");
    Json::Value info(Json::objectValue);
    info["id"] = "r";
    info["version"] = "2.3.0";
    info["type"] = "VelmoPro7";
    info["joint_num"] = 7;
    info["work_type"] = "cobot";
    velmo->script("sys.info", Reply::value(info));
    std::error_code ec;
    robot.connectToRobot(ec);
    EXPECT_EQ(ec.value(), 266);
}

TEST_F(RobotClassConnectionTest, UnreachableAddressThrowsAndForgetsTheAddresses) {
    // No simulated controller ever claims this loopback address, so every
    // connection is refused (a released 127.0.0.N may be taken by a parallel test).
    const std::string unreachable = "127.0.99.1";
    VelmoRobot robot;
    // This overload throws on failure, while the one taking an error code below reports 256 for
    // the same robot.
    EXPECT_THROW(robot.connectToRobot(unreachable, unreachable), NetworkException);
    std::error_code ec;
    robot.connectToRobot(ec);
    EXPECT_EQ(ec.value(), 256);
}

TEST_F(RobotClassConnectionTest, DefaultConstructedRobotReportsInsteadOfThrowing) {
    VelmoRobot robot;
    std::error_code ec;
    EXPECT_NO_THROW(robot.connectToRobot(ec));
    EXPECT_NE(ec.value(), 0);
    // Without an address the test accepts either the network failure, 256, or the model mismatch,
    // 266.
    EXPECT_TRUE(ec.value() == 256 || ec.value() == 266) << ec.value();
}

TEST_F(RobotClassConnectionTest, FailedConnectToRobotDisconnectsAfterAnEarlierConnection) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), sim->address());
    // Scripted only after construction, so the first announcement succeeds and the one from the
    // next connection is refused.
    sim->script("eci.ip", Reply::withCode(-1));
    EXPECT_THROW(robot.connectToRobot(sim->address(), "10.0.0.9"), NetworkException);
    std::error_code ec;
    // A plain read shows that the earlier, working connection is gone too: it returns 256 although
    // the controller is still running.
    robot.jointPos(ec);
    EXPECT_EQ(ec.value(), 256);
}

}  // namespace
}  // namespace qorvex::testing
