// A robot's connection part on its own, against the simulated controller:
// the ports it takes from the controller's untrusted "eci.port" reply, and
// the order every connection ends in (close, end), as the steps the robot's
// other parts give it see it.

#include "robot_impl/robot_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "reply/error_codes.h"
#include "sim/server/sim_controller.h"
#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

using internal::RobotConnection;
using internal::testing::kStallDeadline;
namespace sim = tandu::sim;

// The states a channel reports (XService::state).
constexpr int kConnected = 1;
constexpr int kNotConnected = 2;

// A part whose channels wait no longer than the tests do.
std::unique_ptr<RobotConnection> makeConnection() {
    auto connection = std::make_unique<RobotConnection>();
    connection->service()->setTimeouts(internal::testing::testTimeouts());
    connection->rtService().setTimeouts(internal::testing::testTimeouts());
    return connection;
}

Json::Value object(const char* name, Json::Value value) {
    Json::Value reply(Json::objectValue);
    reply[name] = std::move(value);
    return reply;
}

struct PortCase {
    const char* name;
    sim::Reply reply;
    int rt;
    int broadcast;
};

TEST(RobotConnectionTest, PortsFromAnUntrustedReplyOrTheirDefaults) {
    Json::Value both(Json::objectValue);
    both["rt"] = 2000;
    both["broadcast"] = 2001;
    const PortCase cases[] = {
        {"both given", sim::Reply::value(both), 2000, 2001},
        {"the highest port", sim::Reply::value(object("broadcast", 65535)), 1337, 65535},
        {"the lowest port", sim::Reply::value(object("rt", 1)), 1, 1338},
        {"zero", sim::Reply::value(object("rt", 0)), 1337, 1338},
        {"negative", sim::Reply::value(object("broadcast", -5)), 1337, 1338},
        {"above the highest", sim::Reply::value(object("rt", 65536)), 1337, 1338},
        {"far out of range", sim::Reply::value(object("rt", Json::Value::Int64(1) << 40)), 1337, 1338},
        {"a text", sim::Reply::value(object("rt", "2000")), 1337, 1338},
        {"a list", sim::Reply::value(object("rt", Json::Value(Json::arrayValue))), 1337, 1338},
        {"no object", sim::Reply::value(Json::Value("nonsense")), 1337, 1338},
        {"refused", sim::Reply::withCode(-1), 1337, 1338},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = sim::SimController::startOnFreeAddress();
        sim->script("eci.port", c.reply);
        auto connection = makeConnection();
        connection->open([](const Json::Value&) {}, [](bool) {}, {});
        connection->start(sim->address());

        connection->learnPorts();

        EXPECT_EQ(connection->rtPort(), c.rt);
        EXPECT_EQ(connection->broadcastPort(), c.broadcast);
        EXPECT_EQ(connection->rtService().port(), c.rt);
        EXPECT_EQ(connection->rtService().remoteIp(), sim->address());
    }
}

// What a step of another part finds as it runs: the state of both channels,
// and the code of a request it makes over the command channel.
struct Seen {
    std::string step;
    int channel;
    int realtime;
    int call;

    bool operator==(const Seen& other) const {
        return step == other.step && channel == other.channel && realtime == other.realtime && call == other.call;
    }
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{" << seen.step << ", channel " << seen.channel << ", real-time " << seen.realtime << ", call "
         << seen.call << "}";
}

struct EndCase {
    const char* name;
    bool forGood;
    bool handedOut;  // an object the robot handed out holds the channel
    std::vector<Seen> expected;
};

TEST(RobotConnectionTest, EveryConnectionEndsChannelFirstThenTheStepsInTheirOrder) {
    constexpr int kRefused = internal::error_codes::kNetworkError;
    // A callback's calls fail from the first step after the channel's end
    // on, and nothing reaches the controller.
    const std::vector<Seen> channelFirst = {{"before the channel", kConnected, kConnected, 0},
                                            {"channel ended", kNotConnected, kConnected, kRefused},
                                            {"real-time ended", kNotConnected, kNotConnected, kRefused},
                                            {"callbacks end", kNotConnected, kNotConnected, kRefused}};
    const EndCase cases[] = {
        {"close", false, false, channelFirst},
        {"end", true, false, channelFirst},
        // The end leaves the channel open for the object handed out.
        {"end, an object handed out",
         true,
         true,
         {{"before the channel", kConnected, kConnected, 0},
          {"channel ended", kConnected, kConnected, 0},
          {"real-time ended", kConnected, kNotConnected, 0},
          {"callbacks end", kConnected, kNotConnected, 0}}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = sim::SimController::startOnFreeAddress();
        auto connection = makeConnection();
        std::vector<Seen> seen;
        const auto step = [&seen, &connection](const char* name) {
            return [&seen, &connection, name] {
                Json::Value reply;
                std::error_code ec;
                connection->service()->get("sys.info", reply, ec);
                seen.push_back({name, connection->service()->state(), connection->rtService().state(), ec.value()});
            };
        };
        RobotConnection::EndSteps steps;
        steps.beforeChannel = step("before the channel");
        steps.channelEnded = step("channel ended");
        steps.realtimeEnded = step("real-time ended");
        steps.callbacksEnd = step("callbacks end");
        connection->open([](const Json::Value&) {}, [](bool) {}, steps);
        connection->start(sim->address());
        connection->learnPorts();
        std::error_code ec;
        connection->rtService().start(ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(sim->waitForConnections(1, kStallDeadline, sim::Channel::realtime));
        const std::shared_ptr<XService> heldOut = c.handedOut ? connection->handedOut() : nullptr;
        const std::size_t asked = sim->requests("sys.info").size();

        if (c.forGood) {
            connection->end(steps);
        } else {
            connection->close();
        }

        EXPECT_EQ(seen, c.expected);
        // Only the calls that succeeded reached the controller.
        std::size_t answered = 0;
        for (const Seen& s : seen) answered += s.call == 0 ? 1 : 0;
        EXPECT_TRUE(sim->waitForRequestCount("sys.info", asked + answered, kStallDeadline));
        EXPECT_EQ(sim->requests("sys.info").size(), asked + answered);
    }
}

}  // namespace
}  // namespace qorvex::testing
