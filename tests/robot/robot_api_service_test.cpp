// The state publisher, NTP, reboot, recovery and the controller log.

#include <json/reader.h>

#include "core/language_guard.h"
#include "platform/text_encoding.h"
#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;
using namespace std::chrono_literals;

using PublisherTest = RobotApiTest;

// Starting takes two requests, first the configuration and then the start. The interval is cut
// down to whole milliseconds.
TEST_F(PublisherTest, StartSendsIntervalInMilliseconds) {
    std::error_code ec;
    robot_->startReceiveRobotState_Nrt(1s, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("eci.publisher.config"), parse(R"({"interval": 1000, "subscribe": []})"));
    EXPECT_EQ(count("eci.publisher.start"), 1u);
    EXPECT_NE(log().find("startReceiveRobotState_Nrt end, interval: 1000, extend_fields: [], port: 16666 (0,"),
              std::string::npos);

    // The start is refused with 264, but the configuration was sent before it and so still reaches
    // the controller. 1500 microseconds become 1, and the field names keep the caller's order.
    robot_->startReceiveRobotState_Nrt(1500us, ec, {"b", "a"}, 9000);  // already running
    EXPECT_EQ(ec, code(264));
    EXPECT_EQ(payload("eci.publisher.config"), parse(R"({"interval": 1, "subscribe": ["b", "a"]})"));
    // Anything below a millisecond becomes 0 and is sent as such, not raised to 1.
    robot_->startReceiveRobotState_Nrt(999us, ec);
    EXPECT_EQ(payload("eci.publisher.config")["interval"], 0);

    // The publisher has to be stopped before the start replies are tried.
    robot_->stopReceiveRobotState_Nrt(ec);
    EXPECT_FALSE(ec);
    // Only a negative number is a refusal; an object in place of a code counts as success.
    const std::pair<Reply, int> starts[] = {
        {Reply::withCode(0), 0}, {Reply::withCode(-3), -3}, {Reply::value(parse(R"({"x": 1})")), 0}};
    for (const auto& [reply, expected] : starts) {
        sim_->scriptNext("eci.publisher.start", reply);
        robot_->startReceiveRobotState_Nrt(1s, ec);
        EXPECT_EQ(ec, code(expected));
    }
}

// The start depends on the configuration: once that is refused, no start is sent. The controller's
// own text has to appear in the log beside the code.
TEST_F(PublisherTest, RefusedConfigurationStartsNothing) {
    sim_->scriptNext("eci.publisher.config", Reply::error(-5, "interval refused"));
    std::error_code ec;
    robot_->startReceiveRobotState_Nrt(1s, ec);
    EXPECT_EQ(ec, code(-5));
    EXPECT_EQ(count("eci.publisher.start"), 0u);
    EXPECT_NE(log().find("startReceiveRobotState_Nrt config, interval: 1000"), std::string::npos);
    EXPECT_NE(log().find("interval refused)"), std::string::npos);
}

TEST_F(PublisherTest, Query) {
    api().change([](auto& v) {
        v.publishing = true;
        v.publisherClients = parse(R"(["192.168.0.9:50000"])");
    });
    // The list starts with an old entry to show that a successful query replaces its content and
    // does not append to it.
    std::vector<std::string> clients{"old"};
    std::error_code ec;
    EXPECT_EQ(robot_->queryStateDataPublisherServerInfo(clients, ec), 2);
    EXPECT_FALSE(ec);
    EXPECT_EQ(clients, std::vector<std::string>{"192.168.0.9:50000"});

    // The clients are present but the state is not. The call fails with -1 and -260, yet the list
    // has already been overwritten, so a caller cannot take an error to mean that the list is
    // unchanged.
    sim_->scriptNext("eci.publisher.query", Reply::value(parse(R"({"data": {"clients": ["a"]}})")));
    EXPECT_EQ(robot_->queryStateDataPublisherServerInfo(clients, ec), -1);
    EXPECT_EQ(ec, code(-260));
    EXPECT_EQ(clients, std::vector<std::string>{"a"});

    // With no "data" to read, the list does keep its content. A code of 0 is an error here too,
    // since it carries no state.
    clients = {"kept"};
    for (const Reply& reply : {Reply::withCode(-1), Reply::withCode(0), Reply::value("text")}) {
        sim_->scriptNext("eci.publisher.query", reply);
        EXPECT_EQ(robot_->queryStateDataPublisherServerInfo(clients, ec), -1);
        EXPECT_TRUE(ec);
        EXPECT_EQ(clients, std::vector<std::string>{"kept"});
    }
}

