#pragma once

// A plain UDP socket standing in for the controller (or a stranger) in tests
// of the library's UDP services.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
        char buffer[2048];
        asio::ip::udp::endpoint from;
        std::optional<std::size_t> got;
        socket_.async_receive_from(asio::buffer(buffer), from, [&got](const asio::error_code& error, std::size_t n) {
            if (!error) got = n;
        });
        io_.restart();
        io_.run_for(timeout);
        if (!got) {
            // The receive ends before its buffer does; a datagram may still
            // have come meanwhile.
            socket_.cancel();
            io_.restart();
            io_.run();
        }
        if (!got) return false;
        bytes.assign(buffer, *got);
        return true;
    }

    asio::ip::udp::socket& socket() { return socket_; }

private:
    asio::io_context io_;
    asio::ip::udp::socket socket_;
};

}  // namespace qorvex::test
