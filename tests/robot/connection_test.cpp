// Connecting a robot: the start-up sequence, the compatibility checks, the
// real-time ports and address, reconnection after a loss, disconnection.

#include <atomic>
#include <functional>
#include <string>

#include "robot_fixture.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Builds a sys.info payload that tests hand to script(). The defaults describe a robot the default
// TestRobot accepts, so a test spells out just the field it is about. An empty workType leaves the
// key out instead of sending an empty text.
Json::Value infoReply(const std::string& version, int joints = 7, const std::string& workType = "cobot",
                      const std::string& id = "robot-1") {
    Json::Value info(Json::objectValue);
    info["id"] = id;
    info["mac"] = "m";
    info["version"] = version;
    info["type"] = "Arm-X";
    info["joint_num"] = joints;
    if (!workType.empty()) info["work_type"] = workType;
    return info;
}

// Adds nothing to the fixture; the derived type gives these tests a suite name of their own.
class ConnectionTest : public RobotTest {};

TEST_F(ConnectionTest, ConnectsReadsInformationAndLogsTheConnection) {
    auto sim = startSim();
    TestRobot robot;
    robot.connect(sim->address(), "127.0.0.1");

    EXPECT_EQ(robot.impl().info_.id, "sim-controller-0001");
    EXPECT_EQ(robot.impl().info_.joint_num, 7);
    EXPECT_EQ(robot.impl().workType_, WorkType::collaborative);
    EXPECT_EQ(robot.impl().connection_.localIp(), "127.0.0.1");
    // The uid is a shortened id: the first eight characters, a dash and the last four, so
    // sim-controller-0001 becomes sim-cont-0001.
    EXPECT_EQ(internal::GlobalLogger::uid.get(), "sim-cont-0001");
    const auto ip = sim->waitForRequest("eci.ip", kStallDeadline);
    // The result is dereferenced on the next line, so a request that never came has to end the
    // test here.
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->payload.asString(), "127.0.0.1");
    // The motion queue came up and the feedback topic is watched.
    EXPECT_TRUE(sim->waitForRequest("move.reset", kStallDeadline));
    EXPECT_TRUE(robot.impl().nrtControl_ != nullptr);

    // The log is looked up by the full id, while the lines inside it carry the shortened uid.
    const std::string log = robotLog("sim-controller-0001");
    EXPECT_NE(log.find("uid: sim-cont-0001 | Connect to " + sim->address() + " from 127.0.0.1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("re-watch event: moveExecution "), std::string::npos) << log;
}

TEST_F(ConnectionTest, TooOldControllerIsRefusedWithProtocolException) {
    auto sim = startSim();
    sim->script("sys.info", Reply::value(infoReply("2.2.9")));
    TestRobot robot;
    try {
        robot.connect(sim->address());
        FAIL() << "connected to a 2.2.9 controller";
    } catch (const ProtocolException& e) {
        // The text must name the lowest version accepted, written with four parts. The three-part
        // 2.3.0 that other tests script meets it; 2.2.9 falls just below.
        EXPECT_NE(std::string(e.what()).find("2.3.0.0"), std::string::npos) << e.what();
    }
    // The failed connection forgot the address it was given.
    EXPECT_TRUE(robot.impl().connection_.remoteIp().empty());
}

TEST_F(ConnectionTest, NewerVersionFieldTakesPrecedence) {
    auto sim = startSim();
    Json::Value info = infoReply("1.0");
    info["version_3.0"] = "2.5.0";
    sim->script("sys.info", Reply::value(info));
    TestRobot robot;
    EXPECT_NO_THROW(robot.connect(sim->address()));
    EXPECT_EQ(robot.impl().info_.version, "2.5.0");
}

TEST_F(ConnectionTest, ModelMismatchNamesTheControllersType) {
    struct Case {
        WorkType robotType;
        unsigned short dof;
        Json::Value info;
    };
    // The first case differs from the robot in the number of axes alone, the other two in the work
    // type alone, once in each direction. All of them report 2.3.0, which passes the version
    // check, so the refusal has to come from the model check.
    const Case cases[] = {
        {WorkType::collaborative, 6, infoReply("2.3.0", 7, "cobot")},
        {WorkType::industrial, 7, infoReply("2.3.0", 7, "cobot")},
        {WorkType::collaborative, 7, infoReply("2.3.0", 7, "industrial")},
    };
    for (const Case& c : cases) {
        // Each case gets its own simulator and robot, so no scripted reply or connection state
        // carries over from the case before.
        auto sim = startSim();
        sim->script("sys.info", Reply::value(c.info));
        TestRobot robot(c.robotType, c.dof);
        try {
            robot.connect(sim->address());
            ADD_FAILURE() << "model check passed";
        } catch (const ProtocolException&) {
            ADD_FAILURE() << "wrong exception";
        } catch (const ExecutionException& e) {
            EXPECT_NE(std::string(e.what()).find("Arm-X"), std::string::npos) << e.what();
        }
    }
    // An unknown work-type text leaves the robot's own: only the axes count.
    auto sim = startSim();
    // Six joints match the robot's six axes, and the text "other" is not held against its
    // industrial type.
    sim->script("sys.info", Reply::value(infoReply("2.3.0", 6, "other")));
    TestRobot industrial(WorkType::industrial, 6);
    EXPECT_NO_THROW(industrial.connect(sim->address()));
}

TEST_F(ConnectionTest, PortsFromTheControllerWithDefaults) {
    auto sim = startSim();
    Json::Value ports(Json::objectValue);
    // Just the real-time port is given, so the broadcast port checked below must come from the
    // default, 1338.
    ports["rt"] = 2000;
    sim->script("eci.port", Reply::value(ports));
    TestRobot robot;
    robot.connect(sim->address());
    EXPECT_EQ(robot.impl().connection_.rtPort(), 2000);
    EXPECT_EQ(robot.impl().connection_.broadcastPort(), 1338);
    // The real-time service holds the port as well, so a new value has to reach both places.
    EXPECT_EQ(robot.impl().connection_.rtService().port(), 2000);

    // A reply of the wrong kind keeps the ports silently.
    sim->script("eci.port", Reply::value(Json::Value("nonsense")));
    // Connecting again asks for the ports again. The value kept is the 2000 learned the first
    // time, not a built-in default.
    robot.connect(sim->address());
    EXPECT_EQ(robot.impl().connection_.rtPort(), 2000);
}

TEST_F(ConnectionTest, RefusedLocalAddressRaisesNetworkException) {
    auto sim = startSim();
    // The controller answers the request to use the local address with an error code, which must
    // fail the whole connection and not just this step.
    sim->script("eci.ip", Reply::withCode(-1));
    TestRobot robot;
    EXPECT_THROW(robot.connect(sim->address(), "10.1.2.3"), NetworkException);
    // Nothing of the failed attempt may stay behind: both addresses are empty again, and the
    // channel is in state 2, the same state a normal disconnect leaves.
    EXPECT_TRUE(robot.impl().connection_.localIp().empty());
    EXPECT_TRUE(robot.impl().connection_.remoteIp().empty());
    EXPECT_EQ(robot.impl().connection_.service()->state(), 2);
}

TEST_F(ConnectionTest, EmptyLocalAddressSendsNothing) {
    auto sim = startSim();
    TestRobot robot;
    robot.connect(sim->address(), "");
    EXPECT_TRUE(sim->requests("eci.ip").empty());
}

TEST_F(ConnectionTest, ConnectWithErrorCodeReportsNetworkAndOtherFailures) {
    auto sim = startSim();
    TestRobot robot;
    robot.connect(sim->address(), "127.0.0.1");
    std::error_code ec;
    // This overload takes no address, which is why the test first connects with one. Failures
    // arrive in ec instead of being thrown.
    robot.connect(ec);
    EXPECT_EQ(ec.value(), 0) << ec.message();

    sim->script("sys.info", Reply::value(infoReply("2.2.9")));
    robot.connect(ec);
    // 266 is the code for the refusal that the throwing overload reports as a ProtocolException
    // for the same 2.2.9 reply.
    EXPECT_EQ(ec.value(), 266);

    // With the old-version reply still scripted, a refusal could hide the network failure.
    // Listening stops before the connections are dropped, so that a reconnection cannot slip in
    // between.
    sim->clearScript("sys.info");
    sim->stopListening();
    sim->dropConnections();
    robot.connect(ec);
    EXPECT_EQ(ec.value(), 256);
}

TEST_F(ConnectionTest, UnreachableControllerRaisesNetworkException) {
    // Outside the simulated controllers' range: nothing ever listens there.
    TestRobot robot;
    EXPECT_THROW(robot.connect("127.0.99.2"), NetworkException);
}

// A failed connection says what failed (the error's own text), where
// (address:port) and why; a controller that takes the connection but never
// answers is reported as that, not as one of an older version.
TEST_F(ConnectionTest, ConnectionFailuresSayWhereAndWhy) {
    auto sim = startSim();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string address;
        std::string cause;  // a part of the reason the text must give
    };
    // The cases share one simulator and run in this order. The one that stops listening must stay
    // last, because nothing makes the simulator listen again.
    const Case cases[] = {
        {"nothing listens", [] {}, "127.0.99.2", ""},
        {"no answer to sys.info", [&sim] { sim->script("sys.info", Reply::never()); }, sim->address(),
         "sys.info: timeout"},
        {"unreadable answer to sys.info", [&sim] { sim->script("sys.info", Reply::malformed()); }, sim->address(),
         "sys.info: "},
        {"stopped listening",
         [&sim] {
             sim->stopListening();
             sim->dropConnections();
         },
         sim->address(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The unanswered sys.info is met on purpose, so its wait is short.
        internal::Timeouts timeouts = internal::testing::testTimeouts();
        timeouts.request = std::chrono::milliseconds(200);
        TestRobot robot(WorkType::collaborative, 7, timeouts);
        try {
            robot.connect(c.address);
            ADD_FAILURE() << "connected";
        } catch (const NetworkException& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("network connection error (" + c.address + ":6666: "), std::string::npos) << text;
            // An empty cause is found in every text, so for those cases this line checks nothing
            // and the length check below does the work.
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
            // A reason follows the address.
            EXPECT_GT(text.size(), text.find(":6666: ") + 7 + c.cause.size()) << text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "other exception: " << e.what();
        }
    }
}

TEST_F(ConnectionTest, IdAbbreviationAndDefaultId) {
    // Eleven characters stay whole and twelve are split, which pins the limit from both sides. At
    // twelve the two pieces still cover the full id; a longer one loses its middle.
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"ABCDEFGHIJKL", "ABCDEFGH-IJKL"},
        {"", "default"},
    };
    for (const auto& [id, uid] : cases) {
        auto sim = startSim();
        sim->script("sys.info", Reply::value(infoReply("2.3.0", 7, "cobot", id)));
        TestRobot robot;
        robot.connect(sim->address());
        EXPECT_EQ(internal::GlobalLogger::uid.get(), uid);
        EXPECT_EQ(robot.impl().info_.id, id.empty() ? "default" : id);
    }
}

