// The UDP services on loopback, with plain sockets as the controller. Each
// test has its own addresses 127.0.78.K (library and controller) and
// 127.0.79.K (a stranger).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <asio/error.hpp>

#include "loopback_source.h"
#include "platform/datagram_batch.h"
#include "sim/server/udp_state_layout.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "test_timeouts.h"
#include "udp/data_receiver.h"
#include "udp/rt_motion_udp_service.h"
#include "udp_peer.h"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using internal::RtErrors;
using internal::testing::kStallDeadline;
using tandu::sim::encodeDouble;
using tandu::sim::StateLayout;
using test::UdpPeer;

class UdpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = internal::LangIndex.load();
        internal::LangIndex = 1;
    }
    void TearDown() override { internal::LangIndex = saved_; }

    // A receiver at `local`, bound to a port of the system's choice, taking
    // state from `controller`.
    static void openReceiver(DataReceiver& receiver, const std::string& controller, const std::string& local) {
        receiver.config(1338, controller, local);
        std::error_code ec;
        receiver.start(ec, true);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(receiver.isConnected());
    }

    static std::string psiPacket(std::uint64_t ts, double psi) {
        auto layout = StateLayout::make({"psi_m"}, 7);
        layout->setTimestamp(ts);
        layout->set("psi_m", encodeDouble(psi));
        return layout->packet();
    }

    static std::uint64_t timestampOf(const DataReceiver& receiver) {
        std::uint64_t ts = 0;
        receiver.readField("ts", ts);
        return ts;
    }

    int saved_ = 0;
};

TEST_F(UdpServiceTest, StartNeedsALocalAddress) {
    DataReceiver receiver;
    receiver.config(1338, "127.0.78.1", "");
    std::error_code ec;
    receiver.start(ec, true);
    EXPECT_EQ(ec, asio::error::invalid_argument);
    EXPECT_FALSE(receiver.isConnected());
}

TEST_F(UdpServiceTest, TakenPortFallsBackOnlyWhenAllowed) {
    UdpPeer blocker("127.0.78.2", 0);
    DataReceiver receiver;
    receiver.config(blocker.port(), "127.0.78.3", "127.0.78.2");

    std::error_code ec;
    receiver.start(ec, false);
    EXPECT_EQ(ec, asio::error::address_in_use);
    EXPECT_FALSE(receiver.isConnected());

    ec.clear();
    receiver.start(ec, true);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(receiver.isConnected());
    EXPECT_NE(receiver.localPort(), 0);
    EXPECT_NE(receiver.localPort(), blocker.port());

    // The fallback port is kept: a restart binds it again.
    const int chosen = receiver.localPort();
    receiver.start(ec, false);
    EXPECT_FALSE(ec);
    EXPECT_EQ(receiver.localPort(), chosen);
}

TEST_F(UdpServiceTest, ReceiveWaitsForTheTimeOutOrTheDatagram) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.4", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.4", "127.0.78.5");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.updateOnce(50ms), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    // Already waiting: returned even with a zero time-out.
    controller.sendTo("127.0.78.5", receiver.localPort(), psiPacket(7, 0.5));
    EXPECT_EQ(receiver.updateOnce(0ns), 36u);
    EXPECT_EQ(timestampOf(receiver), 7u);

    controller.sendTo("127.0.78.5", receiver.localPort(), psiPacket(8, 0.5));
    // Returned on the datagram, not at the time-out, which only a stall reaches.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.updateOnce(kStallDeadline), 36u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStallDeadline);
    EXPECT_EQ(timestampOf(receiver), 8u);

    receiver.stop();
    EXPECT_FALSE(receiver.isConnected());
    EXPECT_THROW(receiver.updateOnce(10ms), RealtimeStateException);
}

