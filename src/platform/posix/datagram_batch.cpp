/*
 * Takes queued datagrams from a UDP socket without blocking and notes each one's size and IPv4
 * sender in the caller's slots. Linux fetches the batch with one recvmmsg; other systems call
 * recvfrom until the queue is empty, an error comes or the slots are full.
 */
#include "platform/datagram_batch.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

namespace qorvex::internal {

namespace {

std::uint32_t ipv4Of(const sockaddr_storage& source) {
    // The addresses start zeroed, so one that the kernel leaves unfilled also gives 0.
    if (source.ss_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in&>(source).sin_addr.s_addr);
}

}  // namespace

std::size_t receiveQueuedDatagrams(SocketHandle socket, DatagramSlot* slots, std::size_t count) {
    // The arrays below hold kDatagramBatch entries; a count of 10 is cut to 4.
    count = std::min(count, kDatagramBatch);
    std::array<sockaddr_storage, kDatagramBatch> sources{};
#if defined(__linux__)
    std::array<iovec, kDatagramBatch> parts{};
    std::array<mmsghdr, kDatagramBatch> messages{};
    for (std::size_t i = 0; i < count; ++i) {
        parts[i] = {slots[i].data, slots[i].room};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &sources[i];
        // Tells the kernel how much room the sender's address has; at zero it would store none.
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    int received = 0;
    do {
        received = ::recvmmsg(socket, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return 0;
    for (int i = 0; i < received; ++i) {
        slots[i].size = messages[i].msg_len;
        slots[i].sourceV4 = ipv4Of(sources[i]);
    }
    return static_cast<std::size_t>(received);
#else
    std::size_t taken = 0;
    while (taken < count) {
        socklen_t length = sizeof(sockaddr_storage);
        const ssize_t result = ::recvfrom(socket, slots[taken].data, slots[taken].room, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&sources[taken]), &length);
        if (result < 0 && errno == EINTR) continue;
        // An empty queue ends the loop here just as an error does, and datagrams already taken are
        // still returned.
        if (result < 0) break;
        slots[taken].size = static_cast<std::size_t>(result);
        slots[taken].sourceV4 = ipv4Of(sources[taken]);
        ++taken;
    }
    return taken;
#endif
}

}  // namespace qorvex::internal
