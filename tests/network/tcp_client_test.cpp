#include "network/tcp_client.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/heap_usage.h"
#include "test_peer.h"
#include "test_timeouts.h"

using namespace std::chrono_literals;
using qorvex::internal::heapInUse;
using qorvex::internal::TcpClient;
using qorvex::internal::Timeouts;
using qorvex::internal::testing::changeTimeouts;
using qorvex::internal::testing::kStallDeadline;
using tandu::test::ObserverLog;
using tandu::test::TestPeer;

namespace {

class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        changeTimeouts(client_, [](Timeouts& t) { t.reconnectDelay = 50ms; });
        client_.setConnectObserver([this](bool ok) { log_.update([&] { ok ? ++log_.connected : ++log_.failed; }); });
        client_.setDisconnectObserver([this] { log_.update([&] { ++log_.disconnected; }); });
        client_.setReceiveObserver(
            [this](std::string_view piece) { log_.update([&] { log_.pieces.emplace_back(piece); }); });
    }
    ObserverLog log_;
    TcpClient client_;
};

TEST_F(TcpClientTest, StartReturnsAfterTheConnectObserverRan) {
    TestPeer peer("127.0.2.1");
    ASSERT_TRUE(client_.start("127.0.2.1", peer.port()));
    EXPECT_TRUE(client_.connected());
    {
        std::lock_guard<std::mutex> lock(log_.mutex);
        EXPECT_EQ(log_.connected, 1);
        EXPECT_EQ(log_.failed, 0);
    }
    EXPECT_TRUE(peer.waitForAccepted(1));
}

TEST_F(TcpClientTest, CutsReceivedBytesAtEachCarriageReturn) {
    TestPeer peer("127.0.2.2");
    ASSERT_TRUE(client_.start("127.0.2.2", peer.port()));
    ASSERT_TRUE(peer.waitForAccepted(1));
    peer.sendToAll("a\rb");
    peer.sendToAll("c\r\r");
    const std::string large(5000, 'x');  // beyond the initial receive buffer
    peer.sendToAll(large + "\r");
    ASSERT_TRUE(log_.waitFor([&] { return log_.pieces.size() == 4; }));
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.pieces[0], "a\r");
    EXPECT_EQ(log_.pieces[1], "bc\r");
    EXPECT_EQ(log_.pieces[2], "\r");
    EXPECT_EQ(log_.pieces[3], large + "\r");
}

// Concurrent senders write one at a time, each writing what others queued
// behind it meanwhile. A message larger than the socket takes is written in
// part by its sender, its rest going before what others queued, and finished
// by the reader thread once the peer reads.
TEST_F(TcpClientTest, SendsFromManyThreadsArriveWholeAndInOrderPerThread) {
    struct Case {
        const char* name;
        int threads;
        int perThread;
        std::size_t filler;
        bool peerReads;
    };
    const Case cases[] = {{"small messages", 8, 200, 0, true},
                          {"large messages, the peer reading", 8, 4, 200'000, true},
                          {"messages larger than the socket takes, the peer not reading", 4, 1, 4 << 20, false}};
    int peerNumber = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.0.2." + std::to_string(peerNumber++);
        TestPeer peer(address, c.peerReads ? 0 : 65536);
        ASSERT_TRUE(client_.start(address, peer.port()));
        ASSERT_TRUE(peer.waitForAccepted(1));
        if (!c.peerReads) peer.pauseReading();
        const int threads = c.threads;
        const auto message = [&](int t, int i) {
            return "<" + std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(c.filler, 'a' + t) + ">";
        };
        std::vector<std::thread> senders;
        std::atomic<int> refused{0};
        std::atomic<int> ready{0};
        for (int t = 0; t < threads; ++t) {
            senders.emplace_back([&, t] {
                std::vector<std::string> messages;
                for (int i = 0; i < c.perThread; ++i) messages.push_back(message(t, i));
                // All start together, so that they meet at the socket.
                for (++ready; ready < threads;) std::this_thread::yield();
                for (const auto& m : messages) {
                    if (!client_.send(m)) ++refused;
                }
            });
        }
        for (auto& s : senders) s.join();
        EXPECT_EQ(refused, 0);
        peer.resumeReading();
        std::size_t expected = 0;
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < c.perThread; ++i) expected += message(t, i).size();
        ASSERT_TRUE(peer.waitForReceived(expected, kStallDeadline));
        const std::string all = peer.received();
        EXPECT_EQ(all.size(), expected);
        for (int t = 0; t < threads; ++t) {
            std::size_t last = 0;
            for (int i = 0; i < c.perThread; ++i) {
                const std::string whole = message(t, i);
                const auto at = all.find(whole.substr(0, whole.find(':', whole.find(':') + 1) + 1));
                ASSERT_NE(at, std::string::npos);
                EXPECT_EQ(all.compare(at, whole.size(), whole), 0) << "message " << t << ":" << i << " not whole";
                if (i > 0) {
                    EXPECT_GT(at, last);
                }
                last = at;
            }
        }
        client_.stop();
    }
}