TEST_F(UdpServiceTest, StateFromAStrangerIsIgnored) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.6", 0);
    UdpPeer stranger("127.0.79.6", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.6", "127.0.78.7");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);

    stranger.sendTo("127.0.78.7", receiver.localPort(), psiPacket(666, 6.66));
    EXPECT_EQ(receiver.updateOnce(30ms), 0u);
    EXPECT_EQ(timestampOf(receiver), 0u);

    // A stranger's packets ahead of the controller's are skipped within one wait.
    auto faulty = StateLayout::make({"psi_m"}, 7);
    faulty->setErrorFlag(15, 1);
    stranger.sendTo("127.0.78.7", receiver.localPort(), faulty->packet());
    stranger.sendTo("127.0.78.7", receiver.localPort(), psiPacket(667, 6.67));
    controller.sendTo("127.0.78.7", receiver.localPort(), psiPacket(1, 0.25));
    EXPECT_EQ(receiver.updateOnce(kStallDeadline), 36u);
    EXPECT_EQ(timestampOf(receiver), 1u);
    double psi = 0;
    receiver.readField("psi_m", psi);
    EXPECT_EQ(psi, 0.25);
}

TEST_F(UdpServiceTest, FlushDropsWhatIsWaiting) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.8", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.8", "127.0.78.9");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    for (std::uint64_t ts = 1; ts <= 3; ++ts) controller.sendTo("127.0.78.9", receiver.localPort(), psiPacket(ts, 1));
    receiver.flush();
    EXPECT_EQ(receiver.updateOnce(0ns), 0u);
    EXPECT_EQ(timestampOf(receiver), 0u);  // nothing was decoded

    controller.sendTo("127.0.78.9", receiver.localPort(), psiPacket(4, 1));
    EXPECT_EQ(receiver.updateOnce(kStallDeadline), 36u);
    EXPECT_EQ(timestampOf(receiver), 4u);
}

// The control loop's receive takes what queued in batches and decodes only
// the controller's newest packet; a stranger's datagrams behind it are
// neither decoded nor counted, however the packets fall into batches.
TEST_F(UdpServiceTest, LoopReceiveDecodesTheNewestOfWhatQueued) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.40", 0);
    UdpPeer stranger("127.0.79.40", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.40", "127.0.78.41");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    constexpr std::size_t kBatch = internal::kDatagramBatch;
    std::uint64_t ts = 0;
    for (const std::size_t queued : {std::size_t{1}, kBatch, kBatch + 1, 2 * kBatch + 1}) {
        for (std::size_t i = 0; i < queued; ++i) {
            ++ts;
            controller.sendTo("127.0.78.41", receiver.localPort(), psiPacket(ts, static_cast<double>(ts)));
        }
        // A whole batch of them, which must not land where the newest is kept.
        for (std::size_t i = 0; i < kBatch; ++i)
            stranger.sendTo("127.0.78.41", receiver.localPort(), psiPacket(900, 9.0));
        std::size_t dropped = 99;
        EXPECT_EQ(receiver.updateNewest(kStallDeadline, dropped), 36u) << queued << " queued";
        EXPECT_EQ(dropped, queued - 1) << queued << " queued";
        EXPECT_EQ(timestampOf(receiver), ts) << queued << " queued";
        double psi = 0;
        receiver.readField("psi_m", psi);
        EXPECT_EQ(psi, static_cast<double>(ts)) << queued << " queued";
    }

    // Only a stranger's datagram: the wait runs out.
    stranger.sendTo("127.0.78.41", receiver.localPort(), psiPacket(901, 9.0));
    std::size_t dropped = 99;
    EXPECT_EQ(receiver.updateNewest(20ms, dropped), 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(timestampOf(receiver), ts);
}

// A datagram of the controller too short to be a packet, queued after whole
// ones, neither hides the newest whole packet before it nor counts as one,
// wherever it falls among the batches.
TEST_F(UdpServiceTest, LoopReceiveDecodesTheNewestWholePacketBeforeAShortOne) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.42", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.42", "127.0.78.43");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    constexpr std::size_t kBatch = internal::kDatagramBatch;
    const std::string shortDatagram = psiPacket(999, 9.0).substr(0, 20);
    std::uint64_t ts = 0;
    // Whole packets, then short datagrams after them.
    struct Queue {
        std::size_t whole;
        std::size_t shortAfter;
    };
    for (const Queue queue : {Queue{1, 1}, Queue{kBatch - 1, 1}, Queue{kBatch, 1}, Queue{2, kBatch + 1}}) {
        for (std::size_t i = 0; i < queue.whole; ++i) {
            ++ts;
            controller.sendTo("127.0.78.43", receiver.localPort(), psiPacket(ts, static_cast<double>(ts)));
        }
        for (std::size_t i = 0; i < queue.shortAfter; ++i)
            controller.sendTo("127.0.78.43", receiver.localPort(), shortDatagram);
        std::size_t dropped = 99;
        EXPECT_EQ(receiver.updateNewest(kStallDeadline, dropped), 36u)
            << queue.whole << " whole, " << queue.shortAfter << " short";
        EXPECT_EQ(dropped, queue.whole - 1) << queue.whole << " whole, " << queue.shortAfter << " short";
        EXPECT_EQ(timestampOf(receiver), ts) << queue.whole << " whole, " << queue.shortAfter << " short";
    }

    // Only a short datagram: the wait runs out and nothing is decoded.
    controller.sendTo("127.0.78.43", receiver.localPort(), shortDatagram);
    std::size_t dropped = 99;
    EXPECT_EQ(receiver.updateNewest(20ms, dropped), 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(timestampOf(receiver), ts);
}

