// How a simulator subsystem plugs in: handlers for keys and key prefixes,
// messages sent after a reply, and state of its own per controller.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "raw_client.h"
#include "sim/server/sim_controller.h"

namespace tandu::sim::testing {
namespace {

// A subsystem's per-controller state.
class MotionCounter : public Extension {
public:
    explicit MotionCounter(SimController&) {}
    // Only counts the calls, so that a test can see the controller made exactly one.
    void shutdown() override { shutdowns++; }
    // Atomic because handlers raise it on the controller's io thread while the test thread reads
    // it.
    std::atomic<int> moves{0};
    // Guards lastClient, which a handler writes and the test thread copies.
    std::mutex mutex;
    ConnectionHandle lastClient;
    // Static so that it can still be read once the controller and its extension are gone; every
    // instance in the process shares it, and nothing resets it.
    static inline std::atomic<int> shutdowns{0};
};

TEST(SimExtension, HandlersOwnStateAndFollowUpMessages) {
    auto sim = SimController::startOnFreeAddress();
    // Queued motion: answer the string id, then report the move's end.
    sim->handlePrefix("move.", [](HandlerContext& context) {
        context.sim.extension<MotionCounter>().moves++;
        Json::Value done(Json::objectValue);
        done["id"] = context.request.id;
        done["done"] = context.key;
        // Only hands the message over: the reply made from the return value goes out first, so the
        // client reads the 0 and then the report.
        context.sendLater(done);
        return Json::Value(0);
    });
    // Both prefixes match "move.special.x"; the longer one wins, so the answer is 7 and moves is
    // not raised.
    sim->handlePrefix("move.special.", [](HandlerContext&) { return Json::Value(7); });
    // A handler for the exact key goes before the prefix handler that would also match
    // "move.reset".
    sim->handle("move.reset",
                [](HandlerContext& context) { return Json::Value(context.param["remain_traj"].asBool() ? 1 : 2); });

    RawClient client(sim->address(), 6666);
    client.send(std::string(R"({"c":{"move.l":[]},"id":"l#0"})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"move.l":0},"id":"l#0"})");
    EXPECT_EQ(client.read().value_or(""), R"({"done":"move.l","id":"l#0"})");
    client.send(std::string(R"({"c":{"move.special.x":null},"id":2})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"move.special.x":7},"id":2})");
    // With remain_traj true the handler returns 1; a parameter lost on the way would give 2.
    client.send(std::string(R"({"c":{"move.reset":{"remain_traj":true}},"id":3})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"move.reset":1},"id":3})");
    // Three commands began with "move.", but only move.l reached the counting handler.
    EXPECT_EQ(sim->extension<MotionCounter>().moves.load(), 1);

    // A script overrides a handler without calling it.
    sim->script("move.l", Reply::withCode(-1));
    client.send(std::string(R"({"c":{"move.l":[]},"id":"l#1"})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"move.l":-1},"id":"l#1"})");
    EXPECT_EQ(sim->extension<MotionCounter>().moves.load(), 1);

    sim.reset();
    EXPECT_EQ(MotionCounter::shutdowns.load(), 1);
}

TEST(SimExtension, HandlerFailureBecomesAnErrorReply) {
    auto sim = SimController::startOnFreeAddress();
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    sim->handle("bad", [](HandlerContext&) -> Json::Value { throw std::runtime_error("boom"); });
    RawClient client(sim->address(), 6666);
    client.send(std::string(R"({"g":{"bad":null},"id":1})") + '\r');
    // The exception's text travels as "data" beside the code -1. JsonCpp keeps members in name
    // order, so the reply can be compared whole.
    EXPECT_EQ(client.read().value_or(""), R"({"g":{"bad":{"data":"boom","error":-1}},"id":1})");
}

TEST(SimExtension, HandlersMayCallTheControllerFromTheIoThread) {
    auto sim = SimController::startOnFreeAddress();
    sim->handle("count", [](HandlerContext& context) {
        context.sim.extension<MotionCounter>().moves++;
        // The counter belongs to the extension, so the handler itself reports the change, after
        // making it, for the waitFor below to look again.
        context.sim.notifyChanged();
        return Json::Value(0);
    });
    sim->handle("echo", [](HandlerContext& context) {
        // Sent from inside the handler, so it goes out before the reply, unlike a message given to
        // sendLater.
        context.sim.notify("echoed", context.param);
        return Json::Value(0);
    });
    RawClient client(sim->address(), 6666);
    client.send(std::string(R"({"g":{"echo":5},"id":1})") + '\r');
    // Parsed rather than compared as text, since a notification also carries a "ts" whose value is
    // not fixed.
    auto notification = client.readJson();
    ASSERT_TRUE(notification);
    EXPECT_EQ((*notification)["n"]["echoed"].asInt(), 5);
    EXPECT_EQ(client.read().value_or(""), R"({"g":{"echo":0},"id":1})");

    client.send(std::string(R"({"g":{"count":null},"id":2})") + '\r');
    auto& counter = sim->extension<MotionCounter>();
    EXPECT_TRUE(sim->waitFor([&] { return counter.moves.load() == 1; }, kStallDeadline));
}

TEST(SimExtension, ConnectionHandleWritesLaterFromAnyThread) {
    auto sim = SimController::startOnFreeAddress();
    sim->handle("move.start", [](HandlerContext& context) {
        auto& counter = context.sim.extension<MotionCounter>();
        std::lock_guard<std::mutex> lock(counter.mutex);
        counter.lastClient = context.connection;
        return Json::Value(0);
    });
    RawClient client(sim->address(), 6666);
    RawClient other(sim->address(), 6666);
    client.send(std::string(R"({"c":{"move.start":null},"id":1})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"move.start":0},"id":1})");
    auto& counter = sim->extension<MotionCounter>();
    ConnectionHandle handle;
    {
        // The handle is copied under the lock and used after its release, so no send or close runs
        // while the mutex is held.
        std::lock_guard<std::mutex> lock(counter.mutex);
        handle = counter.lastClient;
    }
    ASSERT_TRUE(handle.open());
    Json::Value done(Json::objectValue);
    done["n"]["move.done"] = 1;
    done["ts"] = 0;
    handle.send(done);
    EXPECT_EQ(client.read().value_or(""), R"({"n":{"move.done":1},"ts":0})");
    EXPECT_FALSE(other.read(30ms));  // only the requesting connection
    handle.close();
    EXPECT_TRUE(client.waitClosed());
    // The client may see the close before the handle reports it, so this waits instead of checking
    // once.
    EXPECT_TRUE(sim->waitFor([&] { return !handle.open(); }, kStallDeadline));
    handle.send(done);  // harmless once closed
}

}  // namespace
}  // namespace tandu::sim::testing

namespace tandu::sim::testing {
namespace {

TEST(SimExtension, HandlersMayHoldTheirReplyBack) {
    auto sim = SimController::startOnFreeAddress();
    sim->handle("busy.later", [](HandlerContext& context) {
        context.replyDelay = std::chrono::milliseconds(150);
        return Json::Value(1);
    });
    sim->handle("busy.never", [](HandlerContext& context) {
        // The 2 is never sent: withholding drops the reply, whatever the handler returns.
        context.withholdReply = true;
        return Json::Value(2);
    });

    RawClient client(sim->address(), 6666);
    // Taken before the first send, so the measured time cannot come out shorter than the 150 ms
    // delay.
    const auto start = std::chrono::steady_clock::now();
    client.send(std::string(R"({"c":{"busy.later":null},"id":1})") + '\r');
    client.send(std::string(R"({"c":{"busy.never":null},"id":2})") + '\r');
    client.send(std::string(R"({"c":{"other":null},"id":3})") + '\r');
    // Requests after a held reply are served meanwhile; the withheld one never.
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"other":0},"id":3})");
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"busy.later":1},"id":1})");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_FALSE(client.read(std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace tandu::sim::testing
