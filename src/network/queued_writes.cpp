/*
 * Writes to a socket without blocking and without raising SIGPIPE, either one view or a queue
 * gathered into few system calls. Both retry after a signal; what the socket did not take stays
 * with the caller, as a count or as the trimmed queue.
 */
#include "network/queued_writes.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace qorvex::internal {

namespace {

constexpr int kFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
// Pieces handed to the kernel per call: replies are small, so a few dozen
// cover everything queued behind a busy writer.
constexpr std::size_t kPiecesPerCall = 64;

// Reads errno, so nothing may come between the system call and this check.
bool retryable(ssize_t result) { return result < 0 && errno == EINTR; }
bool socketFull() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::size_t writeSome(int socket, std::string_view bytes) {
    ssize_t written = 0;
    do {
        written = ::send(socket, bytes.data(), bytes.size(), kFlags);
    } while (retryable(written));
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

WriteOutcome writeQueued(int socket, std::deque<std::string>& pieces) {
    iovec vectors[kPiecesPerCall];
    while (!pieces.empty()) {
        std::size_t count = 0;
        std::size_t total = 0;
        for (auto piece = pieces.begin(); piece != pieces.end() && count < kPiecesPerCall; ++piece, ++count) {
            vectors[count] = {piece->data(), piece->size()};
            total += piece->size();
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t written = ::sendmsg(socket, &message, kFlags);
        if (retryable(written)) continue;
        if (written < 0) return socketFull() ? WriteOutcome::full : WriteOutcome::broken;
        auto left = static_cast<std::size_t>(written);
        // With pieces of 5, 8 and 4 bytes and 9 written, the first is popped, `left` falls to 4,
        // and the second keeps its last 4 bytes. Empty pieces are popped too.
        while (!pieces.empty() && left >= pieces.front().size()) {
            left -= pieces.front().size();
            pieces.pop_front();
        }
        if (left > 0) pieces.front().erase(0, left);
        if (static_cast<std::size_t>(written) < total) return WriteOutcome::full;
    }
    return WriteOutcome::all;
}

}  // namespace qorvex::internal