TEST_F(UdpServiceTest, WaitForReceiverNeedsOneDatagram) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.10", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.10", "127.0.78.11");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);

    internal::testing::changeTimeouts(receiver, [](internal::Timeouts& t) { t.firstStatePacket = 100ms; });
    try {
        receiver.waitForReceiver();
        FAIL() << "no exception";
    } catch (const RealtimeStateException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtState: " + internal::getExceptionStr(8));
    }
    EXPECT_FALSE(receiver.isReceiving());

    receiver.setTimeouts(internal::Timeouts());
    controller.sendTo("127.0.78.11", receiver.localPort(), "tiny");  // too short to decode, still a sign of life
    receiver.waitForReceiver();
    EXPECT_TRUE(receiver.isReceiving());
    receiver.stop();
    EXPECT_FALSE(receiver.isReceiving());
}

TEST_F(UdpServiceTest, WaitForReceiverRaisesAFaultOfTheFirstPacket) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.12", 0);
    DataReceiver receiver;
    openReceiver(receiver, "127.0.78.12", "127.0.78.13");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    auto faulty = StateLayout::make({"psi_m"}, 7);
    faulty->setErrorFlag(19, 1);
    controller.sendTo("127.0.78.13", receiver.localPort(), faulty->packet());
    EXPECT_THROW(receiver.waitForReceiver(), RealtimeMotionException);
    EXPECT_FALSE(receiver.isReceiving());
}

TEST_F(UdpServiceTest, VectorReaderNeedsABoundSocket) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.14", 0);
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe({"q_m", "psi_m"}, 7), 0);
    std::vector<double> values{1, 2};
    try {
        receiver.getDataAsVector("q_m", values);
        FAIL() << "no exception";
    } catch (const RealtimeStateException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtState: network connection error");
    }
    openReceiver(receiver, "127.0.78.14", "127.0.78.15");
    auto layout = StateLayout::make({"psi_m", "q_m"}, 7);  // name order
    layout->set("q_m", tandu::sim::encodeDoubles({1, 2, 3, 4, 5, 6, 7}));
    controller.sendTo("127.0.78.15", receiver.localPort(), layout->packet());
    ASSERT_GT(receiver.updateOnce(kStallDeadline), 0u);
    EXPECT_EQ(receiver.getDataAsVector("q_m", values), 0);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(receiver.getDataAsVector("psi_m", values), -1);  // a single double is not an array
    EXPECT_TRUE(values.empty());
    values = {9};
    EXPECT_EQ(receiver.getDataAsVector("nothing", values), -1);
    EXPECT_TRUE(values.empty());
}

