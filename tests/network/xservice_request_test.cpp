#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "platform/heap_usage.h"
#include "xservice_fixture.h"

namespace tandu::test {
namespace {

using qorvex::internal::Timeouts;
using qorvex::internal::testing::changeTimeouts;
using qorvex::internal::testing::XServiceProbe;
using Clock = std::chrono::steady_clock;

Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

TEST_F(XServiceTest, RequestsCarryConsecutiveProcessWideIdsAndExactFraming) {
    connect();
    sim_->script("sys.power", sim::Reply::value("on"));
    Json::Value power;
    std::error_code ec;
    service_->get("sys.power", power, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(power, Json::Value("on"));
    auto get = sim_->waitForRequest("sys.power", kStallDeadline);
    ASSERT_TRUE(get);
    const std::uint64_t first = get->id.asUInt64();
    EXPECT_EQ(get->raw, "{\"g\":{\"sys.power\":null},\"id\":" + std::to_string(first) + "}");

    // A second channel draws from the same counter.
    qorvex::XService other;
    other.config(sim_->address(), 6666);
    other.start(ec);
    ASSERT_FALSE(ec);
    other.set("test.mode", 1, ec);
    EXPECT_EQ(ec, apiError(0));
    auto set = sim_->waitForRequest("test.mode", kStallDeadline);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->verb, "s");
    EXPECT_EQ(set->id.asUInt64(), first + 1);

    Json::Value result;
    service_->command("move.start", Json::Value(), result, ec, kStallDeadline);
    EXPECT_FALSE(ec);
    auto command = sim_->waitForRequest("move.start", kStallDeadline);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->verb, "c");
    EXPECT_EQ(command->id.asUInt64(), first + 2);

    service_->watch("safety", true, ec);
    EXPECT_FALSE(ec);
    auto watch = sim_->waitForRequest("safety", kStallDeadline);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->raw, "{\"id\":" + std::to_string(first + 3) + ",\"w\":{\"safety\":true}}");

    EXPECT_EQ(service_->imolVersion("move"), 13);
    auto imol = sim_->waitForRequest("move", kStallDeadline);
    ASSERT_TRUE(imol);
    EXPECT_EQ(imol->verb, "imol");
    EXPECT_EQ(imol->id.asUInt64(), first + 4);

    // The watch's reply found no waiter and was not kept.
    EXPECT_TRUE(sim_->waitFor([&] { return XServiceProbe::waiting(*service_) == 0; }, kStallDeadline));
}

TEST_F(XServiceTest, SetStoresTheControllersCodeInTheLibraryCategory) {
    connect();
    sim_->script("test.mode", sim::Reply::withCode(-1));
    std::error_code ec;
    service_->set("test.mode", 1, ec);
    EXPECT_EQ(ec, apiError(-1));
    EXPECT_EQ(&ec.category(), &qorvex::internal::apiErrorCategory());
    sim_->script("test.mode", sim::Reply::withCode(0));
    EXPECT_EQ(service_->_set("test.mode", 1, ec), 0);
    EXPECT_FALSE(ec);
}

struct MalformedReplyCase {
    const char* name;
    sim::Reply reply;
};