TEST_F(ConnectionTest, RobotGivesItsTimeOutsToEveryPartItBuildsAndKeepsThemToItself) {
    internal::Timeouts given = internal::testing::testTimeouts();
    given.acknowledgement = std::chrono::seconds(7);
    given.firstStatePacket = std::chrono::milliseconds(300);
    internal::Timeouts later = given;
    later.request = std::chrono::milliseconds(900);
    auto sim = startSim();
    auto otherSim = startSim();
    TestRobot robot(WorkType::collaborative, 7, given);
    TestRobot other;  // the tests' usual time-outs
    robot.connect(sim->address());
    other.connect(otherSim->address());
    BaseRobot::Impl& impl = robot.impl();
    // A function and not a stored list, so that each call reads the parts afresh. Call it after
    // connect(), since it dereferences the motion queue.
    const auto parts = [&impl] {
        return std::vector<std::pair<const char*, internal::Timeouts>>{
            {"robot", impl.timeouts()},
            {"channel", impl.connection_.service()->timeouts()},
            {"real-time connection", impl.connection_.rtService().timeouts()},
            {"state receiver", impl.stream_.receiver().timeouts()},
            {"motion queue", impl.nrtControl_->timeouts()},
        };
    };
    for (const auto& [part, timeouts] : parts()) EXPECT_EQ(timeouts, given) << part;
    // The robot is connected and its parts exist by now, so the new values must be passed on to
    // each of them, not merely kept for parts built later.
    impl.setTimeouts(later);
    for (const auto& [part, timeouts] : parts()) EXPECT_EQ(timeouts, later) << part;
    // The second robot was connected throughout; time-outs shared between robots would show here.
    EXPECT_EQ(other.impl().connection_.service()->timeouts(), internal::testing::testTimeouts());
    EXPECT_EQ(other.impl().nrtControl_->timeouts(), internal::testing::testTimeouts());
}

