#include "platform/datagram_batch.h"

#include <algorithm>
#include <climits>

#include "platform/windows/winsock_api.h"

namespace qorvex::internal {

// The socket is non-blocking (asio's), so a receive with nothing queued
// fails with WSAEWOULDBLOCK.
std::size_t receiveQueuedDatagrams(SocketHandle socket, DatagramSlot* slots, std::size_t count) {
    count = std::min(count, kDatagramBatch);
    std::size_t taken = 0;
    while (taken < count) {
        sockaddr_storage source{};
        int length = sizeof source;
        const int result = ::recvfrom(static_cast<SOCKET>(socket), slots[taken].data,
                                      static_cast<int>(std::min<std::size_t>(slots[taken].room, INT_MAX)), 0,
                                      reinterpret_cast<sockaddr*>(&source), &length);
        if (result == SOCKET_ERROR) {
            // A datagram longer than its room is consumed and dropped, as
            // asio's receive reports it (message_size).
            if (::WSAGetLastError() == WSAEMSGSIZE) continue;
            break;
        }
        slots[taken].size = static_cast<std::size_t>(result);
        slots[taken].sourceV4 =
            source.ss_family == AF_INET ? ntohl(reinterpret_cast<const sockaddr_in&>(source).sin_addr.s_addr) : 0;
        ++taken;
    }
    return taken;
}

}  // namespace qorvex::internal