// A reply missing its member, or holding a value of the wrong type, is the
// controller's fault and must surface as 257 without touching the output.
TEST_F(XServiceTest, MissingOrWronglyTypedResultGives257AndKeepsTheOutput) {
    connect();
    const std::vector<MalformedReplyCase> cases = {
        {"missing", sim::Reply::missingKey()},
        {"wrong type", sim::Reply::value("text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->script("k", c.reply);
        std::error_code ec;
        if (std::string(c.name) == "missing") {
            Json::Value value = "kept";
            service_->get("k", value, ec);
            EXPECT_EQ(ec, apiError(257));
            EXPECT_EQ(value, Json::Value("kept"));
            Json::Value reply = "kept";
            service_->command("k", Json::Value(), reply, ec, kStallDeadline);
            EXPECT_EQ(ec, apiError(257));
            EXPECT_EQ(reply, Json::Value("kept"));
        }
        service_->set("k", 1, ec);
        EXPECT_EQ(ec, apiError(257));
        EXPECT_EQ(service_->imolVersion("k"), 0);
    }

    // Keys and parameters of a multi-key get must pair up; nothing is sent otherwise.
    std::error_code ec;
    Json::Value value;
    service_->get(std::vector<std::string>{"a", "b"}, std::vector<Json::Value>{Json::Value(1)}, value, ec);
    EXPECT_EQ(ec, apiError(259));
    EXPECT_TRUE(sim_->requests("a").empty());
    sim_->script("a", sim::Reply::value(1));
    sim_->script("b", sim::Reply::value(2));
    service_->get(std::vector<std::string>{"a", "b"}, std::vector<Json::Value>{Json::Value(1), Json::Value()}, value,
                  ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(value, parse(R"({"a":1,"b":2})"));
    auto both = sim_->waitForRequest("a", kStallDeadline);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->keys, (std::vector<std::string>{"a", "b"}));
}

TEST_F(XServiceTest, NeverStartedChannelFailsAtOnceWith256) {
    // A reply wait only a stall ends, so that a call that waited shows
    // however busy the machine is.
    changeTimeouts(*service_, [](Timeouts& t) { t.request = kStallDeadline; });
    Json::Value value = "kept";
    std::error_code ec;
    const auto before = Clock::now();
    service_->get("sys.power", value, ec);
    EXPECT_EQ(ec, apiError(256));
    EXPECT_EQ(value, Json::Value("kept"));
    service_->watch("safety", true, ec);
    EXPECT_EQ(ec, apiError(256));
    service_->command(
        "x", Json::Value(), [](const Json::Value&) {}, ec);
    EXPECT_EQ(ec, apiError(256));
    Json::Value reply;
    service_->command(Json::Value(), reply, "id-1", false, ec);
    EXPECT_EQ(ec, apiError(256));
    EXPECT_EQ(service_->imolVersion("move"), 0);
    // None of them waited for a reply: all together took less than one
    // request's time-out.
    EXPECT_LT(Clock::now() - before, service_->timeouts().request);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    EXPECT_EQ(XServiceProbe::callbacks(*service_), 0u);
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);
}

TEST_F(XServiceTest, ReplyAfterTheTimeOutGives263AndIsNotKept) {
    changeTimeouts(*service_, [](Timeouts& t) { t.request = 100ms; });
    connect();
    // The reply is sent only once the caller has returned: a caller that
    // waited for its reply would never return, however busy the machine.
    sim_->script("slow", sim::Reply::never());
    sim_->script("slower", sim::Reply::value(2));
    Json::Value value;
    std::error_code ec;
    const auto before = Clock::now();
    service_->get("slow", value, ec);
    EXPECT_EQ(ec, apiError(263));
    EXPECT_GE(Clock::now() - before, 100ms);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    const auto asked = sim_->waitForRequest("slow", kStallDeadline);
    ASSERT_TRUE(asked);
    sim_->pushReply(*asked, 1);

    // Once a later reply has come in, the late one has been dealt with too.
    Json::Value second;
    service_->command("slower", Json::Value(), second, ec, kStallDeadline);
    ASSERT_FALSE(ec);
    EXPECT_EQ(second, Json::Value(2));
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
}

TEST_F(XServiceTest, ConnectionLossWakesAWaiterAtOnce) {
    connect();
    sim_->script("hang", sim::Reply::never());
    std::error_code ec;
    Json::Value reply = "kept";
    Clock::duration waited{};
    std::thread waiter([&] {
        const auto called = Clock::now();
        service_->command("hang", Json::Value(), reply, ec, kStallDeadline);
        waited = Clock::now() - called;
    });
    ASSERT_TRUE(sim_->waitForRequest("hang", kStallDeadline));
    sim_->dropConnections();
    waiter.join();
    EXPECT_EQ(ec, apiError(263));
    EXPECT_EQ(reply, Json::Value("kept"));
    // Woken by the loss, not by its own time-out, which only a stall reaches.
    EXPECT_LT(waited, kStallDeadline);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
}

TEST_F(XServiceTest, StopWakesEveryWaiter) {
    // Time-outs only a stall reaches: a waiter that stop did not wake returns
    // only after the bound below, however busy the machine is.
    changeTimeouts(*service_, [](Timeouts& t) { t.request = kStallDeadline; });
    connect();
    sim_->script("hang", sim::Reply::never());
    const auto began = Clock::now();
    std::vector<std::thread> waiters;
    std::atomic<int> timedOut{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            std::error_code ec;
            Json::Value value;
            service_->get("hang", value, ec);
            if (ec == apiError(263)) ++timedOut;
        });
    }
    ASSERT_TRUE(sim_->waitForRequestCount("hang", 3, kStallDeadline));
    // A string-id waiter too.
    std::error_code stringEc;
    std::thread stringWaiter([&] {
        Json::Value payload;
        payload["hang"] = 1;
        Json::Value reply;
        service_->command(payload, reply, "cmd-9", false, stringEc);
    });
    ASSERT_TRUE(sim_->waitForRequestCount("hang", 4, kStallDeadline));
    service_->stop();
    for (auto& w : waiters) w.join();
    stringWaiter.join();
    EXPECT_LT(Clock::now() - began, kStallDeadline);
    EXPECT_EQ(timedOut, 3);
    EXPECT_EQ(stringEc, apiError(263));
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false}));
}

