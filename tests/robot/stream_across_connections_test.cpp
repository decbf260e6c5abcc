// The state stream across a controller's restart or a lost connection: every
// connection, whichever way it is made, announces the local address again
// and asks again for the stream that ran, so that updateRobotState goes on
// reading the new controller's packets; where the controller refuses it, the
// program is told that the stream is lost (never that the network is
// misconfigured). In RtCommand mode the restarted controller also learns
// again where the real-time controller's command socket is: its commands
// reach it, and a fault it reports there ends the control loop. One table
// over the ways a robot connects again, the robot classes with a real-time
// interface and who started the stream.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "loopback_source.h"
#include "realtime/rt_core.h"
#include "robot_class_fixture.h"
#include "sim/server/udp_sim.h"

namespace qorvex::testing {
// Named apart: the robot tests are compiled in batches.
namespace stream_across_connections {
namespace {

using namespace std::chrono_literals;
using tandu::sim::Reply;

// How the robot connects again once its connection is gone.
enum class Path { connectByEc, connectByAddresses, channelReconnects };
// Who started the stream: the robot, or its real-time controller in RtCommand mode.
enum class Owner { robot, rtController };
// What the controller does when the stream is asked for again.
enum class Controller { restartedAndStreams, refusesTheStream };

const Path kPaths[] = {Path::connectByEc, Path::connectByAddresses, Path::channelReconnects};

const char* nameOf(Path path) {
    switch (path) {
        case Path::connectByEc:
            return "connectToRobot(ec)";
        case Path::connectByAddresses:
            return "connectToRobot(remoteIP, localIP)";
        case Path::channelReconnects:
            return "the channel's own reconnection";
    }
    return "?";
}

struct Case {
    Path path;
    Owner owner;
    Controller controller;
    std::string describe(const char* robotClass) const {
        return std::string(robotClass) + " through " + nameOf(path) + ", stream of the " +
               (owner == Owner::robot ? "robot" : "real-time controller") +
               (controller == Controller::restartedAndStreams ? ", controller restarted"
                                                              : ", controller refuses the stream");
    }
};

// Takes the stream's next packet the way its owner does; throws what the
// update throws.
template <class Robot, class Rt>
void update(Robot& robot, const std::shared_ptr<Rt>& rt) {
    if (rt) {
        rt->updateRobotState();
    } else {
        robot.updateRobotState(100ms);
    }
}

// The first joint of the stream's next packet.
template <class Robot, class Rt>
double nextFirstJoint(Robot& robot, const std::shared_ptr<Rt>& rt) {
    update(robot, rt);
    std::vector<double> q;
    return robot.getStateData("q_m", q) == 0 && !q.empty() ? q[0] : 0.0;
}

// Whether the stream brings `value` as the first joint before the deadline;
// a stream that ends instead fails the case, naming why.
template <class Robot, class Rt>
bool streams(Robot& robot, const std::shared_ptr<Rt>& rt, double value) {
    std::string ended;
    const bool seen = waitUntil([&] {
        try {
            return nextFirstJoint(robot, rt) == value;
        } catch (const RealtimeStateException& e) {
            ended = e.what();
            return true;
        }
    });
    if (ended.empty()) return seen;
    ADD_FAILURE() << "the stream ended: " << ended;
    return false;
}

// The restarted controller knows the real-time controller's command socket
// again: a motion started there takes the control loop's commands, and a
// fault the controller reports to the port it was told ends the loop with
// RealtimeMotionException.
template <class Robot, class Rt>
void expectRealtimeControlAgain(tandu::sim::SimController& sim, Robot& robot, Rt& rt) {
    auto& udp = sim.extension<tandu::sim::UdpSim>();
    auto& core = internal::RtControlAccess::core(rt);
    const int port = core.sender_.localPort();
    ASSERT_TRUE(waitUntil([&] { return udp.values().commandPort == port; }))
        << "the restarted controller was not told the command port " << port;
    // Commands that hold the arm where the stream says it stands.
    std::vector<double> q;
    ASSERT_EQ(robot.getStateData("q_m", q), 0);
    sim.extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) {
        v.power = "on";
        v.rtEnabled = true;
        v.state = "rci";
    });
    // The real-time connection comes back by itself on the channel's own
    // reconnection.
    ASSERT_TRUE(waitUntil([&] { return sim.openConnections(tandu::sim::Channel::realtime) > 0; }));
    rt.startMove(RtControllerMode::jointPosition);
    // Without state data the loop waits each cycle for a fault on the
    // command socket.
    rt.setControlLoop(std::function<JointPosition()>([q] { return JointPosition(q); }), 0, false);
    rt.startLoop(false);
    EXPECT_TRUE(udp.waitForCommands(5, kStallDeadline));
    const tandu::sim::UdpValues told = udp.values();
    std::string fault(20, '\0');
    fault[1] = 1;
    EXPECT_TRUE(udp.sendErrorDatagram(
        fault, asio::ip::udp::endpoint(asio::ip::make_address(told.clientAddress), told.commandPort)));
    EXPECT_TRUE(waitUntil([&] { return core.loop_.ended(); }));
    EXPECT_THROW(rt.stopLoop(), RealtimeMotionException);
}

class StreamAcrossConnectionsTest : public RobotClassTest {
public:
    template <class Robot>
    void run(const char* robotClass, const Case& c);

protected:
    // A controller of `robotClass` where a killed one held `claim`, as a
    // restarted one finds it.
    static std::unique_ptr<tandu::sim::SimController> restart(const std::string& robotClass,
                                                              tandu::sim::AddressClaim claim) {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity(robotClass);
        return std::make_unique<tandu::sim::SimController>(options, std::move(claim));
    }
};

template <class Robot>
void StreamAcrossConnectionsTest::run(const char* robotClass, const Case& c) {
    std::unique_ptr<tandu::sim::SimController> sim = startModel(robotClass);
    const std::string address = sim->address();
    // 127.0.1.N beside the controller's 127.0.0.N: the machine's alone while
    // the controller runs, and not where the command connection goes out from.
    const std::string local = "127.0.1." + address.substr(address.rfind('.') + 1);
    Robot robot;
    changeTimeouts(robot, [&](internal::Timeouts& t) {
        t = internal::testing::testTimeouts();
        // Where the test connects again itself, only its call does.
        if (c.path != Path::channelReconnects) t.reconnectDelay = kStallDeadline;
    });
    // Told nothing, a controller streams to where the command connection
    // goes out from, where nobody listens.
    robot.connectToRobot(address, local);
    ASSERT_NE(implOf(robot).connection_.service()->localAddress(), local);

    using Rt = typename decltype(robot.getRtMotionController())::element_type;
    std::shared_ptr<Rt> rt;
    std::error_code ec;
    if (c.owner == Owner::rtController) {
        robot.setMotionControlMode(MotionControlMode::RtCommand, ec);
        ASSERT_FALSE(ec) << ec.message();
        rt = robot.getRtMotionController().lock();
        ASSERT_TRUE(rt);
        rt->startReceiveRobotState({"q_m"});
    } else {
        robot.startReceiveRobotState(1ms, {"q_m"});
    }
    state(*sim).change([](tandu::sim::RobotStateValues& v) { v.jointPos[0] = 0.25; });
    ASSERT_TRUE(streams(robot, rt, 0.25));

    // 0, or what the connection call reported.
    const auto connectAgain = [&] {
        std::error_code result;
        switch (c.path) {
            case Path::connectByEc:
                robot.connectToRobot(result);
                break;
            case Path::connectByAddresses:
                try {
                    robot.connectToRobot(address, local);
                } catch (const NetworkException&) {
                    result = std::make_error_code(std::errc::connection_refused);
                }
                break;
            case Path::channelReconnects:
                break;
        }
        return result;
    };

    if (c.controller == Controller::refusesTheStream) {
        // The connection goes, the controller stays and refuses the stream.
        sim->script("eci.fields.out", Reply::withCode(-1));
        sim->dropConnections();
        ec = connectAgain();
        EXPECT_FALSE(ec) << ec.message();
        std::string told;
        EXPECT_TRUE(waitUntil([&] {
            try {
                update(robot, rt);
            } catch (const RealtimeStateException& e) {
                told = e.what();
                return true;
            }
            return false;
        }));
        EXPECT_NE(told.find(internal::getExceptionStr(38)), std::string::npos) << told;
        EXPECT_NE(told.find("eci.fields.out"), std::string::npos) << told;
        EXPECT_EQ(told.find(internal::getExceptionStr(8)), std::string::npos) << told;
        return;
    }

    // Killed: every connection goes with it. The address stays this
    // program's: a controller of a test program beside it would otherwise
    // take it, and the robot connect to that one.
    tandu::sim::AddressClaim claim = tandu::sim::SimController::kill(std::move(sim));
    if (c.path != Path::channelReconnects) {
        // Connecting while it is down fails, and the stream says why it is silent.
        EXPECT_TRUE(connectAgain());
        try {
            update(robot, rt);
            ADD_FAILURE() << "an update read a stream without a connection";
        } catch (const RealtimeStateException& e) {
            EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(37)), std::string::npos) << e.what();
        }
    }
    sim = restart(robotClass, std::move(claim));
    state(*sim).change([](tandu::sim::RobotStateValues& v) { v.jointPos[0] = -0.5; });
    ec = connectAgain();
    EXPECT_FALSE(ec) << ec.message();
    // The new controller's packets come, to the address the robot announced.
    EXPECT_TRUE(streams(robot, rt, -0.5));
    const auto announced = sim->requests("eci.ip");
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().payload, Json::Value(local));
    if (rt) expectRealtimeControlAgain(*sim, robot, *rt);
    if (rt) {
        rt->stopReceiveRobotState();
    } else {
        robot.stopReceiveRobotState();
    }
    EXPECT_EQ(sim->requests("eci.pub.stop").size(), 1u);
}

