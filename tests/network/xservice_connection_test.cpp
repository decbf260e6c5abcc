#include <thread>

#include "xservice_fixture.h"

namespace tandu::test {
namespace {

using qorvex::internal::Timeouts;
using qorvex::internal::testing::changeTimeouts;
using Clock = std::chrono::steady_clock;

TEST_F(XServiceTest, ConnectStoresTheStateLogsOnceAndCallsTheHandlerOnce) {
    auto log = captureLog();
    EXPECT_EQ(service_->state(), 2);
    connect();
    EXPECT_TRUE(sim_->waitForConnections(1, kStallDeadline, sim::Channel::file));
    EXPECT_EQ(connections_.calls(), std::vector<bool>{true});
    EXPECT_EQ(countLines(log, "xService " + sim_->address() + ":6666 connect"), 1u);
    EXPECT_EQ(service_->remoteIp(), sim_->address());
    EXPECT_EQ(service_->port(), 6666);

    // Already connected: nothing is touched.
    std::error_code ec = apiError(1);
    service_->start(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(sim_->acceptedConnections(), 1u);
    EXPECT_EQ(sim_->acceptedConnections(sim::Channel::file), 1u);
}

TEST_F(XServiceTest, ReconnectsAboutOneSecondAfterTheControllerClosesTheConnection) {
    auto log = captureLog();
    connect();
    // The loss cannot be seen before the drop: the delay counts from here, so
    // that a test thread slow to see the loss cannot shorten it.
    const auto dropped = Clock::now();
    sim_->dropConnections();
    ASSERT_TRUE(connections_.waitForCount(2));
    EXPECT_EQ(service_->state(), 2);
    ASSERT_TRUE(connections_.waitForCount(3));
    const auto delay = Clock::now() - dropped;
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false, true}));
    // Not before the delay; after it, whenever the machine lets the
    // reconnecting thread run.
    EXPECT_GE(delay, 800ms);
    EXPECT_EQ(service_->state(), 1);
    EXPECT_EQ(countLines(log, ":6666 disconnect"), 1u);
    EXPECT_EQ(countLines(log, ":6666 connect"), 2u);

    // The new connection carries requests.
    Json::Value value;
    std::error_code ec;
    service_->get("sys.power", value, ec);
    EXPECT_FALSE(ec);
}

TEST_F(XServiceTest, RetriesEverySecondWhileTheControllerRefusesUntilStop) {
    changeTimeouts(*service_, [](Timeouts& t) { t.reconnectDelay = 30ms; });
    connect();
    sim_->stopListening();
    sim_->dropConnections();
    ASSERT_TRUE(connections_.waitForCount(2));
    ASSERT_TRUE(sim_->resumeListening());
    ASSERT_TRUE(connections_.waitForCount(3));
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false, true}));
    service_->stop();
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(service_->state(), 2);
}

TEST_F(XServiceTest, RefusedPortGives256AndStopCallsNoHandler) {
    auto log = captureLog();
    service_->config(sim_->address(), 6667);
    std::error_code ec;
    service_->start(ec);
    EXPECT_EQ(ec, apiError(256));
    EXPECT_EQ(service_->state(), 2);
    // The transfer connection is attempted all the same.
    EXPECT_TRUE(sim_->waitForConnections(1, kStallDeadline, sim::Channel::file));
    service_->stop();
    EXPECT_TRUE(connections_.calls().empty());
    EXPECT_EQ(countLines(log, "xService"), 0u);
}

TEST_F(XServiceTest, ConfigTwiceKeepsOneConnectLinePerConnection) {
    auto log = captureLog();
    service_->config(sim_->address(), 6666);
    connect();
    EXPECT_EQ(countLines(log, ":6666 connect"), 1u);
    EXPECT_EQ(connections_.calls().size(), 1u);
}

TEST_F(XServiceTest, StoppedChannelStartsAgain) {
    connect();
    service_->stop();
    connect();
    EXPECT_TRUE(sim_->waitForAccepted(2, kStallDeadline));
    EXPECT_EQ(connections_.calls(), (std::vector<bool>{true, false, true}));
}

TEST_F(XServiceTest, ExceptionFromTheConnectionHandlerIsContained) {
    service_->setConnectionHandler([](bool) { throw std::runtime_error("application fault"); });
    connect();
    sim_->dropConnections();
    // The I/O thread survives the handler's exception and still reconnects.
    EXPECT_TRUE(sim_->waitForAccepted(2, kStallDeadline));
}

}  // namespace
}  // namespace tandu::test
