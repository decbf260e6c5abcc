// The control server in-process: the answers of every op and the refusals of
// bad requests with their exact texts, which programs driving tandu_simctl
// read.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <asio/post.hpp>

#include "raw_client.h"
#include "sim/server/control_server.h"
#include "sim/server/sim_controller.h"
#include "sim/server/wire.h"

namespace tandu::sim::testing {
namespace {

using namespace std::chrono_literals;

// On the controller's own loopback address, so fixtures never share a port.
constexpr unsigned short kControlPort = 6698;

// Runs a controller and its control server in the test process. The server works on an io_context
// driven by a thread of its own, while the test body talks to it over a real socket, one JSON text
// per line.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = SimController::startOnFreeAddress();
        ASSERT_TRUE(server_.bind(sim_->address(), kControlPort));
        server_.setShutdownHandler([this] {
            // A promise can be set only once and a second set_value would throw, so only the first
            // call sets it. The counter still records further calls, which lets a test require
            // exactly one.
            if (++shutdowns_ == 1) shutdown_.set_value();
        });
        // The server starts before the thread does, because run() returns as soon as the
        // io_context has no work.
        server_.start(*sim_);
        thread_ = std::thread([this] { io_.run(); });
        control_ = std::make_unique<RawClient>(sim_->address(), kControlPort, '\n');
    }

    // The client goes first. The server is then stopped on the io thread, so it is not touched
    // from two threads at once, and the join comes before the members that thread uses are
    // destroyed.
    void TearDown() override {
        control_.reset();
        asio::post(io_, [this] {
            server_.stop();
            io_.stop();
        });
        thread_.join();
    }

    // Sends one request and waits for one line. Silence until the deadline, or a line that is not
    // JSON, gives the text "no answer", which equals no expected object and so fails the
    // comparison visibly.
    Json::Value call(const std::string& request) {
        control_->send(request + '\n');
        Json::Value answer;
        const auto line = control_->read(kStallDeadline);
        if (!line || !parseJson(*line, answer)) return Json::Value("no answer");
        return answer;
    }

    // Compared as a whole value, so an additional member in the server's answer fails the test
    // too.
    static Json::Value refusal(const std::string& error) {
        Json::Value answer(Json::objectValue);
        answer["ok"] = false;
        answer["error"] = error;
        return answer;
    }

    // Declared before the server, which is constructed with it and must be destroyed before it.
    asio::io_context io_;
    ControlServer server_{io_};
    std::unique_ptr<SimController> sim_;
    std::unique_ptr<RawClient> control_;
    std::thread thread_;
    // Atomic because the shutdown handler counts in it while the test body reads it.
    std::atomic<int> shutdowns_{0};
    std::promise<void> shutdown_;
};