TEST_F(ConnectionTest, DroppedConnectionReconnectsRewatchesAndCallsTheHandler) {
    auto sim = startSim();
    TestRobot robot;
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
    // The count goes up before the throw, so the counters stay right although every call ends in
    // an exception.
    robot.setConnectionHandler([&](bool connected) {
        (connected ? ups : downs)++;
        throw std::runtime_error("handler fault");  // logged and dropped
    });
    robot.connect(sim->address());
    std::error_code ec;
    robot.setEventWatcher(Event::safety, {}, ec);
    ASSERT_FALSE(ec);
    // The first watch request must have arrived before the drop; the second one counted below can
    // then be put down to the reconnection.
    ASSERT_TRUE(sim->waitForRequestCount("safety.event.estop", 1, kStallDeadline));
    // Connecting may already have called the handler, so the reconnection is judged against this
    // count and not against zero.
    const int upsBefore = ups.load();

    sim->dropConnections();
    ASSERT_TRUE(waitUntil([&] { return downs.load() >= 1 && ups.load() > upsBefore; }));
    // The events are watched again on the new connection.
    EXPECT_TRUE(sim->waitForRequestCount("safety.event.estop", 2, kStallDeadline));
    EXPECT_TRUE(sim->waitForRequestCount("move.last_error_with_setting", 2, kStallDeadline));
    // One connection from connect() and one from the reconnection; a further attempt that got
    // through would make it three.
    EXPECT_EQ(sim->acceptedConnections(), 2u);
    // The channel answers again.
    EXPECT_TRUE(waitUntil([&] {
        std::error_code e;
        robot.powerState(e);
        return !e;
    }));
    const std::string log = robotLog("sim-controller-0001");
    // After a plain connect the list held moveExecution alone. The safety event set by the test
    // has to be in it now.
    EXPECT_NE(log.find("re-watch event: moveExecution safety "), std::string::npos) << log;
    EXPECT_NE(log.find("| Connection handler throw: handler fault"), std::string::npos) << log;
}

