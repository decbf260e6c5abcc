// Robot classes: subscription to the real-time state stream.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "loopback_source.h"
#include "robot_class_fixture.h"
#include "sim/server/udp_sim.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;
using tandu::sim::Reply;

class StateStreamTest : public RobotClassTest {
protected:
    // The announced receiver port: the set of "eci.port" (the connection gets it).
    static Json::Value announcedPort(tandu::sim::SimController& sim) {
        std::vector<Json::Value> sets;
        for (const auto& request : sim.requests("eci.port")) {
            if (request.verb == "s") sets.push_back(request.payload);
        }
        EXPECT_EQ(sets.size(), 1u);
        return sets.empty() ? Json::Value() : sets.back();
    }
};

TEST_F(StateStreamTest, SubscribesSortedUniqueFieldsAndReturnsOncePacketsFlow) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), sim->address());
    robot.startReceiveRobotState(1ms, {"tau_m", "q_m", "q_m"});

    EXPECT_EQ(onlyPayload(*sim, "eci.fields.out"), parse(R"(["q_m", "tau_m"])"));
    EXPECT_EQ(announcedPort(*sim), parse(R"({"broadcast_in": 1338})"));
    EXPECT_EQ(onlyPayload(*sim, "eci.pub.start").asInt(), 1);
    std::array<double, 6> q{};
    EXPECT_EQ(robot.getStateData("q_m", q), 0);

    // The same names again, in another order: nothing is sent.
    sim->clearRequests();
    robot.startReceiveRobotState(1ms, {"q_m", "tau_m"});
    EXPECT_TRUE(sim->requests("eci.fields.out").empty());
    // Other names while receiving: refused, the stream keeps its fields.
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_c"}), RealtimeStateException);
    EXPECT_TRUE(sim->requests("eci.fields.out").empty());

    robot.stopReceiveRobotState();
    EXPECT_EQ(sim->requests("eci.pub.stop").size(), 1u);
}

// Every packet starts with "ts" and "errors"; a controller lays out exactly
// what it is asked for, so naming them again would repeat them in its packets
// and every later field would be read from the wrong bytes.
TEST_F(StateStreamTest, HeaderFieldsAreNeverAskedForAgain) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    struct Case {
        std::vector<std::string> fields;
        const char* requested;
    };
    const Case cases[] = {
        {{"ts", "weld_current"}, R"(["weld_current"])"},
        {{"weld_current", "errors"}, R"(["weld_current"])"},
        {{"errors", "ts", "weld_current", "psi_m"}, R"(["psi_m", "weld_current"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        auto sim = startModel("VelmoRobot");
        auto& udp = sim->extension<tandu::sim::UdpSim>();
        VelmoRobot robot(sim->address(), sim->address());
        robot.startReceiveRobotState(1ms, c.fields);
        EXPECT_EQ(onlyPayload(*sim, "eci.fields.out"), parse(c.requested));

        ASSERT_TRUE(udp.setField("weld_current", tandu::sim::encodeDouble(12.5)));
        double current = 0;
        std::uint64_t ts = 0;
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        while (current != 12.5 && std::chrono::steady_clock::now() < deadline) {
            robot.updateRobotState(100ms);
            ASSERT_EQ(robot.getStateData("weld_current", current), 0);
        }
        EXPECT_EQ(current, 12.5);
        ASSERT_EQ(robot.getStateData("ts", ts), 0);
        EXPECT_GT(ts, 0u);
        robot.stopReceiveRobotState();
    }
}

// A robot given no local address (the QDX models take none) receives its
// state stream on the address its command connection goes out from.
template <class Robot>
void streamsWithoutLocalAddress(Robot& robot) {
    ASSERT_NO_THROW(robot.startReceiveRobotState(1ms, {"q_m"}));
    std::vector<double> q;
    EXPECT_EQ(robot.getStateData("q_m", q), 0);
    EXPECT_GT(robot.updateRobotState(kStallDeadline), 0u);
    robot.stopReceiveRobotState();
}

TEST_F(StateStreamTest, RobotWithoutLocalAddressStreamsOnItsCommandConnectionsAddress) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    {
        auto sim = startModel("QDX3Robot");
        QDX3Robot robot(sim->address());
        streamsWithoutLocalAddress(robot);
    }
    {
        auto sim = startModel("VelmoRobot");
        VelmoRobot robot(sim->address(), "");
        streamsWithoutLocalAddress(robot);
    }
}