using MaintenanceTest = RobotApiTest;

TEST_F(MaintenanceTest, NtpAndReboot) {
    std::error_code ec;
    // If this text were pasted into the request without escaping, its quotes would close the
    // string and add a second member "x".
    robot_->configNtp("10.0.0.1\", \"x\": \"", ec);
    EXPECT_FALSE(ec);
    const Json::Value sent = payload("sys.ntp.config");
    EXPECT_EQ(sent.size(), 1u);  // the caller's text stays one value
    EXPECT_EQ(sent["server"].asString(), "10.0.0.1\", \"x\": \"");
    sim_->scriptNext("sys.ntp.sync", Reply::error(-7, "no ntp"));
    robot_->syncTimeWithServer(ec);
    EXPECT_EQ(ec, code(-7));
    EXPECT_NE(log().find("syncTimeWithServer (-7,"), std::string::npos);

    robot_->rebootSystem(ec);
    EXPECT_FALSE(ec);
    // The payload is the text "null" and not a JSON null, and the comparison tells the two apart.
    EXPECT_EQ(payload("utils.reboot"), Json::Value("null"));
    sim_->scriptNext("utils.reboot", Reply::withCode(-2));
    robot_->rebootSystem(ec);
    EXPECT_EQ(ec, code(-2));
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = 50ms; });
    sim_->scriptNext("utils.reboot", Reply::never());
    robot_->rebootSystem(ec);
    EXPECT_EQ(ec, code(263));
}

// Only a lower limit on the time is checked, so a slow machine cannot fail the test. With 100 ms
// for a usual request the wait must be at least 120 ms.
TEST_F(MaintenanceTest, SyncWaitsLongerThanOtherRequests) {
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = 100ms; });
    sim_->scriptNext("sys.ntp.sync", Reply::never());
    std::error_code ec;
    const auto begin = std::chrono::steady_clock::now();
    robot_->syncTimeWithServer(ec);
    EXPECT_EQ(ec, code(263));
    // The synchronisation waits 12 tenths of the usual request time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 120ms);
}