// A stop while senders are on the socket closes it only after they leave it:
// no write reaches a closed (or reused) descriptor, and sends after the stop
// are refused.
TEST_F(TcpClientTest, StopWhileManyThreadsSendEndsCleanly) {
    TestPeer peer("127.0.2.40");
    ASSERT_TRUE(client_.start("127.0.2.40", peer.port()));
    std::atomic<bool> stopped{false};
    std::atomic<int> sentAfterStop{0};
    std::vector<std::thread> senders;
    const std::string payload(20'000, 's');
    for (int t = 0; t < 6; ++t) {
        senders.emplace_back([&] {
            while (!stopped) client_.send(payload);
            for (int i = 0; i < 10; ++i) sentAfterStop += client_.send(payload);
        });
    }
    ASSERT_TRUE(peer.waitForReceived(2 * payload.size()));
    client_.stop();
    stopped = true;
    for (auto& s : senders) s.join();
    EXPECT_EQ(sentAfterStop, 0);
    EXPECT_FALSE(client_.connected());
}

TEST_F(TcpClientTest, MessageLargerThanTheSocketTakesAtOnceKeepsItsPlaceInTheOrder) {
    TestPeer peer("127.0.2.9");
    ASSERT_TRUE(client_.start("127.0.2.9", peer.port()));
    std::string large(4 << 20, 'L');
    large.back() = '!';
    ASSERT_TRUE(client_.send("first|"));
    ASSERT_TRUE(client_.send(large));
    ASSERT_TRUE(client_.send("|last"));
    const std::string expected = "first|" + large + "|last";
    ASSERT_TRUE(peer.waitForReceived(expected.size()));
    EXPECT_TRUE(peer.received() == expected);
}

TEST_F(TcpClientTest, RefusedPortFailsOnceAndStopCallsNothing) {
    int port = 0;
    {
        TestPeer closed("127.0.2.4");
        port = closed.port();
    }
    EXPECT_FALSE(client_.start("127.0.2.4", port));
    EXPECT_FALSE(client_.connected());
    EXPECT_FALSE(client_.send("x"));
    client_.stop();
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.connected, 0);
    EXPECT_EQ(log_.failed, 1);
    EXPECT_EQ(log_.disconnected, 0);
}

TEST_F(TcpClientTest, ReconnectsByItselfAfterThePeerDropsTheConnection) {
    TestPeer peer("127.0.2.5");
    ASSERT_TRUE(client_.start("127.0.2.5", peer.port()));
    ASSERT_TRUE(peer.waitForAccepted(1));
    peer.dropConnections();
    ASSERT_TRUE(log_.waitFor([&] { return log_.disconnected == 1 && log_.connected == 2; }));
    EXPECT_TRUE(peer.waitForAccepted(2));
    EXPECT_TRUE(client_.send("after\r"));
    EXPECT_TRUE(peer.waitForReceived(6));
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.disconnected, 1);
}

TEST_F(TcpClientTest, KeepsRetryingWhileThePeerIsDownUntilItListensAgain) {
    TestPeer peer("127.0.2.6");
    ASSERT_TRUE(client_.start("127.0.2.6", peer.port()));
    peer.stopListening();
    peer.dropConnections();
    ASSERT_TRUE(log_.waitFor([&] { return log_.failed >= 2; }));
    EXPECT_FALSE(client_.connected());
    EXPECT_FALSE(client_.send("lost"));
    peer.resumeListening();
    ASSERT_TRUE(log_.waitFor([&] { return log_.connected == 2; }));
    EXPECT_TRUE(client_.connected());
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.disconnected, 1);
}

TEST_F(TcpClientTest, StopClosesOnceAndEndsReconnection) {
    TestPeer peer("127.0.2.7");
    ASSERT_TRUE(client_.start("127.0.2.7", peer.port()));
    client_.stop();
    EXPECT_FALSE(client_.connected());
    client_.stop();
    {
        std::lock_guard<std::mutex> lock(log_.mutex);
        EXPECT_EQ(log_.disconnected, 1);
    }
    // No reconnection follows a stop: the peer never sees a second client.
    EXPECT_FALSE(peer.waitForAccepted(2, 200ms));
    // A stopped client starts again.
    ASSERT_TRUE(client_.start("127.0.2.7", peer.port()));
    EXPECT_TRUE(peer.waitForAccepted(2));
}

TEST_F(TcpClientTest, StartOnAStartedClientReconnects) {
    TestPeer peer("127.0.2.8");
    ASSERT_TRUE(client_.start("127.0.2.8", peer.port()));
    ASSERT_TRUE(client_.start("127.0.2.8", peer.port()));
    EXPECT_TRUE(peer.waitForAccepted(2));
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.connected, 2);
    EXPECT_EQ(log_.disconnected, 1);
}

