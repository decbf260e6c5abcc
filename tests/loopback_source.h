#pragma once

// Whether a datagram leaves a socket bound to a loopback address from that
// address, as the systems' own network stacks send it. Wine binds such a
// socket to the whole loopback device instead, so everything it sends leaves
// from 127.0.0.1 (and its port is taken on every loopback address): the
// simulated controller's state then comes from a stranger, whose datagrams
// the library drops, and the tests that need that state cannot run there.

#include <chrono>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace loopback_source {

/// Why state from a simulated controller cannot reach the library on this
/// system; nullptr where it can. Measured once per program.
inline const char* lost() {
    static const bool kept = [] {
        try {
            using asio::ip::udp;
            asio::io_context io;
            udp::socket from(io, udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
            udp::socket to(io, udp::endpoint(asio::ip::make_address("127.0.0.3"), 0));
            char byte = 0;
            udp::endpoint sender;
            std::optional<bool> same;
            to.async_receive_from(asio::buffer(&byte, 1), sender, [&](const asio::error_code& error, std::size_t) {
                same = !error && sender.address() == from.local_endpoint().address();
            });
            from.send_to(asio::buffer(&byte, 1), to.local_endpoint());
            io.run_for(std::chrono::seconds(2));
            return !same || *same;  // no answer: nothing known against running
        } catch (const std::system_error&) {
            return true;
        }
    }();
    return kept ? nullptr
                : "a UDP socket bound to 127.0.0.N is bound to the whole loopback device here (Wine): its datagrams "
                  "leave from 127.0.0.1, so the simulated controller's state is dropped as a stranger's, and its "
                  "port is taken on every 127.0.0.N";
}

}  // namespace loopback_source
