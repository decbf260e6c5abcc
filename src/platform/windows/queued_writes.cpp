/*
 * Sends queued bytes on a non-blocking socket, either one string or several pieces gathered into a
 * single WSASend.
 */
#include "platform/queued_writes.h"

#include <algorithm>
#include <climits>

#include "platform/windows/winsock_api.h"

namespace qorvex::internal {

// The socket is non-blocking (prepareCallerReads): Winsock has no per-call
// flag for it, and no SIGPIPE to keep away.

std::size_t writeSome(SocketHandle socket, std::string_view bytes) {
    const int written = ::send(static_cast<SOCKET>(socket), bytes.data(),
                               static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
    // A full send buffer, a broken connection and empty input all come back as 0 here; only
    // sendGathered tells full from broken.
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// The caller keeps count within both kPiecesPerCall and pieces.size(). The buffers point into the
// strings themselves, so nothing is copied here.
Gathered sendGathered(SocketHandle socket, std::deque<std::string>& pieces, std::size_t count) {
    WSABUF buffers[kPiecesPerCall];
    for (std::size_t i = 0; i < count; ++i) {
        buffers[i].buf = pieces[i].data();
        buffers[i].len = static_cast<ULONG>(std::min<std::size_t>(pieces[i].size(), ULONG_MAX));
    }
    DWORD written = 0;
    if (WSASend(static_cast<SOCKET>(socket), buffers, static_cast<DWORD>(count), &written, 0, nullptr, nullptr) != 0) {
        return {WSAGetLastError() == WSAEWOULDBLOCK ? WriteOutcome::full : WriteOutcome::broken, 0};
    }
    return {WriteOutcome::all, written};
}

}  // namespace qorvex::internal
