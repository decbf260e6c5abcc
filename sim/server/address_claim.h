#pragma once

// A loopback address held by this program for its simulated controllers: a
// name in the network namespace's abstract socket space, gone with the
// process (no file left behind). While it is held, no other test program's
// controller starts at the address, whether a controller of this program
// listens there or not: one stopped listening, or killed and about to start
// again, keeps its place.
//
//   std::error_code ec;
//   std::optional<AddressClaim> claim = AddressClaim::take(address, ec);

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#if defined(__linux__)
#include <asio/local/datagram_protocol.hpp>
#endif

namespace tandu::sim {

class AddressClaim {
public:
    // The claim on `address`; nullopt, with `ec`, when another program (or
    // another controller of this one) holds it. Held by nobody elsewhere
    // than Linux, where every take succeeds.
    static std::optional<AddressClaim> take(const asio::ip::address_v4& address, std::error_code& ec);

    const asio::ip::address_v4& address() const { return address_; }

private:
    explicit AddressClaim(const asio::ip::address_v4& address);

    asio::ip::address_v4 address_;
#if defined(__linux__)
    // The socket's own context, never run: the claim does no I/O, and it
    // passes from a killed controller to the one started in its place.
    std::unique_ptr<asio::io_context> io_;
    std::unique_ptr<asio::local::datagram_protocol::socket> socket_;  // closed before io_ goes
#endif
};

}  // namespace tandu::sim
