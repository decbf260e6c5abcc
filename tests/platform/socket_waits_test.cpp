#include "platform/socket_waits.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/socket_pair.h"

using namespace std::chrono_literals;
using qorvex::internal::prepareCallerReads;
using qorvex::internal::Receipt;
using qorvex::internal::receiveBefore;
using qorvex::internal::SocketHandle;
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
        // Nothing comes: a wait that missed its deadline would never end.
        // The bound only leaves room for a busy machine.
        EXPECT_LT(outcome.took, left + 5s);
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
        EXPECT_EQ(receiveUntilAnswered(pair.client(), Clock::now() + 10s).receipt, Receipt::ended);
    }
    LoopbackPair pair;
    if constexpr (!qorvex::internal::kShutdownEndsReads) {
        qorvex::internal::shutdownReading(pair.client());
        pair.peerSends("late\r");
        const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + 10s);
        EXPECT_EQ(outcome.receipt, Receipt::data);
        EXPECT_EQ(outcome.got, 5u);
        return;
    }
    // Before or after the read blocks: either order must end it.
    std::thread closer([&] { qorvex::internal::shutdownReading(pair.client()); });
    const Outcome outcome = receiveUntilAnswered(pair.client(), Clock::now() + 10s);
    closer.join();
    EXPECT_EQ(outcome.receipt, Receipt::ended);
    EXPECT_LT(outcome.took, 5s);
}

}  // namespace socket_waits_test