TEST_F(XServiceTest, StringIdRequestTakesTheFirstMemberAndFeedsTheMotionHandler) {
    connect();
    service_->setMotionCallback(motion_.handler());
    sim_->script("b", sim::Reply::value(8));
    sim_->script("a", sim::Reply::value(7));
    Json::Value payload;
    payload["b"] = 0;
    payload["a"] = 0;
    Json::Value reply;
    std::error_code ec;
    service_->command(payload, reply, "cmd-1", false, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(reply, Json::Value(7));
    ASSERT_TRUE(motion_.waitForCount(1));
    EXPECT_EQ(motion_.messages()[0]["id"], Json::Value("cmd-1"));
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);

    // Fire and forget: the feedback reaches the handler and nothing is kept.
    service_->command(payload, reply, "cmd-2", true, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(motion_.waitForCount(2));
    EXPECT_EQ(motion_.messages()[1]["id"], Json::Value("cmd-2"));
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);

    // A reply whose "c" is empty is unresolved.
    sim_->script("b", sim::Reply::missingKey());
    sim_->script("a", sim::Reply::missingKey());
    reply = "kept";
    service_->command(payload, reply, "cmd-3", false, ec);
    EXPECT_EQ(ec, apiError(257));
    EXPECT_EQ(reply, Json::Value("kept"));
}