// Another thread stops (or restarts) the stream while a reader waits in
// updateOnce, round after round: the reader never crashes, a stop reaches it
// as RealtimeStateException, and neither side waits out the reader's time-out.
TEST_F(UdpServiceTest, StopOrRestartWhileAnotherThreadReads) {
    constexpr auto kReadTimeOut = kStallDeadline;
    struct Case {
        const char* name;
        bool restart;  // start again instead of stop
        bool flowing;  // the controller sends all along
        const char* local;
    };
    const Case cases[] = {
        {"stop, idle stream", false, false, "127.0.78.17"},
        {"stop, packets flowing", false, true, "127.0.78.18"},
        {"restart, packets flowing", true, true, "127.0.78.19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the controller's datagrams arrive as a stranger's, the
        // flowing cases would race nothing but stranger packets.
        if (c.flowing && loopback_source::lost() != nullptr) continue;
        UdpPeer controller("127.0.78.16", 0);
        DataReceiver receiver;
        openReceiver(receiver, "127.0.78.16", c.local);
        ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
        std::atomic<bool> done{false};
        const int port = receiver.localPort();
        std::thread sender;
        if (c.flowing) {
            sender = std::thread([&] {
                for (std::uint64_t ts = 1; !done; ++ts) {
                    controller.sendTo(c.local, port, psiPacket(ts, 1));
                    std::this_thread::sleep_for(200us);
                }
            });
        }
        // 20 rounds at least, however busy the machine; more while the budget lasts.
        const auto budget = std::chrono::steady_clock::now() + 5s;
        int rounds = 0;
        int stopsSeen = 0;
        for (; rounds < 20 || (rounds < 200 && std::chrono::steady_clock::now() < budget); ++rounds) {
            std::atomic<bool> reading{false};
            std::atomic<int> stopped{0};
            std::thread reader([&] {
                reading = true;
                // Reads until the stop reaches it, however long this thread
                // waits to be scheduled: a count of reads would run out while
                // packets flow and the stopping thread waits for a core.
                const auto giveUp = std::chrono::steady_clock::now() + kStallDeadline;
                while (stopped == 0 && std::chrono::steady_clock::now() < giveUp) {
                    try {
                        receiver.updateOnce(kReadTimeOut);
                    } catch (const RealtimeStateException&) {
                        stopped = 1;
                    }
                }
            });
            while (!reading) std::this_thread::yield();
            const auto stopping = std::chrono::steady_clock::now();
            std::error_code ec;
            if (c.restart) {
                receiver.start(ec, true);
                EXPECT_FALSE(ec);
                receiver.stop();
            } else {
                receiver.stop();
            }
            reader.join();
            // Interrupted, not timed out: a reader that sat out its wait,
            // begun just before the stop, ends nearly a whole time-out after
            // it; half of one is seconds beyond what a busy machine takes.
            if (std::chrono::steady_clock::now() - stopping >= kReadTimeOut / 2) {
                ADD_FAILURE() << "the reader waited out its time-out in round " << rounds;
                break;
            }
            stopsSeen += stopped;
            receiver.start(ec, true);
            ASSERT_FALSE(ec);
        }
        done = true;
        if (sender.joinable()) sender.join();
        EXPECT_EQ(stopsSeen, rounds);
    }
}

// --- the real-time command socket -------------------------------------------

class RtCommandSocketTest : public UdpServiceTest {
protected:
    static std::string errorDatagram(int flag) {
        std::string bytes(20, '\0');
        if (flag >= 0) bytes[static_cast<std::size_t>(flag)] = 1;
        return bytes;
    }
};

TEST_F(RtCommandSocketTest, AcceptsOnlyCommandFieldNames) {
    RtMotionUdpService sender("127.0.78.20", "127.0.78.21", 0);
    EXPECT_EQ(sender.setCmds({"ts", "q_c"}), 0);
    EXPECT_EQ(sender.setCmds({"ts", "tau_c"}), 0);
    EXPECT_EQ(sender.setCmds({"ts", "pos_c", "psi_valid", "psi_c"}), 0);
    EXPECT_EQ(sender.setCmds({"control_byte"}), 0);
    EXPECT_EQ(sender.setCmds({}), 0);
    EXPECT_EQ(sender.setCmds({"ts", "q_m"}), -1);
}

TEST_F(RtCommandSocketTest, BindsTheControllerPortNumberOrFallsBack) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.22", 0);
    UdpPeer blocker("127.0.78.23", controller.port());  // the same number, taken locally
    RtMotionUdpService sender("127.0.78.22", "127.0.78.23", controller.port());
    EXPECT_TRUE(sender.isConnected());
    EXPECT_NE(sender.localPort(), controller.port());

    UdpPeer controller2("127.0.78.24", 0);
    RtMotionUdpService free_port("127.0.78.24", "127.0.78.25", controller2.port());
    EXPECT_TRUE(free_port.isConnected());
    EXPECT_EQ(free_port.localPort(), controller2.port());
}