// An observer stops or starts its own client (a connection handler ending or
// renewing the connection): the call returns on the observer's thread, which
// nothing joins while it runs, and the client ends as asked. Repeated, for the
// interleavings of the old run's end with the new run.
TEST(TcpClientOwnObserverTest, StopOrStartFromAnObserverReturnsAndTakesEffect) {
    struct Row {
        const char* name;
        bool onConnect;  // the connect observer of the second connection, else the disconnect observer
        bool restart;    // start again, else stop
    };
    const Row rows[] = {{"stop on a loss", false, false},
                        {"start on a loss", false, true},
                        {"stop on connecting", true, false},
                        {"start on connecting", true, true}};
    for (const Row& row : rows) {
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(row.name);
            TestPeer peer("127.0.2.9");
            ObserverLog log;
            std::atomic<bool> fired{false};
            TcpClient client;
            changeTimeouts(client, [](Timeouts& t) { t.reconnectDelay = 20ms; });
            const auto act = [&] {
                if (fired.exchange(true)) return;
                if (row.restart) {
                    EXPECT_TRUE(client.start("127.0.2.9", peer.port()));
                } else {
                    client.stop();
                }
                log.update([&] { log.pieces.emplace_back("returned"); });
            };
            client.setConnectObserver([&](bool ok) {
                int connections = 0;
                log.update([&] { connections = ok ? ++log.connected : (++log.failed, 0); });
                if (row.onConnect && connections == 2) act();
            });
            client.setDisconnectObserver([&] {
                log.update([&] { ++log.disconnected; });
                if (!row.onConnect) act();
            });
            ASSERT_TRUE(client.start("127.0.2.9", peer.port()));
            ASSERT_TRUE(peer.waitForAccepted(1));
            peer.dropConnections();
            ASSERT_TRUE(log.waitFor([&] { return !log.pieces.empty(); })) << "the observer's call did not return";
            if (row.restart) {
                EXPECT_TRUE(log.waitFor([&] { return client.connected(); }));
                EXPECT_TRUE(client.send("after\r"));
                EXPECT_TRUE(peer.waitForReceived(6));
            } else {
                EXPECT_TRUE(log.waitFor([&] { return !client.connected(); }));
                // No reconnection follows the stop.
                const int accepted = row.onConnect ? 2 : 1;
                EXPECT_FALSE(peer.waitForAccepted(accepted + 1, 100ms));
            }
            // Joins every run's threads, the observer's among them.
            client.stop();
            EXPECT_FALSE(client.connected());
        }
    }
}

TEST(TcpClientLineCapTest, OverlongLineResetsTheConnectionAndTheBufferIsGivenBack) {
#if defined(TANDU_THREAD_SANITIZER)
    // Tens of megabytes through the race detector take minutes under a
    // parallel test run; the reset and reconnection it goes through are
    // raced by the connection-loss tests.
    GTEST_SKIP() << "too slow under the race detector";
#endif
    constexpr std::size_t cap = TcpClient::kMaxLine;
    struct Case {
        const char* what;
        const char* address;
        std::string bytes;
        bool resets;
    };
    const Case cases[] = {
        {"longest line taken", "127.0.2.10", std::string(cap, 'x') + "\r", false},
        {"one byte over, ended", "127.0.2.11", std::string(cap + 1, 'x') + "\r", true},
        {"over the cap, never ended", "127.0.2.12", std::string(cap + 1, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObserverLog log;
        std::size_t longest = 0;
        TcpClient client;
        changeTimeouts(client, [](Timeouts& t) { t.reconnectDelay = 20ms; });
        client.setDisconnectObserver([&] { log.update([&] { ++log.disconnected; }); });
        // Only the sizes are kept: the test measures the client's own memory.
        client.setReceiveObserver([&](std::string_view piece) {
            log.update([&] {
                longest = std::max(longest, piece.size());
                if (piece.size() < 100) log.pieces.emplace_back(piece);
            });
        });
        TestPeer peer(c.address);
        const std::size_t before = heapInUse();
        ASSERT_TRUE(client.start(c.address, peer.port()));
        ASSERT_TRUE(peer.waitForAccepted(1));
        peer.sendToAll(c.bytes);
        // Megabytes over loopback take a while on a busy machine.
        constexpr auto limit = kStallDeadline;
        if (c.resets) {
            ASSERT_TRUE(log.waitFor([&] { return log.disconnected == 1; }, limit));
            ASSERT_TRUE(peer.waitForAccepted(2, limit));
        }
        peer.sendToAll("after\r");
        ASSERT_TRUE(log.waitFor([&] { return !log.pieces.empty(); }, limit));
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            EXPECT_EQ(log.pieces, std::vector<std::string>{"after\r"});
            EXPECT_EQ(longest, c.resets ? 6u : cap + 1);
            EXPECT_EQ(log.disconnected, c.resets ? 1 : 0);
        }
        // The peer's copies of what it sent are gone once it has written them,
        // so what is left is the client's: back to its start level, not the
        // megabytes it held for the long line. The reader lets go of them
        // just after handing out the pieces, so this is polled, not read once.
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        while (heapInUse() >= before + cap / 8 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_LT(heapInUse(), before + cap / 8);
        client.stop();
    }
}

}  // namespace