TEST_F(StateStreamTest, IntervalIsSentInWholeMilliseconds) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    const std::pair<std::chrono::nanoseconds, int> cases[] = {{1500us, 1}, {1s, 1000}};
    for (const auto& [interval, ms] : cases) {
        auto sim = startModel("VelmoRobot");
        VelmoRobot robot(sim->address(), sim->address());
        robot.startReceiveRobotState(interval, {"q_m"});
        EXPECT_EQ(onlyPayload(*sim, "eci.pub.start").asInt(), ms);
    }
}

TEST_F(StateStreamTest, TakenBroadcastPortFallsBackToTheAnnouncedSystemPort) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    auto sim = startModel("StandardRobot");
    asio::io_context io;
    asio::ip::udp::socket blocker(io, asio::ip::udp::endpoint(asio::ip::make_address(sim->address()), 1338));
    StandardRobot robot(sim->address(), sim->address());
    robot.startReceiveRobotState(1ms, {"q_m"});
    const Json::Value announced = announcedPort(*sim);
    ASSERT_TRUE(announced["broadcast_in"].isInt());
    EXPECT_NE(announced["broadcast_in"].asInt(), 1338);
    EXPECT_GT(announced["broadcast_in"].asInt(), 0);
}

TEST_F(StateStreamTest, NoPacketInTimeRaisesAndTheNextCallRepeatsEveryRequest) {
    auto sim = startModel("VelmoRobot");
    sim->script("eci.pub.start", Reply::withCode(0));  // accepted, but nothing is published
    VelmoRobot robot(sim->address(), sim->address());
    changeTimeouts(robot, [](internal::Timeouts& t) { t.firstStatePacket = 100ms; });
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_m"}), RealtimeStateException);
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_m"}), RealtimeStateException);
    EXPECT_EQ(sim->requests("eci.fields.out").size(), 2u);
    EXPECT_EQ(sim->requests("eci.pub.start").size(), 2u);
}

TEST_F(StateStreamTest, PacketsFromAnotherAddressDoNotCount) {
    auto sim = startModel("VelmoRobot");
    sim->script("eci.pub.start", Reply::withCode(0));  // the controller itself stays silent
    VelmoRobot robot(sim->address(), sim->address());
    changeTimeouts(robot, [](internal::Timeouts& t) { t.firstStatePacket = 200ms; });

    // Someone else floods the receiver's port while the robot waits.
    std::atomic<bool> done{false};
    std::thread intruder([&] {
        asio::io_context io;
        asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const asio::ip::udp::endpoint target(asio::ip::make_address(sim->address()), 1338);
        const std::string packet(1052, '\0');
        while (!done.load()) {
            asio::error_code ignored;
            socket.send_to(asio::buffer(packet), target, 0, ignored);
            std::this_thread::sleep_for(1ms);  // pacing of the flood, not synchronisation
        }
    });
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_m"}), RealtimeStateException);
    done = true;
    intruder.join();
}

TEST_F(StateStreamTest, RefusalsRaiseRealtimeControlException) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), sim->address());

    sim->scriptNext("eci.fields.out", Reply::withCode(-1));
    try {
        robot.startReceiveRobotState(1ms, {"q_m"});
        ADD_FAILURE() << "subscribed";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find("RT mode fields unsupported"), std::string::npos) << e.what();
    }
    // A name the receiver does not know, which the controller accepts.
    sim->scriptNext("eci.fields.out", Reply::withCode(0));
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"no_such_field"}), RealtimeControlException);
    EXPECT_TRUE(sim->requests("eci.pub.start").empty());

    sim->scriptNext("eci.pub.start", Reply::withCode(-3));
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_m"}), RealtimeControlException);
    sim->scriptNext("eci.pub.start", Reply::value(Json::Value("on")));
    EXPECT_THROW(robot.startReceiveRobotState(1ms, {"q_m"}), RealtimeControlException);
}

