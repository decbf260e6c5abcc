#include "platform/socket_waits.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/socket_pair.h"
#include "test_timeouts.h"

using namespace std::chrono_literals;
using qorvex::internal::prepareCallerReads;
using qorvex::internal::Receipt;
using qorvex::internal::receiveBefore;
using qorvex::internal::SocketHandle;
using qorvex::internal::testing::kStallDeadline;
using Clock = std::chrono::steady_clock;

namespace socket_waits_test {

// The client end prepared as the client prepares its connection for
// callers' reads.
class LoopbackPair : public socket_pair::LoopbackPair {
public:
    LoopbackPair() { prepareCallerReads(client()); }
};

struct Outcome {
    Receipt receipt;
    std::size_t got = 0;
    Clock::duration took{};
};

// Receives until something other than "waited" comes, as a reading caller does.
Outcome receiveUntilAnswered(SocketHandle socket, Clock::time_point deadline) {
    char buffer[64];
    const auto start = Clock::now();
    Outcome outcome{Receipt::waited};
    while (outcome.receipt == Receipt::waited) {
        outcome.receipt = receiveBefore(socket, buffer, sizeof buffer, deadline, outcome.got);
    }
    outcome.took = Clock::now() - start;
    return outcome;
}

// A near deadline (waited for exactly) and a far one (in the socket's coarse
// time-out); the near one leaves the caller room to reach its wait before the
// deadline passes, which a busy machine may take.
TEST(ReceiveBeforeTest, DataWaitingIsReadAtOnceWhateverTheDeadline) {
    for (const auto left : {40ms, 10'000ms}) {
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
        // Nothing comes: a wait that missed its deadline would never end.
        EXPECT_LT(outcome.took, kStallDeadline);
    }
    LoopbackPair pair;
    std::size_t got = 0;
    char buffer[8];
    EXPECT_EQ(receiveBefore(pair.client(), buffer, sizeof buffer, Clock::now() - 1ms, got), Receipt::timedOut);
}

// What ends a reading caller's wait early: the peer's close, and, where the
// system lets a shutdown of the reading end it (kShutdownEndsReads), the
// client's own shutdown when it closes the connection. Windows leaves the
// reading alone, which keeps the connection from being reset by data that
// still comes: that data is read.
TEST(ReceiveBeforeTest, EndOfTheConnectionOrAShutdownEndsAFarWaitAtOnce) {
    {
        LoopbackPair pair;
        pair.peerCloses();
        EXPECT_EQ(receiveUntilAnswered(pair.client(), Clock::now() + kStallDeadline).receipt, Receipt::ended);
    }
    LoopbackPair pair;
    if constexpr (!qorvex::internal::kShutdownEndsReads) {
        qorvex::internal::shutdownReading(pair.client());
        pair.peerSends("late\r");
        const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + kStallDeadline);
        EXPECT_EQ(outcome.receipt, Receipt::data);
        EXPECT_EQ(outcome.got, 5u);
        return;
    }
    // Before or after the read blocks: either order must end it.
    std::thread closer([&] { qorvex::internal::shutdownReading(pair.client()); });
    const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + kStallDeadline);
    closer.join();
    EXPECT_EQ(outcome.receipt, Receipt::ended);
    // Ended by the shutdown, not at the deadline, which only a stall reaches.
    EXPECT_LT(outcome.took, kStallDeadline);
}

}  // namespace socket_waits_test
