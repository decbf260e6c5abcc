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

/// Ends the socket's reading where the system lets that end a read waiting
/// on it, or the next one, at once without harm (kShutdownEndsReads). Windows
/// leaves the reading alone: a shut-down reading there answers data that
/// still arrives with a reset, which also throws away what this side has yet
/// to send; a reader there notices the closing between two waits of at most
/// kReceiveSlice (socket_waits.h).
void shutdownReading(SocketHandle socket);

#if defined(_WIN32)
inline constexpr bool kShutdownEndsReads = false;
#else
inline constexpr bool kShutdownEndsReads = true;
#endif

/// Shuts the socket down before it is closed: both directions on POSIX
/// systems, only the sending on Windows (see shutdownReading), so that what
/// was written still goes out before the end of the stream.
void shutdownBeforeClose(SocketHandle socket);

/// shutdownBeforeClose, then closes the socket.
void closeSocket(SocketHandle socket);

}  // namespace internal
}  // namespace qorvex