TEST_F(RtCommandSocketTest, SendsPacketsUnchangedToTheController) {
    UdpPeer controller("127.0.78.26", 0);
    RtMotionUdpService sender("127.0.78.26", "127.0.78.27", controller.port());
    ASSERT_TRUE(sender.isConnected());
    const std::string packet("\x02\0\0\0\0\0\0\0command bytes\xFF", 22);
    EXPECT_EQ(sender.send(std::string(packet)), packet.size());
    std::string received;
    ASSERT_TRUE(controller.receive(received, kStallDeadline));
    EXPECT_EQ(received, packet);
}

TEST_F(RtCommandSocketTest, SendWithoutABoundSocketRaises) {
    RtMotionUdpService sender("127.0.78.28", "not an address", 1337);
    EXPECT_FALSE(sender.isConnected());
    try {
        sender.send("x");
        FAIL() << "no exception";
    } catch (const RealtimeStateException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtState: network connection error");
    }
}

TEST_F(RtCommandSocketTest, ErrorDatagrams) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.30", 0);
    RtMotionUdpService sender("127.0.78.30", "127.0.78.31", controller.port());
    ASSERT_TRUE(sender.isConnected());
    auto deliver = [&](const std::string& bytes) { controller.sendTo("127.0.78.31", sender.localPort(), bytes); };

    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(sender.checkError(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    deliver(errorDatagram(-1));
    EXPECT_NO_THROW(sender.checkError(kStallDeadline));

    deliver(errorDatagram(0));
    try {
        sender.checkError(kStallDeadline);
        FAIL() << "no exception";
    } catch (const RealtimeMotionException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtMotion: " + RtErrors::makeErrorMessage(0));
    }

    std::string short_one = errorDatagram(2);
    short_one.pop_back();
    deliver(short_one);
    EXPECT_NO_THROW(sender.checkError(kStallDeadline));

    // A longer datagram is read from its first 20 bytes.
    deliver(errorDatagram(17) + "extra");
    try {
        sender.checkError(kStallDeadline);
        FAIL() << "no exception";
    } catch (const RealtimeMotionException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtMotion: " + RtErrors::makeErrorMessage(17));
    }

    deliver(errorDatagram(1));
    deliver(errorDatagram(2));
    sender.flush();
    EXPECT_NO_THROW(sender.checkError(0ns));
}

// A controller may report faults from another port than its real-time one;
// only the address tells the controller from a stranger. Whoever sent a
// datagram, commands keep going to the controller's real-time port.
TEST_F(RtCommandSocketTest, FaultsCountFromTheControllersAddressWhateverItsPort) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.32", 0);
    UdpPeer other_port("127.0.78.32", 0);
    UdpPeer stranger("127.0.79.32", 0);
    RtMotionUdpService sender("127.0.78.32", "127.0.78.33", controller.port());
    ASSERT_TRUE(sender.isConnected());

    struct Case {
        const char* from;
        UdpPeer* peer;
        bool raises;
    };
    const Case cases[] = {
        {"the real-time port", &controller, true},
        {"another port of the controller", &other_port, true},
        {"another address", &stranger, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        c.peer->sendTo("127.0.78.33", sender.localPort(), errorDatagram(15));
        // A clean datagram right behind it ends the wait when the fault is dropped.
        controller.sendTo("127.0.78.33", sender.localPort(), errorDatagram(-1));
        if (c.raises) {
            EXPECT_THROW(sender.checkError(kStallDeadline), RealtimeMotionException);
        }
        EXPECT_NO_THROW(sender.checkError(kStallDeadline));
    }

    sender.send("after faults");
    std::string received;
    ASSERT_TRUE(controller.receive(received, kStallDeadline));
    EXPECT_EQ(received, "after faults");
    EXPECT_FALSE(other_port.receive(received, 0ms));
    EXPECT_FALSE(stranger.receive(received, 0ms));
}

// --- a wait whose deadline has passed -----------------------------------------

// A UDP service that tells whether a datagram is queued at its socket
// without taking it.
template <class Service>
class Peeking : public Service {
public:
    using Service::Service;

    bool queued() {
        asio::error_code error;
        const std::size_t bytes = this->socket_.available(error);
        return !error && bytes > 0;
    }

    // On loopback a send queues the datagram before it returns; waiting for
    // it all the same keeps the test from resting on that.
    bool waitQueued() {
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        while (!queued()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// A datagram that is queued when a wait's deadline has already passed is
// taken, not reported as a time-out: each wait looks once more, without
// waiting, before it gives up. The deadlines here are over before the waits
// begin: a zero time-out, one of a nanosecond (which the loop receive waits
// out like any positive one) and a negative one. The loop receive finds the
// datagram only by that look; the other two also read what is queued as
// their receive starts.
TEST_F(RtCommandSocketTest, ADatagramQueuedAtAPassedDeadlineIsTaken) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    UdpPeer controller("127.0.78.50", 0);
    Peeking<DataReceiver> receiver;
    openReceiver(receiver, "127.0.78.50", "127.0.78.51");
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    Peeking<RtMotionUdpService> sender("127.0.78.50", "127.0.78.52", controller.port());
    ASSERT_TRUE(sender.isConnected());

    // Each row starts from an empty queue, whatever the row before left.
    std::uint64_t ts = 100;
    auto stateQueued = [&] {
        receiver.flush();
        controller.sendTo("127.0.78.51", receiver.localPort(), psiPacket(++ts, 0.5));
        return receiver.waitQueued();
    };
    struct Wait {
        const char* name;
        std::function<void(UdpService::Timeout)> takes;
    };
    const Wait waits[] = {
        {"state receive",
         [&](UdpService::Timeout timeout) {
             ASSERT_TRUE(stateQueued());
             EXPECT_EQ(receiver.updateOnce(timeout), 36u);
             EXPECT_EQ(timestampOf(receiver), ts);
             EXPECT_FALSE(receiver.queued());
         }},
        {"loop receive",
         [&](UdpService::Timeout timeout) {
             ASSERT_TRUE(stateQueued());
             std::size_t dropped = 99;
             EXPECT_EQ(receiver.updateNewest(timeout, dropped), 36u);
             EXPECT_EQ(dropped, 0u);
             EXPECT_EQ(timestampOf(receiver), ts);
             EXPECT_FALSE(receiver.queued());
         }},
        {"fault check",
         [&](UdpService::Timeout timeout) {
             sender.flush();
             controller.sendTo("127.0.78.52", sender.localPort(), errorDatagram(3));
             ASSERT_TRUE(sender.waitQueued());
             EXPECT_THROW(sender.checkError(timeout), RealtimeMotionException);
             EXPECT_FALSE(sender.queued());
         }},
    };
    for (const UdpService::Timeout timeout :
         {UdpService::Timeout(0ns), UdpService::Timeout(1ns), UdpService::Timeout(-1ms)}) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(::testing::Message() << wait.name << ", time-out " << timeout.count() << " ns");
            wait.takes(timeout);
        }
    }
}

}  // namespace
}  // namespace qorvex
