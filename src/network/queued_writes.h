#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace qorvex::internal {

enum class WriteOutcome { all, full, broken };

// Writes `bytes` on a non-blocking socket as far as it takes them at once;
// returns how many it took (0 when it took none or the connection is broken).
std::size_t writeSome(int socket, std::string_view bytes);

// Writes the queued pieces in order, several per call, as far as the socket
// takes them at once. Written pieces leave the queue; a piece written in part
// keeps its unwritten rest at the front.
WriteOutcome writeQueued(int socket, std::deque<std::string>& pieces);

}  // namespace qorvex::internal