TEST_F(XServiceTest, EachChannelWaitsWithItsOwnTimeOuts) {
    changeTimeouts(*service_, [](Timeouts& t) { t.request = 100ms; });
    connect();
    qorvex::XService other;  // the protocol's 10 s
    other.config(sim_->address(), sim_->options().commandPort);
    std::error_code ec;
    other.start(ec);
    ASSERT_FALSE(ec);
    // The short wait meets no reply at all, so that a busy machine cannot let
    // the reply in before its time-out; the other's comes later than it.
    sim_->scriptNext("slow", sim::Reply::never());
    sim_->script("slow", sim::Reply::value(1).after(300ms));

    Json::Value value;
    service_->get("slow", value, ec);
    EXPECT_EQ(ec, apiError(263));
    other.get("slow", value, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(value, Json::Value(1));
}

TEST_F(XServiceTest, TimeOutsReachBothConnectionsWhenGivenAndWhenSet) {
    Timeouts given;
    given.request = 1s;
    given.acknowledgement = 2s;
    given.connect = 3s;
    given.reconnectDelay = 4s;
    given.firstStatePacket = 5s;
    const std::string host = sim_->address();
    const int port = sim_->options().commandPort;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<qorvex::XService>()> make;
    };
    const Case cases[] = {
        {"given, then configured",
         [&] {
             auto service = std::make_unique<qorvex::XService>(given);
             service->config(host, port);
             return service;
         }},
        {"given with the address", [&] { return std::make_unique<qorvex::XService>(host, port, given); }},
        {"set after configuring",
         [&] {
             auto service = std::make_unique<qorvex::XService>();
             service->config(host, port);
             service->setTimeouts(given);
             return service;
         }},
        {"set before a stop makes the transfer connection",
         [&] {
             auto service = std::make_unique<qorvex::XService>();
             service->setTimeouts(given);
             service->stop();
             return service;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = c.make();
        EXPECT_EQ(service->timeouts(), given);
        EXPECT_EQ(XServiceProbe::connectionTimeouts(*service), given);
        EXPECT_EQ(XServiceProbe::transferTimeouts(*service), given);
    }
    EXPECT_EQ(service_->timeouts(), Timeouts());  // the fixture's channel kept the defaults
}

TEST_F(XServiceTest, StringIdRequestWithoutReplyTimesOutAndForgetsItsSlot) {
    changeTimeouts(*service_, [](Timeouts& t) { t.request = 100ms; });
    connect();
    sim_->script("hang", sim::Reply::never());
    Json::Value payload;
    payload["hang"] = 1;
    Json::Value reply;
    std::error_code ec;
    service_->command(payload, reply, "cmd-4", false, ec);
    EXPECT_EQ(ec, apiError(263));
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);
}

TEST_F(XServiceTest, CallbackFormCallsOnceWithTheWholeReply) {
    connect();
    sim_->script("move.now", sim::Reply::value(0));
    std::error_code ec;
    service_->command("move.now", Json::Value(1), replies_.handler(), ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(replies_.waitForCount(1));
    const Json::Value message = replies_.messages()[0];
    EXPECT_EQ(message["c"]["move.now"], Json::Value(0));
    EXPECT_TRUE(message["id"].isUInt64());
    EXPECT_EQ(XServiceProbe::callbacks(*service_), 0u);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
}

TEST_F(XServiceTest, NoWaitRequestIsCollectedLater) {
    connect();
    sim_->script("fc.wait", sim::Reply::value(3).after(50ms));
    std::uint64_t id = 0;
    std::error_code ec;
    const Json::Value returned = service_->command("fc.wait", Json::Value(), id, ec, true, kStallDeadline);
    ASSERT_FALSE(ec);
    EXPECT_EQ(returned.asUInt64(), id);
    Json::Value reply;
    service_->waitRecive("fc.wait", id, reply, ec, kStallDeadline);
    ASSERT_FALSE(ec);
    EXPECT_EQ(reply, Json::Value(3));
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);

    // The waiting form returns the result itself.
    const Json::Value direct = service_->command("fc.wait", Json::Value(), id, ec, false, kStallDeadline);
    ASSERT_FALSE(ec);
    EXPECT_EQ(direct, Json::Value(3));
}

TEST_F(XServiceTest, MessagesReachTheHandlerTheyBelongTo) {
    connect();
    service_->setNotificationCallback(notifications_.handler());
    service_->setMotionCallback(motion_.handler());

    // Exactly one member: dropped before dispatch.
    sim_->push(parse(R"({"n":{"safety":1}})"));
    sim_->push(parse(R"({"id":"never-registered"})"));
    sim_->notify("safety", 2);
    sim_->push(parse(R"({"n":{"move.last_error_with_setting":{"code":0}},"ts":1})"));
    sim_->push(parse(R"({"id":"never-registered","c":{"x":0}})"));
    // Neither a notification nor a reply anyone waits for: dropped.
    sim_->push(parse(R"({"id":77,"g":{"x":0}})"));
    sim_->push(parse(R"({"id":-3,"g":{"x":0}})"));
    sim_->pushRaw("not json\r{\"n\":5,\"ts\":0}\r");
    sim_->notify("end", 0);

    ASSERT_TRUE(notifications_.waitForCount(3));
    ASSERT_TRUE(motion_.waitForCount(2));
    const auto n = notifications_.messages();
    EXPECT_EQ(n[0]["n"]["safety"], Json::Value(2));
    EXPECT_EQ(n[1]["n"], Json::Value(5));
    EXPECT_TRUE(n[2]["n"].isMember("end"));
    const auto m = motion_.messages();
    EXPECT_TRUE(m[0]["n"].isMember("move.last_error_with_setting"));
    EXPECT_EQ(m[1]["id"], Json::Value("never-registered"));
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);
}

TEST_F(XServiceTest, ExceptionFromAMessageHandlerIsContained) {
    connect();
    service_->setNotificationCallback([](const Json::Value&) { throw std::runtime_error("application fault"); });
    sim_->notify("safety", 1);
    Json::Value value;
    std::error_code ec;
    service_->get("sys.power", value, ec);
    EXPECT_FALSE(ec);
}

TEST_F(XServiceTest, ConcurrentCallersEachGetTheirOwnReply) {
    connect();
    sim_->handle("echo", [](sim::HandlerContext& context) { return context.param; });
    constexpr int threads = 8;
    constexpr int perThread = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const std::string mine = std::to_string(t) + "/" + std::to_string(i);
                std::error_code ec;
                Json::Value reply;
                switch (i % 3) {
                    case 0:
                        service_->get("echo", Json::Value(mine), reply, ec);
                        break;
                    case 1:
                        service_->command("echo", Json::Value(mine), reply, ec, kStallDeadline);
                        break;
                    default: {
                        Json::Value payload;
                        payload["echo"] = mine;
                        service_->command(payload, reply, "s" + mine, false, ec);
                    }
                }
                if (ec || reply != Json::Value(mine)) ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);
}

