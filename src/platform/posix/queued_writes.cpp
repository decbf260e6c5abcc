/*
 * Sends without waiting, either one run of bytes or several queued pieces in one call, retrying
 * when a signal interrupts. Either may send less than it was given, so the caller goes by the
 * returned count.
 */
#include "platform/queued_writes.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace qorvex::internal {

namespace {

// MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising SIGPIPE.
constexpr int kFlags = MSG_NOSIGNAL | MSG_DONTWAIT;

bool retryable(ssize_t result) { return result < 0 && errno == EINTR; }
bool socketFull() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::size_t writeSome(SocketHandle socket, std::string_view bytes) {
    ssize_t written = 0;
    do {
        written = ::send(socket, bytes.data(), bytes.size(), kFlags);
    } while (retryable(written));
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

Gathered sendGathered(SocketHandle socket, std::deque<std::string>& pieces, std::size_t count) {
    // The count must exceed neither this array nor the queue.
    iovec vectors[kPiecesPerCall];
    for (std::size_t i = 0; i < count; ++i) vectors[i] = {pieces[i].data(), pieces[i].size()};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    ssize_t written = 0;
    do {
        written = ::sendmsg(socket, &message, kFlags);
    } while (retryable(written));
    if (written < 0) return {socketFull() ? WriteOutcome::full : WriteOutcome::broken, 0};
    // The outcome is also "all" after a partial send; only the byte count shows it.
    return {WriteOutcome::all, static_cast<std::size_t>(written)};
}

}  // namespace qorvex::internal