// A text of the library's tables and the cause behind it read as
// "<text> (<cause>)", never glued into one word.
TEST_F(StateStreamTest, RefusalsJoinTheirTextAndCause) {
    struct Case {
        const char* what;
        const char* localAddress;  // nullptr: the controller's own
        const char* verb;          // refused by the controller, or nullptr
        int code;
        int textRow;
        // The code whose text is the cause, or 0: the system's own words,
        // whatever they are. Its text is read once the robot is made, as
        // the robot sets the language the library's texts are in.
        int causeCode;
    };
    const Case cases[] = {
        {"fields refused", nullptr, "eci.fields.out", -1, 3, 513},
        {"publishing refused", nullptr, "eci.pub.start", -3, 6, -3},
#if !defined(_WIN32)
        // A documentation address (TEST-NET-1) that no interface here owns;
        // Wine binds a UDP socket to it all the same.
        {"receiver socket on a foreign address", "192.0.2.1", nullptr, 0, 5, 0},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = startModel("VelmoRobot");
        VelmoRobot robot(sim->address(), c.localAddress != nullptr ? c.localAddress : sim->address());
        if (c.verb != nullptr) sim->scriptNext(c.verb, Reply::withCode(c.code));
        try {
            robot.startReceiveRobotState(1ms, {"q_m"});
            ADD_FAILURE() << "subscribed";
        } catch (const RealtimeControlException& e) {
            const std::string text = e.what();
            const std::string head = internal::getExceptionStr(c.textRow) + " (";
            const std::size_t at = text.find(head);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no \"" << head << "\" in: " << text;
                continue;
            }
            const std::string cause = text.substr(at + head.size());
            EXPECT_GT(cause.size(), 1u) << text;
            EXPECT_EQ(cause.back(), ')') << text;
            if (c.causeCode != 0) {
                EXPECT_EQ(cause, internal::apiErrorCategory().message(c.causeCode) + ")") << text;
            }
        }
    }
}