TEST_F(ConnectionTest, DisconnectNeverThrowsAndAllowsReconnecting) {
    TestRobot never;
    std::error_code ec;
    never.disconnectFromRobot(ec);
    // The same 256 that a failed network connection gives: without a connection, disconnecting
    // reports an error but does not throw.
    EXPECT_EQ(ec.value(), 256);

    auto sim = startSim();
    TestRobot robot;
    robot.connect(sim->address());
    // A robot in this state has to be stopped before the channel closes, which the simulator sees
    // as a move.pause request.
    state(*sim).change([](auto& v) { v.state = "idleing"; });  // moving
    robot.disconnectFromRobot(ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(sim->waitForRequest("move.pause", kStallDeadline));
    EXPECT_EQ(robot.impl().connection_.service()->state(), 2);

    // Garbage from the controller changes nothing.
    robot.connect(sim->address());
    // An array stands where the state is expected, so the disconnect cannot read it. It reports
    // 257 in ec, and the robot can still connect afterwards.
    sim->script("sys.state", Reply::value(Json::Value(Json::arrayValue)));
    EXPECT_NO_THROW(robot.disconnectFromRobot(ec));
    EXPECT_EQ(ec.value(), 257);
    // A plain pointer, used for comparison alone. It is taken after the disconnect, which shows
    // that the queue object outlives the connection.
    auto* queue = robot.impl().nrtControl_.get();
    robot.connect(sim->address());
    EXPECT_EQ(robot.impl().nrtControl_.get(), queue);  // restarted, not replaced
}

TEST_F(ConnectionTest, DestroyingAMovingRobotStopsItFirst) {
    auto sim = startSim();
    {
        TestRobot robot;
        robot.connect(sim->address());
        // The robot is destroyed at the end of this block while the simulator lives on, so the
        // request its destructor sends can still be received and checked.
        state(*sim).change([](auto& v) { v.state = "idleing"; });
    }
    EXPECT_TRUE(sim->waitForRequest("move.pause", kStallDeadline));
}

}  // namespace
}  // namespace qorvex::testing
