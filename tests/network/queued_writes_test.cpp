/*
 * Drives writeQueued and writeSome over a local socket pair whose small send buffer makes partial
 * writes easy to provoke. One thread plays both sides: it writes until the socket is full, drains
 * the reading end to make room, and writes again. The bytes collected that way are compared with
 * the joined pieces.
 */
#include "network/queued_writes.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>

#include <gtest/gtest.h>

using qorvex::internal::WriteOutcome;
using qorvex::internal::writeQueued;
using qorvex::internal::writeSome;

namespace {

// Both ends of a local stream socket; the writing end is non-blocking and
// has a small send buffer, so that a few kilobytes fill it.
class SocketPair {
public:
    // Both ends must be non-blocking because a single thread serves them: a blocking write to a
    // full socket would wait for a drain that could not come, and a blocking read would hang once
    // the socket was empty.
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) throw std::runtime_error("socketpair");
        const int small = 4096;
        ::setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    }
    ~SocketPair() {
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    int writer() const { return fds_[0]; }
    void closeReader() {
        ::close(fds_[1]);
        // The -1 keeps the destructor from closing the same descriptor number twice.
        fds_[1] = -1;
    }
    // Everything waiting at the reading end.
    std::string drain() {
        std::string out;
        char buffer[65536];
        // Ends on 0, the peer's close, as well as on -1, which a non-blocking socket returns when
        // nothing is waiting.
        for (ssize_t got; (got = ::read(fds_[1], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
        return out;
    }

private:
    int fds_[2];
};

std::string joined(const std::deque<std::string>& pieces) {
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
}

// The leading number and the closing bar make a lost, repeated or swapped piece visible:
// manyPieces(2, 3) gives "0aaa|" and "1bbb|".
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
        // Starting from full makes the loop run at least once; the limit on rounds turns a writer
        // that makes no progress into a failure instead of a hang.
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
        received += pair.drain();
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes, not hundreds of
        // kilobytes.
        EXPECT_TRUE(received == joined(c.pieces)) << received.size() << " of " << joined(c.pieces).size() << " bytes";
    }
}

TEST(WriteQueuedTest, ClosedPeerIsReportedAsBrokenNeverAsFull) {
    SocketPair pair;
    pair.closeReader();
    std::deque<std::string> queue{"lost"};
    // Writing to a closed peer raises SIGPIPE unless suppressed, and that ends the process by
    // default, so this result also depends on the signal being held back.
    EXPECT_EQ(writeQueued(pair.writer(), queue), WriteOutcome::broken);
    EXPECT_EQ(writeSome(pair.writer(), "lost"), 0u);
}

TEST(WriteQueuedTest, WriteSomeReportsWhatTheSocketTook) {
    SocketPair pair;
    const std::string large(200'000, 'q');
    // Nothing reads during the call, so only part of the 200,000 bytes can fit; the count returned
    // must match what the drain finds.
    const std::size_t taken = writeSome(pair.writer(), large);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, large.size());
    EXPECT_EQ(pair.drain().size(), taken);
}

}  // namespace
