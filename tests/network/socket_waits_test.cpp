#include "network/socket_waits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using qorvex::internal::prepareCallerReads;
using qorvex::internal::Receipt;
using qorvex::internal::receiveBefore;
using Clock = std::chrono::steady_clock;

namespace {

// A connected loopback TCP pair; the client end is prepared as the client
// prepares its connection for callers' reads.
class LoopbackPair {
public:
    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect on loopback");
        }
        peer_ = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        prepareCallerReads(client_);
    }
    ~LoopbackPair() {
        ::close(client_);
        if (peer_ >= 0) ::close(peer_);
    }
    int client() const { return client_; }
    void peerSends(const char* text) { ASSERT_GT(::send(peer_, text, std::strlen(text), 0), 0); }
    void peerCloses() {
        ::close(peer_);
        peer_ = -1;
    }

private:
    int client_ = -1;
    int peer_ = -1;
};

struct Outcome {
    Receipt receipt;
    std::size_t got = 0;
    Clock::duration took{};
};

// Receives until something other than "waited" comes, as a reading caller does.
Outcome receiveUntilAnswered(int socket, Clock::time_point deadline) {
    char buffer[64];
    const auto start = Clock::now();
    Outcome outcome{Receipt::waited};
    while (outcome.receipt == Receipt::waited) {
        outcome.receipt = receiveBefore(socket, buffer, sizeof buffer, deadline, outcome.got);
    }
    outcome.took = Clock::now() - start;
    return outcome;
}

TEST(ReceiveBeforeTest, DataWaitingIsReadAtOnceWhateverTheDeadline) {
    for (const auto left : {10ms, 10'000ms}) {
        LoopbackPair pair;
        pair.peerSends("reply\r");
        const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + left);
        EXPECT_EQ(outcome.receipt, Receipt::data);
        EXPECT_EQ(outcome.got, 6u);
    }
}

// A far deadline waits in the socket's own coarse time-out, a near one
// exactly: neither ends before the deadline, nor long after it.
TEST(ReceiveBeforeTest, NothingComingTimesOutAtTheDeadline) {
    for (const auto left : {15ms, 150ms}) {
        SCOPED_TRACE(left.count());
        LoopbackPair pair;
        const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + left);
        EXPECT_EQ(outcome.receipt, Receipt::timedOut);
        EXPECT_GE(outcome.took, left);
        EXPECT_LT(outcome.took, left + 500ms);
    }
    LoopbackPair pair;
    std::size_t got = 0;
    char buffer[8];
    EXPECT_EQ(receiveBefore(pair.client(), buffer, sizeof buffer, Clock::now() - 1ms, got), Receipt::timedOut);
}

// What ends a reading caller's wait early: the peer's close, and the
// client's own shutdown of the reading when it closes the connection.
TEST(ReceiveBeforeTest, EndOfTheConnectionOrAShutdownEndsAFarWaitAtOnce) {
    {
        LoopbackPair pair;
        pair.peerCloses();
        EXPECT_EQ(receiveUntilAnswered(pair.client(), Clock::now() + 10s).receipt, Receipt::ended);
    }
    LoopbackPair pair;
    // Before or after the read blocks: either order must end it.
    std::thread closer([&] { ::shutdown(pair.client(), SHUT_RD); });
    const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + 10s);
    closer.join();
    EXPECT_EQ(outcome.receipt, Receipt::ended);
    EXPECT_LT(outcome.took, 5s);
}

}  // namespace