// Stopping the state stream ends the stream and nothing else: the robot's
// events come over the command channel, which stays open, so the callbacks
// running go on, those waiting for a callback thread are all delivered, and
// the stop waits for none of them; from the application's thread or from
// inside an event callback alike.
TEST_F(StateStreamTest, StoppingTheStreamNeitherWaitsForNorDropsEventCallbacks) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    // More than the robot's callback threads, so that updates wait for one.
    constexpr int kBurst = 150;
    // Shared with the callbacks, which may outlive a failed assertion.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool stopped = false;
        int calls = 0;
    };
    struct Case {
        const char* where;
        bool fromCallback;
    };
    const Case cases[] = {{"stopped on the application's thread", false}, {"stopped in an event callback", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto sim = startModel("VelmoRobot");
        VelmoRobot robot(sim->address(), sim->address());
        robot.startReceiveRobotState(1ms, {"q_m"});

        auto gate = std::make_shared<Gate>();
        const auto openGate = [gate] {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->open = true;
            gate->changed.notify_all();
        };
        const auto stopStream = [gate, &robot] {
            robot.stopReceiveRobotState();
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->stopped = true;
            gate->changed.notify_all();
        };
        std::thread stopper;
        // Destroyed before the robot, whose end waits for the callbacks.
        struct AtExit {
            std::function<void()> open;
            std::thread& stopper;
            ~AtExit() {
                open();
                if (stopper.joinable()) stopper.join();
            }
        } atExit{openGate, stopper};

        std::error_code ec;
        robot.setEventWatcher(
            Event::safety,
            [gate, stopStream, fromCallback = c.fromCallback](const EventInfo&) {
                std::unique_lock<std::mutex> lock(gate->mutex);
                const bool first = ++gate->calls == 1;
                gate->changed.notify_all();
                if (first && fromCallback) {
                    lock.unlock();
                    stopStream();
                    return;
                }
                gate->changed.wait(lock, [&] { return gate->open; });
            },
            ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
        for (int i = 0; i < kBurst; ++i) sim->notify("safety.event.estop", i % 2 == 0);
        // A reply read after the whole burst: every update has been handed on.
        ASSERT_TRUE(waitUntil([&] {
            std::error_code e;
            robot.powerState(e);
            return !e;
        }));
        if (!c.fromCallback) {
            {
                // Every callback thread holds a callback; the others wait.
                std::unique_lock<std::mutex> lock(gate->mutex);
                ASSERT_TRUE(gate->changed.wait_for(lock, kStallDeadline, [&] { return gate->calls >= 64; }));
            }
            stopper = std::thread(stopStream);
        }

        {
            // The stop returns while the callbacks are still held.
            std::unique_lock<std::mutex> lock(gate->mutex);
            EXPECT_TRUE(gate->changed.wait_for(lock, kStallDeadline, [&] { return gate->stopped; }));
        }
        EXPECT_EQ(sim->requests("eci.pub.stop").size(), 1u);
        EXPECT_THROW(robot.updateRobotState(1ms), RealtimeStateException);

        // One more update after the stop, then every callback may return.
        sim->notify("safety.event.estop", true);
        openGate();
        std::unique_lock<std::mutex> lock(gate->mutex);
        EXPECT_TRUE(gate->changed.wait_for(lock, kStallDeadline, [&] { return gate->calls == kBurst + 1; }));
        EXPECT_EQ(gate->calls, kBurst + 1);
    }
}

// Each update decodes the next packet in arrival order: a reader that falls
// behind the stream reads packets from before the arm moved, one by one, and
// sees the move only once it has read every packet sent before it; a reader
// that keeps up with the stream reads the newest.
TEST_F(StateStreamTest, UpdatesReadThePacketsInArrivalOrder) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    auto sim = startModel("VelmoRobot");
    auto& udp = sim->extension<tandu::sim::UdpSim>();
    VelmoRobot robot(sim->address(), sim->address());
    robot.startReceiveRobotState(1ms, {"q_m"});
    std::array<double, 6> q{};
    std::uint64_t ts = 0;
    // Decodes the next packet; false when none came.
    const auto update = [&] {
        if (robot.updateRobotState(kStallDeadline) == 0) return false;
        const std::uint64_t last = ts;
        EXPECT_EQ(robot.getStateData("ts", ts), 0);
        EXPECT_GT(ts, last);  // never an older packet after a newer one
        return robot.getStateData("q_m", q) == 0;
    };
    const auto moveTo = [&](double first) {
        state(*sim).change([&](tandu::sim::RobotStateValues& v) { v.jointPos[0] = first; });
    };
    ASSERT_TRUE(update());
    const std::array<double, 6> start = q;
    ASSERT_NE(start[0], 1.0);

    // Slower than the stream: 50 packets wait unread when the arm moves, and
    // the packets carrying the move have gone out before the reader reads.
    constexpr std::uint64_t kBehind = 50;
    ASSERT_TRUE(udp.waitForPackets(udp.values().packetsSent + kBehind, kStallDeadline));
    moveTo(1.0);
    ASSERT_TRUE(udp.waitForPackets(udp.values().packetsSent + 5, kStallDeadline));
    std::uint64_t reads = 0;
    while (q[0] != 1.0 && update()) {
        ++reads;
        if (reads == 1) {
            EXPECT_EQ(q, start) << "the first read after the move reads a packet from before it";
        }
    }
    EXPECT_EQ(q[0], 1.0);
    EXPECT_GE(reads, kBehind);

    // At the stream's pace: once the reader has read every packet sent so
    // far, it holds the newest state.
    moveTo(-1.0);
    ASSERT_TRUE(udp.waitForPackets(udp.values().packetsSent + 2, kStallDeadline));
    const std::uint64_t newest = udp.values().lastStateTs;
    while (ts < newest && update()) {
    }
    EXPECT_GE(ts, newest);
    EXPECT_EQ(q[0], -1.0);

    // A packet whose error flags are set raises, as each does until the
    // controller has recovered; the joints it carries are not taken.
    udp.setErrorFlag(3);
    ASSERT_TRUE(udp.waitForPackets(udp.values().packetsSent + 2, kStallDeadline));
    moveTo(2.0);
    ASSERT_TRUE(udp.waitForPackets(udp.values().packetsSent + 2, kStallDeadline));
    int raised = 0;
    const auto readThrough = [&] {
        try {
            return update();
        } catch (const RealtimeMotionException&) {
            ++raised;
            return true;
        }
    };
    while (raised == 0 && readThrough()) {
    }
    while (raised < 3 && readThrough()) {
    }
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(q[0], -1.0);
    udp.clearErrorFlags();
    while (q[0] != 2.0 && readThrough()) {
    }
    EXPECT_EQ(q[0], 2.0);
}

TEST_F(StateStreamTest, EmptyFieldListSendsNothing) {
    auto sim = startModel("VelmoRobot");
    VelmoRobot robot(sim->address(), sim->address());
    EXPECT_NO_THROW(robot.startReceiveRobotState(1ms, {}));
    EXPECT_TRUE(sim->requests("eci.fields.out").empty());
}

}  // namespace
}  // namespace qorvex::testing
