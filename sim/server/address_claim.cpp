/*
 * Takes the claim by binding a datagram socket to a name built from the address. The bind itself
 * is the test: the kernel refuses a second socket the same name, and the name stays taken while
 * the returned object keeps its socket open.
 */
#include "sim/server/address_claim.h"

namespace tandu::sim {

AddressClaim::AddressClaim(const asio::ip::address_v4& address) : address_(address) {}

std::optional<AddressClaim> AddressClaim::take(const asio::ip::address_v4& address, std::error_code& ec) {
    AddressClaim claim(address);
#if defined(__linux__)
    claim.io_ = std::make_unique<asio::io_context>();
    claim.socket_ = std::make_unique<asio::local::datagram_protocol::socket>(*claim.io_);
    // The leading NUL puts the name in the abstract space.
    const std::string name = std::string(1, '\0') + "tandu-sim-controller/" + address.to_string();
    claim.socket_->open(asio::local::datagram_protocol(), ec);
    if (!ec) {
        claim.socket_->bind(asio::local::datagram_protocol::endpoint(name), ec);
    }
    if (ec) {
        return std::nullopt;
    }
#else
    ec.clear();
#endif
    return claim;
}

}  // namespace tandu::sim