// Whichever waiting caller happens to read the connection, every caller
// returns at its own time-out, not at the reader's.
TEST_F(XServiceTest, EveryWaiterKeepsItsOwnTimeOutWhoeverReads) {
    connect();
    sim_->script("hang", sim::Reply::never());
    const struct {
        const char* what;
        std::chrono::milliseconds first;
        std::chrono::milliseconds second;
    } orders[] = {{"long wait first", 1500ms, 150ms}, {"short wait first", 150ms, 1500ms}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        const auto wait = [&](std::chrono::milliseconds timeout, std::error_code& ec, Clock::duration& took) {
            Json::Value reply;
            const auto start = Clock::now();
            service_->command("hang", Json::Value(), reply, ec, timeout);
            took = Clock::now() - start;
        };
        std::error_code firstEc;
        std::error_code secondEc;
        Clock::duration firstTook{};
        Clock::duration secondTook{};
        const std::size_t sent = sim_->requests().size();
        std::thread first([&] { wait(order.first, firstEc, firstTook); });
        // The second asks once the first is waiting (and so reading).
        ASSERT_TRUE(sim_->waitFor([&] { return sim_->requests().size() == sent + 1; }, kStallDeadline));
        std::thread second([&] { wait(order.second, secondEc, secondTook); });
        first.join();
        second.join();
        EXPECT_EQ(firstEc, apiError(263));
        EXPECT_EQ(secondEc, apiError(263));
        // Neither returns before its own time-out; the shorter returns
        // before the longer one's (ten times the shorter one), and the longer
        // one returns at all.
        EXPECT_GE(firstTook, order.first);
        EXPECT_GE(secondTook, order.second);
        const auto longer = std::max(order.first, order.second);
        EXPECT_LT(std::min(firstTook, secondTook), longer);
        EXPECT_LT(std::max(firstTook, secondTook), kStallDeadline);
    }
    // The channel still answers afterwards.
    sim_->script("after", sim::Reply::value(1));
    Json::Value value;
    std::error_code ec;
    service_->get("after", value, ec);
    EXPECT_FALSE(ec);
}

// A notification sent before a reply is handed to its handler before the
// caller of the request returns, whichever thread reads them.
TEST_F(XServiceTest, NotificationsAndRepliesKeepTheirArrivalOrder) {
    connect();
    service_->setNotificationCallback(notifications_.handler());
    service_->setMotionCallback(motion_.handler());
    sim::SimController& sim = *sim_;
    sim_->handle("tick", [&sim](sim::HandlerContext& context) {
        sim.notify("tick", context.param);
        return context.param;
    });
    constexpr int rounds = 60;
    std::vector<int> early;
    for (int i = 0; i < rounds; ++i) {
        Json::Value reply;
        std::error_code ec;
        switch (i % 3) {
            case 0:
                service_->get("tick", Json::Value(i), reply, ec);
                break;
            case 1:
                service_->command("tick", Json::Value(i), reply, ec, kStallDeadline);
                break;
            default: {
                Json::Value payload;
                payload["tick"] = i;
                service_->command(payload, reply, "t" + std::to_string(i), false, ec);
            }
        }
        ASSERT_FALSE(ec) << i;
        ASSERT_EQ(reply, Json::Value(i));
        // Checked at once, without waiting: the notification came first.
        if (notifications_.messages().size() != static_cast<std::size_t>(i + 1)) early.push_back(i);
    }
    EXPECT_TRUE(early.empty()) << "replies that overtook their notification: " << early.size();
    // String-id replies also reach the motion handler, in their order.
    ASSERT_TRUE(motion_.waitForCount(rounds / 3));
    const auto motion = motion_.messages();
    for (std::size_t k = 0; k < motion.size(); ++k)
        EXPECT_EQ(motion[k]["id"], Json::Value("t" + std::to_string(3 * k + 2)));
}