// Item 2 is refused with 259 before a request is made, which the count of 0 shows; item 1 is sent.
// The refused call is logged as well.
TEST_F(MaintenanceTest, RecoverState) {
    std::error_code ec;
    robot_->recoverState(2, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(count("rsc.emer_stop.reset"), 0u);
    robot_->recoverState(1, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(count("rsc.emer_stop.reset"), 1u);
    sim_->scriptNext("rsc.emer_stop.reset", Reply::withCode(-4));
    robot_->recoverState(1, ec);
    EXPECT_EQ(ec, code(-4));
    EXPECT_NE(log().find("recover state, item: 2, id: 259,"), std::string::npos);
}

TEST_F(MaintenanceTest, ControllerLogQuery) {
    api().change([](auto& v) {
        // Fourteen entries with codes 100 to 113, errors at the even positions and infos at the
        // odd ones. That is more than one query returns, so the limit can be seen at work.
        for (int i = 0; i < 14; ++i) {
            Json::Value entry(Json::objectValue);
            entry["err_code"] = 100 + i;
            entry["time"] = "t" + std::to_string(i);
            entry["content"] = "c";
            entry["repair"] = "r";
            entry["level"] = i % 2 == 0 ? "error" : "info";
            v.logs.append(entry);
        }
        // An entry with nothing but a level, used below to check the defaults of the missing
        // members.
        v.logs.append(parse(R"({"level": "warning"})"));
    });
    std::error_code ec;
    // The 25 asked for are cut to 10. The levels are sent as info before error although the caller
    // names them the other way round, so their order does not follow the argument.
    auto logs = robot_->queryControllerLog(25, {LogInfo::error, LogInfo::info}, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("user_log.query"),
              parse(R"({"limit": 10, "offset": 0, "order": "time DESC", "filter": {"level": ["info", "error"]}})"));
    ASSERT_EQ(logs.size(), 10u);
    EXPECT_EQ(logs[0].id, 100);
    EXPECT_EQ(logs[1].timestamp, "t1");

    // A count of 0 is raised to 1. No levels means an empty filter, which matches nothing here; it
    // does not stand for all levels.
    logs = robot_->queryControllerLog(0, {}, ec);
    EXPECT_EQ(payload("user_log.query")["limit"], 1);
    EXPECT_EQ(payload("user_log.query")["filter"]["level"], Json::Value(Json::arrayValue));
    EXPECT_TRUE(logs.empty());

    logs = robot_->queryControllerLog(3, {LogInfo::warning}, ec);
    EXPECT_EQ(payload("user_log.query")["filter"]["level"], parse(R"(["warning"])"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].id, 0);
    EXPECT_EQ(logs[0].repair, "");

    // The code -1 is not passed on: a reply without the expected record is -260. A record whose
    // "logs" is not an array, as in the next case, gives an empty list and no error.
    sim_->scriptNext("user_log.query", Reply::withCode(-1));
    robot_->queryControllerLog(3, {LogInfo::error}, ec);
    EXPECT_EQ(ec, code(-260));
    sim_->scriptNext("user_log.query", Reply::value(parse(R"({"data": {"logs": 5}})")));
    EXPECT_TRUE(robot_->queryControllerLog(3, {LogInfo::error}, ec).empty());
    EXPECT_FALSE(ec);
    // The channel's own failure keeps its code.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = 50ms; });
    sim_->scriptNext("user_log.query", Reply::never());
    robot_->queryControllerLog(3, {LogInfo::error}, ec);
    EXPECT_EQ(ec, code(263));
}

// Chinese texts, one character outside code page 936 among them: kept as the
// controller's UTF-8 on Linux, code page 936 where the console shows that.
TEST_F(MaintenanceTest, ControllerLogTextsInChinese) {
    const std::string content = "关节超限\xF0\x9F\x98\x80";
    const std::string repair = "检查参数";
    api().change([&](auto& v) {
        Json::Value entry(Json::objectValue);
        entry["err_code"] = 7;
        entry["time"] = "2024-01-02 03:04:05";
        entry["content"] = content;
        entry["repair"] = repair;
        entry["level"] = "error";
        v.logs.append(entry);
    });
    // Gives the expected text for language 0, so that one test serves both platforms.
    const auto shown = [](const std::string& text) {
        return internal::kControllerLogInCodePage936 ? internal::EncodingConverter::ToGBK(text) : text;
    };
    // The conversion applies to language 0 only; with language 1 the texts stay as the controller
    // sent them. The timestamp is plain ASCII and the same either way.
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        LanguageGuard guard(language);
        std::error_code ec;
        const auto logs = robot_->queryControllerLog(1, {LogInfo::error}, ec);
        EXPECT_FALSE(ec);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].content, language == 0 ? shown(content) : content);
        EXPECT_EQ(logs[0].repair, language == 0 ? shown(repair) : repair);
        EXPECT_EQ(logs[0].timestamp, "2024-01-02 03:04:05");
    }
}

TEST_F(MaintenanceTest, UnreachableControllerKeepsNetworkCode) {
    // This removes the simulator and with it the connection.
    sim_.reset();
    std::error_code ec;
    // The loss may not be noticed at once, so the query is repeated until it reports 256. Only
    // then is the empty result checked.
    ASSERT_TRUE(waitUntil([&] {
        robot_->queryControllerLog(1, {LogInfo::error}, ec);
        return ec == code(256);
    }));
    EXPECT_TRUE(robot_->queryControllerLog(1, {LogInfo::error}, ec).empty());
}

}  // namespace
}  // namespace qorvex::testing
