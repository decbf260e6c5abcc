#pragma once

// Takes the datagrams a UDP socket holds now, never waiting: on Linux up to
// kDatagramBatch of them in one system call, elsewhere one call each.

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace qorvex::internal {

inline constexpr std::size_t kDatagramBatch = 4;

// Where one datagram goes (cut to `room`), and what the receive found.
struct DatagramSlot {
    char* data = nullptr;
    std::size_t room = 0;
    std::size_t size = 0;        // bytes received
    std::uint32_t sourceV4 = 0;  // the sender's IPv4 address in host order; 0 for another family
};

// Fills `slots` (at most `count`, at most kDatagramBatch) in arrival order
// with the datagrams queued now; returns how many. 0 when none is queued or
// the socket reports an error.
std::size_t receiveQueuedDatagrams(SocketHandle socket, DatagramSlot* slots, std::size_t count);

}  // namespace qorvex::internal
