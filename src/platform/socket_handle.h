#pragma once

// The system's handle of a connected socket and the calls on it that the
// command channel's client makes outside asio.

#include <cstddef>
#include <cstdint>

namespace qorvex {
namespace internal {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

/// What a read of a socket found.
/// data: `got` bytes were read; waited: nothing there yet (for a read with a
/// deadline: the deadline still ahead); timedOut: the deadline passed;
/// ended: the connection ended or broke.
enum class Receipt { data, waited, timedOut, ended };

/// Reads what the socket holds now, never waiting: data, waited or ended.
Receipt receiveNow(SocketHandle socket, char* into, std::size_t room, std::size_t& got);

/// Ends the socket's reading: a read waiting on it, or the next one, ends.
void shutdownReading(SocketHandle socket);

/// Shuts both directions down and closes the socket.
void closeSocket(SocketHandle socket);

}  // namespace internal
}  // namespace qorvex
