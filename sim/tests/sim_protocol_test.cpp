// The simulated controller's command protocol, seen from a bare TCP client.

#include <gtest/gtest.h>

#include "raw_client.h"
#include "sim/arm/motion_sim.h"
#include "sim/server/sim_controller.h"

namespace tandu::sim::testing {
namespace {

// Each test gets a controller of its own and one client on the command port, so scripts, logs and
// connection numbers do not carry over. Replies can be compared as whole texts because JsonCpp
// writes members in name order: "c" and "g" stand before "id", and "imol", "s" and "w" after it.
class SimProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = SimController::startOnFreeAddress();
        client_ = std::make_unique<RawClient>(sim_->address(), 6666);
        ASSERT_TRUE(sim_->waitForConnections(1, kStallDeadline));
    }

    // Sends one message and returns the raw text of the next one received.
    std::string roundTrip(const std::string& message) {
        client_->send(message + '\r');
        // "<nothing>" marks a time-out or close and cannot be mistaken for an empty message. The
        // next message is taken whatever it answers, so a test with another reply or a push
        // outstanding must read that first.
        return client_->read().value_or("<nothing>");
    }

    std::unique_ptr<SimController> sim_;
    std::unique_ptr<RawClient> client_;
};

TEST_F(SimProtocol, RepliesEchoTheRequestShapeAndId) {
    sim_->script("sys.power", Reply::value("on"));
    EXPECT_EQ(roundTrip(R"({"g":{"sys.power":null},"id":7})"), R"({"g":{"sys.power":"on"},"id":7})");
    // A key with neither script nor handler is answered with 0, for a set as for a get or command.
    EXPECT_EQ(roundTrip(R"({"id":8,"s":{"unknown.key":5}})"), R"({"id":8,"s":{"unknown.key":0}})");
    // The id is 2^64 - 1, the largest unsigned 64-bit value: it comes back unchanged only if it is
    // never turned into a signed integer or a double.
    EXPECT_EQ(roundTrip(R"({"c":{"unknown.command":{"a":1}},"id":18446744073709551615})"),
              R"({"c":{"unknown.command":0},"id":18446744073709551615})");
    EXPECT_EQ(roundTrip(R"({"c":{"move.l":[1]},"id":"l#0"})"), R"({"c":{"move.l":0},"id":"l#0"})");
    EXPECT_EQ(roundTrip(R"({"id":9,"w":{"safety":true}})"), R"({"id":9,"w":{"safety":0}})");
    // An interface the controller knows is answered with its version, 13 for "move"; an unknown
    // one gets 0 instead of an error.
    EXPECT_EQ(roundTrip(R"({"id":10,"imol":{"version":"move"}})"), R"({"id":10,"imol":{"version":{"move":13}}})");
    EXPECT_EQ(roundTrip(R"({"id":11,"imol":{"version":"other"}})"), R"({"id":11,"imol":{"version":{"other":0}}})");
    // One get may ask several keys; each is answered under its own name.
    sim_->script("b.key", Reply::withCode(-3));
    EXPECT_EQ(roundTrip(R"({"g":{"a.key":null,"b.key":null},"id":12})"), R"({"g":{"a.key":0,"b.key":-3},"id":12})");
}

TEST_F(SimProtocol, LogsEveryRequestInArrivalOrder) {
    // One send carries four messages, so the controller has to split them at each carriage return,
    // and the text that is not JSON must not stop the one after it.
    client_->send(std::string(R"({"g":{"sys.power":null},"id":1})") + '\r' + R"({"c":{"move.l":{"x":2}},"id":"l#4"})" +
                  '\r' + "not json\r" + R"({"id":3,"imol":{"version":"move"}})" + '\r');
    ASSERT_TRUE(sim_->waitForRequest("move", kStallDeadline));
    const std::vector<Request> log = sim_->requests();
    ASSERT_EQ(log.size(), 4u);

    EXPECT_EQ(log[0].verb, "g");
    EXPECT_EQ(log[0].key, "sys.power");
    EXPECT_TRUE(log[0].payload.isNull());
    EXPECT_EQ(log[0].id.asUInt64(), 1u);
    EXPECT_EQ(log[0].raw, R"({"g":{"sys.power":null},"id":1})");
    EXPECT_EQ(log[0].channel, Channel::command);

    EXPECT_EQ(log[1].verb, "c");
    EXPECT_EQ(log[1].key, "move.l");
    EXPECT_EQ(log[1].payload["x"].asInt(), 2);
    EXPECT_TRUE(log[1].hasStringId());
    EXPECT_EQ(log[1].id.asString(), "l#4");

    EXPECT_FALSE(log[2].parsed);
    EXPECT_EQ(log[2].raw, "not json");
    EXPECT_TRUE(log[2].verb.empty());

    EXPECT_EQ(log[3].verb, "imol");
    // For "imol" the key is the interface asked for, not the member name "version".
    EXPECT_EQ(log[3].key, "move");

    for (std::size_t i = 1; i < log.size(); ++i) {
        // Sequence numbers rise strictly; arrival times may be equal when the clock does not
        // advance between two messages.
        EXPECT_LT(log[i - 1].sequence, log[i].sequence);
        EXPECT_LE(log[i - 1].arrival, log[i].arrival);
        EXPECT_EQ(log[i].connection, log[0].connection);
    }
}

TEST_F(SimProtocol, WaitForRequestHandsOutEachRequestOnce) {
    EXPECT_FALSE(sim_->waitForRequest("sys.power", 20ms));
    client_->send(std::string(R"({"g":{"sys.power":null},"id":1})") + '\r');
    client_->send(std::string(R"({"g":{"sys.power":null},"id":2})") + '\r');
    // The wait consumes what it returns: the two requests share a key, so only the ids 1 and 2
    // show that they come out oldest first.
    auto first = sim_->waitForRequest("sys.power", kStallDeadline);
    auto second = sim_->waitForRequest("sys.power", kStallDeadline);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id.asInt(), 1);
    EXPECT_EQ(second->id.asInt(), 2);
    EXPECT_FALSE(sim_->waitForRequest("sys.power", 20ms));
    // Counting looks at the log, where requests already handed out remain, so this still finds 2.
    EXPECT_TRUE(sim_->waitForRequestCount("sys.power", 2, 20ms));
}

struct ScriptCase {
    const char* name;
    Reply reply;
    const char* expected;  // the text received; nullptr: nothing arrives
};

TEST_F(SimProtocol, ScriptedRepliesTakeEveryShape) {
    const ScriptCase cases[] = {
        {"value", Reply::value(Json::Value(2.5)), R"({"g":{"k":2.5},"id":1})"},
        {"code", Reply::withCode(-17001), R"({"g":{"k":-17001},"id":1})"},
        {"error", Reply::error(-5, "busy"), R"({"g":{"k":{"data":"busy","error":-5}},"id":1})"},
        {"error without data", Reply::error(7), R"({"g":{"k":{"error":7}},"id":1})"},
        {"wrong type of an integer", Reply::wrongType(), R"({"g":{"k":"wrong type"},"id":1})"},
        {"missing key", Reply::missingKey(), R"({"g":{},"id":1})"},
        {"malformed", Reply::malformed("{\"g\":"), "{\"g\":"},
        {"never", Reply::never(), nullptr},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->script("k", c.reply);
        client_->send(std::string(R"({"g":{"k":null},"id":1})") + '\r');
        if (c.expected) {
            // Compared as raw text, because the malformed case is not JSON and readJson could not
            // tell it from a time-out.
            EXPECT_EQ(client_->read().value_or("<nothing>"), c.expected);
        } else {
            // Once the request is logged, a short silence shows a reply held back rather than a
            // request still on its way.
            ASSERT_TRUE(sim_->waitForRequestCount("k", 1, kStallDeadline));
            EXPECT_FALSE(client_->read(50ms));
        }
        // The seven earlier requests for "k" would otherwise count towards the one that the last
        // case waits for.
        sim_->clearRequests();
    }
    // A text-valued handler result turns into another type as well.
    sim_->script("sys.info", Reply::wrongType());
    EXPECT_EQ(roundTrip(R"({"g":{"sys.info":null},"id":2})"), R"({"g":{"sys.info":"wrong type"},"id":2})");
    sim_->script("test.unhandled", Reply::value("on"));
    sim_->clearScript("test.unhandled");
    EXPECT_EQ(roundTrip(R"({"g":{"test.unhandled":null},"id":3})"), R"({"g":{"test.unhandled":0},"id":3})");
}

TEST_F(SimProtocol, OneShotRepliesComeBeforeTheStandingOne) {
    sim_->script("k", Reply::withCode(1));
    sim_->scriptNext("k", Reply::withCode(-1));
    sim_->scriptNext("k", Reply::withCode(-2));
    // The one-shot replies are used up in the order they were added, -1 then -2; the standing 1
    // answers the third request.
    EXPECT_EQ(roundTrip(R"({"c":{"k":null},"id":1})"), R"({"c":{"k":-1},"id":1})");
    EXPECT_EQ(roundTrip(R"({"c":{"k":null},"id":2})"), R"({"c":{"k":-2},"id":2})");
    EXPECT_EQ(roundTrip(R"({"c":{"k":null},"id":3})"), R"({"c":{"k":1},"id":3})");
    // This removes the standing reply too, and the unhandled key falls back to 0.
    sim_->clearScripts();
    EXPECT_EQ(roundTrip(R"({"c":{"k":null},"id":4})"), R"({"c":{"k":0},"id":4})");
}

// Told to refuse every request with a code, the controller answers every
// command and set with it, whatever the key and the channel, and carries
// none of them out; gets, watches and the interface versions are answered as
// before, and a script still wins.
TEST_F(SimProtocol, RefusesEveryCommandAndSetWithTheCodeItIsGiven) {
    sim_->refuseEvery(-17);
    sim_->script("scripted.key", Reply::withCode(3));
    EXPECT_EQ(roundTrip(R"({"c":{"any.command":{"a":1}},"id":1})"), R"({"c":{"any.command":-17},"id":1})");
    EXPECT_EQ(roundTrip(R"({"id":2,"s":{"any.setting":5}})"), R"({"id":2,"s":{"any.setting":-17}})");
    EXPECT_EQ(roundTrip(R"({"c":{"move.l":{"x":1}},"id":"l#0"})"), R"({"c":{"move.l":-17},"id":"l#0"})");
    EXPECT_EQ(roundTrip(R"({"c":{"scripted.key":null},"id":3})"), R"({"c":{"scripted.key":3},"id":3})");
    EXPECT_EQ(roundTrip(R"({"g":{"unknown.key":null},"id":4})"), R"({"g":{"unknown.key":0},"id":4})");
    EXPECT_EQ(roundTrip(R"({"id":5,"w":{"safety":true}})"), R"({"id":5,"w":{"safety":0}})");
    EXPECT_EQ(roundTrip(R"({"id":6,"imol":{"version":"move"}})"), R"({"id":6,"imol":{"version":{"move":13}}})");
    // A move that was queued would show up here; the empty list tells that move.l was refused and
    // not just answered with -17.
    EXPECT_TRUE(sim_->extension<MotionSim>().values().pending.empty());
    RawClient realtime(sim_->address(), 1337);
    realtime.send(std::string(R"({"c":{"rt.key":null},"id":7})") + '\r');
    EXPECT_EQ(realtime.read().value_or(""), R"({"c":{"rt.key":-17},"id":7})");
    sim_->refuseEvery(std::nullopt);
    EXPECT_EQ(roundTrip(R"({"c":{"any.command":{"a":1}},"id":8})"), R"({"c":{"any.command":0},"id":8})");
}

TEST_F(SimProtocol, DelayedReplyArrivesAfterLaterOnes) {
    // Only this reply is held for 150 ms; the request behind it is answered at once, so a client
    // must match replies by id.
    sim_->script("slow", Reply::withCode(1).after(150ms));
    const auto sent = Clock::now();
    client_->send(std::string(R"({"g":{"slow":null},"id":1})") + '\r' + R"({"g":{"fast":null},"id":2})" + '\r');
    EXPECT_EQ(client_->read().value_or(""), R"({"g":{"fast":0},"id":2})");
    EXPECT_EQ(client_->read().value_or(""), R"({"g":{"slow":1},"id":1})");
    EXPECT_GE(Clock::now() - sent, 150ms);
}

TEST_F(SimProtocol, CloseConnectionScriptClosesInsteadOfAnswering) {
    sim_->script("k", Reply::closeConnection());
    // Both go in one send, so that the second message is normally waiting behind the first when
    // the connection closes.
    client_->send(std::string(R"({"g":{"k":null},"id":1})") + '\r' + R"({"g":{"other":null},"id":2})" + '\r');
    EXPECT_TRUE(client_->waitClosed());
    EXPECT_EQ(client_->pending(), "");
    // The message behind the closing one in the same read is not handled.
    EXPECT_EQ(sim_->requests("other").size(), 0u);
    // The client can see the close before the controller has dropped the connection from its
    // count, hence the wait.
    EXPECT_TRUE(sim_->waitFor([&] { return sim_->openConnections() == 0; }, kStallDeadline));
}

TEST_F(SimProtocol, PushesNotificationsAndRawBytesToEveryClient) {
    RawClient second(sim_->address(), 6666);
    // A notification goes to the connections open at that moment, so the second one must be
    // accepted first.
    ASSERT_TRUE(sim_->waitForConnections(2, kStallDeadline));
    sim_->notify("safety", Json::Value(3));
    for (RawClient* client : {client_.get(), &second}) {
        auto message = client->readJson();
        ASSERT_TRUE(message);
        EXPECT_EQ((*message)["n"]["safety"].asInt(), 3);
        EXPECT_TRUE((*message)["ts"].isIntegral());
        // Exactly "n" and "ts"; a pushed message, below, arrives as given, without a "ts".
        EXPECT_EQ(message->size(), 2u);
    }
    Json::Value feedback(Json::objectValue);
    feedback["id"] = "l#0";
    feedback["c"]["move.l"] = 0;
    sim_->push(feedback);
    EXPECT_EQ(client_->read().value_or(""), R"({"c":{"move.l":0},"id":"l#0"})");
    sim_->pushRaw("{\"a\":");
    // The two pieces join into one message, since only the carriage return ends it; the second
    // return ends an empty message.
    sim_->pushRaw("1}\r\r");
    EXPECT_EQ(client_->read().value_or(""), "{\"a\":1}");
    // The fallback is not "" here, since an empty message is what is expected and a time-out must
    // not pass for it.
    EXPECT_EQ(client_->read().value_or("<nothing>"), "");
}

TEST_F(SimProtocol, RobotIdentityAndPortsAreConfigurable) {
    EXPECT_EQ(roundTrip(R"({"g":{"eci.port":null},"id":1})"),
              R"({"g":{"eci.port":{"broadcast":1338,"rt":1337}},"id":1})");
    EXPECT_EQ(roundTrip(R"({"id":2,"s":{"eci.port":{"broadcast_in":4000}}})"), R"({"id":2,"s":{"eci.port":0}})");

    SimController::Options options;
    options.identity.jointNum = 6;
    options.identity.workType = "industrial";
    options.identity.version = "2.5.1";
    options.broadcastPort = 2000;
    auto industrial = SimController::startOnFreeAddress(options);
    EXPECT_NE(industrial->address(), sim_->address());
    RawClient client(industrial->address(), 6666);
    client.send(std::string(R"({"g":{"eci.port":null,"sys.info":null},"id":3})") + '\r');
    auto reply = client.readJson();
    ASSERT_TRUE(reply);
    const Json::Value& info = (*reply)["g"]["sys.info"];
    EXPECT_EQ(info["joint_num"].asInt(), 6);
    EXPECT_EQ(info["work_type"].asString(), "industrial");
    EXPECT_EQ(info["version"].asString(), "2.5.1");
    EXPECT_FALSE(info["id"].asString().empty());
    EXPECT_EQ((*reply)["g"]["eci.port"]["broadcast"].asInt(), 2000);
}

TEST_F(SimProtocol, RealtimePortSpeaksTheSameFraming) {
    RawClient realtime(sim_->address(), 1337);
    ASSERT_TRUE(sim_->waitForConnections(1, kStallDeadline, Channel::realtime));
    sim_->script("start_move", Reply::withCode(-2));
    realtime.send(std::string(R"({"c":{"start_move":null},"id":40})") + '\r');
    EXPECT_EQ(realtime.read().value_or(""), R"({"c":{"start_move":-2},"id":40})");
    auto request = sim_->waitForRequest("start_move", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->channel, Channel::realtime);
    // Pushes go to the channel named, and only there.
    Json::Value message(Json::objectValue);
    message["x"] = 1;
    sim_->push(message, Channel::realtime);
    EXPECT_EQ(realtime.read().value_or(""), R"({"x":1})");
    // This client is on the command port and must get nothing; the short deadline keeps the check
    // quick.
    EXPECT_FALSE(client_->read(30ms));
}

TEST_F(SimProtocol, OverlongMessageClosesTheConnection) {
    SimController::Options options;
    options.maxMessageBytes = 1024;
    auto strict = SimController::startOnFreeAddress(options);
    RawClient client(strict->address(), 6666);
    // No carriage return is sent, so the message never ends; at 4096 bytes it is past the limit of
    // 1024, which must close the connection without waiting for an end.
    client.send(std::string(4096, 'x'));
    EXPECT_TRUE(client.waitClosed());
}

}  // namespace
}  // namespace tandu::sim::testing