// Every request goes over the same connection, so the test also shows that a refusal does not
// close it.
TEST_F(ControlServerTest, RefusesBadRequestsWithTheirReason) {
    struct Case {
        const char* request;
        const char* error;
    };
    // Some rows fix the order of the checks: op "fly" with channel 7 is refused for its channel,
    // so the channel is checked before the op. The waits use a timeout of 1 ms so that the
    // expected "timeout" comes quickly.
    const Case cases[] = {
        {"[1]", "request is not a JSON object"},
        {"not json", "request is not a JSON object"},
        {R"({"op":"fly"})", R"(unknown op "fly")"},
        {R"({})", R"(unknown op "")"},
        {R"({"op":"ping","channel":"serial"})", "unknown channel"},
        {R"({"op":"fly","channel":7})", "unknown channel"},
        {R"({"op":"script","key":1,"reply":{"code":1}})", "\"key\" must be a text"},
        {R"({"op":"script","key":"k","reply":[1]})", "reply spec must be an object"},
        {R"({"op":"script","key":"k","reply":{}})", "unknown reply spec"},
        {R"({"op":"script","key":"k","reply":{"code":"1"}})", "\"code\" must be an integer"},
        {R"({"op":"script","key":"k","reply":{"error":1.5}})", "\"error\" must be an integer"},
        {R"({"op":"script","key":"k","reply":{"malformed":2}})", "\"malformed\" must be a text"},
        {R"({"op":"script","key":"k","reply":{"code":1,"delay_ms":-1}})",
         "\"delay_ms\" must be a non-negative integer"},
        {R"({"op":"wait_request","timeout_ms":1})", "\"key\" must be a text"},
        {R"({"op":"wait_request","key":"nobody","timeout_ms":1})", "timeout"},
        {R"({"op":"wait_connections","count":5,"timeout_ms":1})", "timeout"},
        {R"({"op":"push","message":1})", "\"message\" must be an object"},
        {R"({"op":"notify","value":1})", "\"topic\" must be a text"},
        {R"({"op":"push_raw","text":{}})", "\"text\" must be a text"},
        {R"({"op":"file_ack","mode":"maybe"})", "unknown file_ack mode"},
        {R"({"op":"file_ack"})", "unknown file_ack mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(call(c.request), refusal(c.error));
    }
    // A member of the wrong JSON type refuses the request, whatever the op.
    for (const char* request : {R"({"op":["ping"]})", R"({"op":"ping","timeout_ms":"x"})"}) {
        SCOPED_TRACE(request);
        const Json::Value answer = call(request);
        EXPECT_FALSE(answer["ok"].asBool());
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the text open.
        EXPECT_EQ(answer["error"].asString().rfind("bad request: ", 0), 0u) << compact(answer);
    }
    EXPECT_EQ(call(R"({"op":"ping"})")["address"].asString(), sim_->address());  // still serving
}

TEST_F(ControlServerTest, EveryOpAnswers) {
    // The order matters towards the end: "resume_listening" has to follow "stop_listening",
    // because the status check and the client below need a listening controller. The scripts for
    // "k" do not run, as no request for that key is sent.
    const char* const accepted[] = {
        R"({"op":"script","key":"sys.power","reply":{"value":"on","delay_ms":0}})",
        R"({"op":"script","key":"k","reply":{"error":-5,"data":"busy"},"once":true})",
        R"({"op":"script","key":"k","reply":{"wrong_type":true}})",
        R"({"op":"script","key":"k","reply":{"missing_key":true}})",
        R"({"op":"script","key":"k","reply":{"malformed":"{"}})",
        R"({"op":"script","key":"k","reply":{"never":true}})",
        R"({"op":"script","key":"k","reply":{"close":true}})",
        R"({"op":"clear_scripts","key":"k"})",
        R"({"op":"clear_scripts"})",
        R"({"op":"clear_requests"})",
        R"({"op":"wait_connections","count":0,"timeout_ms":0})",
        R"({"op":"push","message":{"n":{"a":1}},"channel":"file"})",
        R"({"op":"notify","topic":"safety","value":1})",
        R"({"op":"push_raw","text":"x","channel":"realtime"})",
        R"({"op":"drop"})",
        R"({"op":"stop_listening"})",
        R"({"op":"resume_listening"})",
        R"({"op":"file_ack","mode":"verify"})",
        R"({"op":"file_ack","mode":"error"})",
        R"({"op":"file_ack","mode":"close"})",
        R"({"op":"file_ack","mode":"never"})",
    };
    for (const char* request : accepted) {
        SCOPED_TRACE(request);
        Json::Value ok(Json::objectValue);
        ok["ok"] = true;
        // Success is exactly {"ok": true}, with no other members.
        EXPECT_EQ(call(request), ok);
    }

    const Json::Value ping = call(R"({"op":"ping"})");
    EXPECT_TRUE(ping["ok"].asBool());
    EXPECT_EQ(ping["address"].asString(), sim_->address());

    const Json::Value status = call(R"({"op":"status"})");
    EXPECT_TRUE(status["listening"].asBool());
    for (const char* channel : {"command", "file", "realtime"}) {
        // Only presence and type are checked here, not the counts themselves.
        EXPECT_TRUE(status["open"][channel].isUInt64()) << channel;
        EXPECT_TRUE(status["accepted"][channel].isUInt64()) << channel;
    }
    // So far only the control connection has been used, and its ops do not count as controller
    // requests.
    EXPECT_EQ(status["requests"].asUInt64(), 0u);

    {
        // Reading the answer before the client closes makes sure the controller has taken the
        // request before the log is queried.
        RawClient client(sim_->address(), 6666);
        client.send("{\"g\":{\"sys.power\":null},\"id\":1}\r");
        ASSERT_TRUE(client.read());
    }
    // The request was answered before this wait begins, so the op has to find requests already
    // logged, not just new ones.
    const Json::Value waited =
        call(R"({"op":"wait_request","key":"sys.power","timeout_ms":)" + stallMilliseconds() + "}");
    EXPECT_EQ(waited["request"]["key"].asString(), "sys.power") << compact(waited);
    const Json::Value log = call(R"({"op":"requests","key":"sys.power","since":0})");
    ASSERT_EQ(log["requests"].size(), 1u) << compact(log);
    // "next" is one past the last entry, so passing it as "since" continues without repeats: after
    // an entry with seq 4 it is 5.
    EXPECT_EQ(log["next"].asUInt64(), log["requests"][0]["seq"].asUInt64() + 1);
    // No file was transferred, so even with content requested the list is an empty array and not
    // null.
    EXPECT_EQ(call(R"({"op":"files","content":true})")["files"], Json::Value(Json::arrayValue));

    EXPECT_TRUE(call(R"({"op":"shutdown"})")["ok"].asBool());
    // The handler runs on the io thread and may come after the answer, so the test waits for it,
    // with a deadline instead of blocking for good.
    EXPECT_EQ(shutdown_.get_future().wait_for(kStallDeadline), std::future_status::ready);
    EXPECT_EQ(shutdowns_, 1);
}

}  // namespace
}  // namespace tandu::sim::testing
