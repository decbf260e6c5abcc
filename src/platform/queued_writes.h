#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/socket_handle.h"

namespace qorvex::internal {

enum class WriteOutcome { all, full, broken };

// Writes `bytes` on a non-blocking socket as far as it takes them at once;
// returns how many it took (0 when it took none or the connection is broken).
std::size_t writeSome(SocketHandle socket, std::string_view bytes);

// Writes the queued pieces in order, several per call, as far as the socket
// takes them at once. Written pieces leave the queue; a piece written in part
// keeps its unwritten rest at the front.
WriteOutcome writeQueued(SocketHandle socket, std::deque<std::string>& pieces);

// Pieces handed to the system per call: replies are small, so a few dozen
// cover everything queued behind a busy writer.
inline constexpr std::size_t kPiecesPerCall = 64;

// The system's part of writeQueued: one gathering write of the first `count`
// (at most kPiecesPerCall) pieces without waiting. `all` with the bytes the
// socket took (fewer than offered when it filled), `full` when it took none,
// `broken` when the connection broke.
struct Gathered {
    WriteOutcome outcome;
    std::size_t bytes;
};
Gathered sendGathered(SocketHandle socket, std::deque<std::string>& pieces, std::size_t count);

}  // namespace qorvex::internal
