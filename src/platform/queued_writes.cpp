/*
 * Drains a queue of strings into a socket, batch by batch, until the queue is empty or the socket
 * takes no more.
 */
#include "platform/queued_writes.h"

#include <algorithm>

namespace qorvex::internal {

WriteOutcome writeQueued(SocketHandle socket, std::deque<std::string>& pieces) {
    while (!pieces.empty()) {
        const std::size_t count = std::min(pieces.size(), kPiecesPerCall);
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) total += pieces[i].size();
        const Gathered sent = sendGathered(socket, pieces, count);
        if (sent.outcome != WriteOutcome::all) return sent.outcome;
        std::size_t left = sent.bytes;
        // Pieces of 5 and 8 bytes with 9 sent: the first is popped, left becomes 4, and the second
        // keeps its last 4 bytes. Empty pieces go even at left 0.
        while (!pieces.empty() && left >= pieces.front().size()) {
            left -= pieces.front().size();
            pieces.pop_front();
        }
        if (left > 0) pieces.front().erase(0, left);
        if (sent.bytes < total) return WriteOutcome::full;
    }
    return WriteOutcome::all;
}

}  // namespace qorvex::internal
