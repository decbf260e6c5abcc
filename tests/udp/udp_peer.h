#pragma once

// A plain UDP socket standing in for the controller (or a stranger) in tests
// of the library's UDP services.

#include <chrono>
#include <cstdint>
#include <string>

#include <poll.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace qorvex::test {

class UdpPeer {
public:
    UdpPeer(const std::string& address, unsigned short port)
        : socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address(address), port)) {}

    unsigned short port() const { return socket_.local_endpoint().port(); }
    std::string address() const { return socket_.local_endpoint().address().to_string(); }

    void sendTo(const std::string& address, int port, const std::string& bytes) {
        socket_.send_to(asio::buffer(bytes),
                        asio::ip::udp::endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port)));
    }

    // Receives the next datagram into `bytes`; false when none came in time.
    bool receive(std::string& bytes, std::chrono::milliseconds timeout) {
        pollfd readable{socket_.native_handle(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
        char buffer[2048];
        asio::ip::udp::endpoint from;
        const std::size_t n = socket_.receive_from(asio::buffer(buffer), from);
        bytes.assign(buffer, n);
        return true;
    }

    asio::ip::udp::socket& socket() { return socket_; }

private:
    asio::io_context io_;
    asio::ip::udp::socket socket_;
};

}  // namespace qorvex::test