// The robot classes with a real-time interface.
struct RobotClass {
    const char* name;
    void (StreamAcrossConnectionsTest::*run)(const char*, const Case&);
};
const RobotClass kRobotClasses[] = {
    {"VelmoRobot", &StreamAcrossConnectionsTest::run<VelmoRobot>},
    {"VelmoKv5Robot", &StreamAcrossConnectionsTest::run<VelmoKv5Robot>},
    {"VelmoHnProRobot", &StreamAcrossConnectionsTest::run<VelmoHnProRobot>},
    {"StandardRobot", &StreamAcrossConnectionsTest::run<StandardRobot>},
};

TEST_F(StreamAcrossConnectionsTest, TheStreamComesBackOnEveryConnectionOrIsToldLost) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    for (const Path path : kPaths) {
        for (const Owner owner : {Owner::robot, Owner::rtController}) {
            for (const Controller controller : {Controller::restartedAndStreams, Controller::refusesTheStream}) {
                for (const RobotClass& robotClass : kRobotClasses) {
                    const Case c{path, owner, controller};
                    SCOPED_TRACE(c.describe(robotClass.name));
                    (this->*robotClass.run)(robotClass.name, c);
                }
            }
        }
    }
}

}  // namespace
}  // namespace stream_across_connections
}  // namespace qorvex::testing
