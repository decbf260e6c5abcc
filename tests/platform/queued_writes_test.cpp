#include "platform/queued_writes.h"

#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/socket_handle.h"
#include "platform/socket_pair.h"
#include "platform/socket_waits.h"
#include "test_timeouts.h"

using qorvex::internal::WriteOutcome;
using qorvex::internal::writeQueued;
using qorvex::internal::writeSome;
using qorvex::internal::testing::kStallDeadline;

namespace queued_writes_test {

// The writing end prepared as the client prepares its connection, with a
// small send buffer, so that a few kilobytes fill it.
class SocketPair : public socket_pair::LoopbackPair {
public:
    SocketPair() {
        shrinkClientSendBuffer();
        qorvex::internal::prepareCallerReads(client());
    }
    qorvex::internal::SocketHandle writer() { return client(); }
    std::string drain() { return peerDrains(); }
    // What the peer has once `size` bytes came, or at a stall.
    std::string drainUntil(std::size_t size) {
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        std::string out = drain();
        while (out.size() < size && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            out += drain();
        }
        return out;
    }
};

std::string joined(const std::deque<std::string>& pieces) {
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
}

std::deque<std::string> manyPieces(int count, std::size_t size) {
    std::deque<std::string> pieces;
    for (int i = 0; i < count; ++i) pieces.push_back(std::to_string(i) + std::string(size, 'a' + i % 26) + "|");
    return pieces;
}

struct QueueCase {
    const char* name;
    std::deque<std::string> pieces;
};

// Whatever the socket takes per call, the reading end gets every piece once,
// whole and in order, and the queue ends empty.
TEST(WriteQueuedTest, EveryPieceArrivesOnceInOrderAcrossFullSockets) {
    const QueueCase cases[] = {
        {"one small piece", {"abc"}},
        {"empty pieces among others", {"", "a", "", "", "b", ""}},
        {"more pieces than one call takes", manyPieces(300, 3)},
        {"pieces larger than the socket takes at once", manyPieces(5, 50'000)},
        {"a mix", {std::string(100'000, 'x'), "", "y", std::string(9000, 'z')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        std::deque<std::string> queue = c.pieces;
        std::string received;
        int rounds = 0;
        for (WriteOutcome outcome = WriteOutcome::full; outcome != WriteOutcome::all; ++rounds) {
            ASSERT_LT(rounds, 100'000);
            outcome = writeQueued(pair.writer(), queue);
            ASSERT_NE(outcome, WriteOutcome::broken);
            if (outcome == WriteOutcome::full) {
                ASSERT_FALSE(queue.empty());
            }
            received += pair.drain();
        }
        EXPECT_TRUE(queue.empty());
        received += pair.drainUntil(joined(c.pieces).size() - received.size());
        EXPECT_TRUE(received == joined(c.pieces)) << received.size() << " of " << joined(c.pieces).size() << " bytes";
    }
}

// A TCP peer's close is learnt from its reset, which the first write after
// the close brings back: a write soon after reports it.
TEST(WriteQueuedTest, ClosedPeerIsReportedAsBrokenNeverAsFull) {
    SocketPair pair;
    pair.peerCloses();
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    WriteOutcome outcome = WriteOutcome::all;
    while (outcome != WriteOutcome::broken && std::chrono::steady_clock::now() < deadline) {
        std::deque<std::string> queue{"lost"};
        outcome = writeQueued(pair.writer(), queue);
        ASSERT_NE(outcome, WriteOutcome::full);
        std::this_thread::yield();
    }
    EXPECT_EQ(outcome, WriteOutcome::broken);
    EXPECT_EQ(writeSome(pair.writer(), "lost"), 0u);
}

TEST(WriteQueuedTest, WriteSomeReportsWhatTheSocketTook) {
    SocketPair pair;
    const std::string large(4 << 20, 'q');
    const std::size_t taken = writeSome(pair.writer(), large);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, large.size());
    EXPECT_EQ(pair.drainUntil(taken).size(), taken);
}

}  // namespace queued_writes_test