// Callers that read the connection themselves keep it from the channel's
// reader thread, which takes it back once they are done: a message that comes
// after the last reply, with nobody waiting, still reaches its handler.
TEST_F(XServiceTest, MessagesAfterTheLastReplyReachTheirHandlersWithoutAnotherRequest) {
    connect();
    service_->setNotificationCallback(notifications_.handler());
    service_->setMotionCallback(motion_.handler());
    sim_->handle("echo", [](sim::HandlerContext& context) { return context.param; });
    for (int i = 0; i < 20; ++i) {
        Json::Value reply;
        std::error_code ec;
        service_->get("echo", Json::Value(i), reply, ec);
        ASSERT_FALSE(ec) << i;
        sim_->notify("after", i);
        if (i % 4 == 0) sim_->push(parse(R"({"n":{"move.last_error_with_setting":{"code":0}},"ts":1})"));
        ASSERT_TRUE(notifications_.waitForCount(i + 1)) << "notification " << i << " never handled";
    }
    EXPECT_TRUE(motion_.waitForCount(5));
    const auto n = notifications_.messages();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(n[i]["n"]["after"], Json::Value(i));
}

TEST_F(XServiceTest, RequestWithANonFiniteNumberIsNeverSent) {
    connect();
    sim_->script("move.x", sim::Reply::value(0));
    Json::Value body(Json::objectValue);
    body["point"].append(1.0);
    body["point"].append(std::numeric_limits<double>::quiet_NaN());
    Json::Value reply;
    std::error_code ec;
    service_->command("move.x", body, reply, ec, std::chrono::seconds(5));
    EXPECT_EQ(ec, apiError(259));
    Json::Value payload;
    payload["move.x"] = body;
    service_->command(payload, reply, "x#1", false, ec);
    EXPECT_EQ(ec, apiError(259));
    service_->set("move.x", std::numeric_limits<double>::infinity(), ec);
    EXPECT_EQ(ec, apiError(259));
    EXPECT_EQ(XServiceProbe::waiting(*service_), 0u);
    EXPECT_EQ(XServiceProbe::stringWaiting(*service_), 0u);
    // Nothing reached the controller; the channel goes on.
    service_->command("move.x", Json::Value(1.5), reply, ec, kStallDeadline);
    EXPECT_FALSE(ec);
    EXPECT_EQ(sim_->requests().size(), 1u);
}

// A channel owned by an object of static lifetime sends from its destructor
// after the main thread's thread-locals are gone; the request must not touch
// the thread's destroyed text buffer (AddressSanitizer reports it if it does).
TEST(XServiceAtExitTest, RequestFromAStaticObjectsDestructorIsWrittenAfterTheThreadsBuffersAreGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct SendsAtExit {
                std::unique_ptr<sim::SimController> sim = sim::SimController::startOnFreeAddress();
                qorvex::XService channel;
                ~SendsAtExit() {
                    std::error_code ec;
                    channel.set("test.mode", 2, ec);
                    std::_Exit(ec ? 3 : 0);
                }
            };
            static SendsAtExit owner;
            std::error_code ec;
            owner.channel.config(owner.sim->address(), owner.sim->options().commandPort);
            owner.channel.start(ec);
            if (ec) std::_Exit(2);
            owner.channel.set("test.mode", 1, ec);  // the main thread's buffer now exists
            if (ec) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A line far beyond any controller message is dropped: the connection is
// reset as on a loss, its memory is given back and later requests are
// answered on the new connection.
TEST_F(XServiceTest, OverlongLineResetsTheConnectionAndLaterRequestsAreAnswered) {
#if defined(TANDU_THREAD_SANITIZER)
    // Tens of megabytes through the race detector take minutes under a
    // parallel test run; the reset and reconnection it goes through are
    // raced by the connection-loss tests.
    GTEST_SKIP() << "too slow under the race detector";
#endif
    changeTimeouts(*service_, [](Timeouts& t) { t.reconnectDelay = 20ms; });
    auto log = captureLog();
    connect();
    sim_->script("huge", sim::Reply::malformed(std::string(qorvex::internal::TcpClient::kMaxLine + 1, '7')));
    sim_->script("after", sim::Reply::value("answered"));
    const std::size_t start = qorvex::internal::heapInUse();
    Json::Value value;
    std::error_code ec;
    service_->get("huge", value, ec);
    EXPECT_EQ(ec, apiError(263));
    ASSERT_TRUE(connections_.waitForCount(3));  // up, down, up again; megabytes take a while
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(countLines(log, "longer than"), 1u);
    service_->get("after", value, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(value, Json::Value("answered"));
    EXPECT_LT(qorvex::internal::heapInUse(), start + (4u << 20));
}

}  // namespace
}  // namespace tandu::test
