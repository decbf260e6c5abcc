#pragma once

// A connected loopback TCP pair made with asio, so that the platform layer's
// socket calls are tested on the system's own sockets everywhere.

#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "platform/socket_handle.h"

namespace socket_pair {

class LoopbackPair {
public:
    LoopbackPair() : client_(io_), peer_(io_) {
        asio::ip::tcp::acceptor listener(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        client_.connect(listener.local_endpoint());
        listener.accept(peer_);
    }

    qorvex::internal::SocketHandle client() { return client_.native_handle(); }
    // A send buffer small enough that a few kilobytes fill it.
    void shrinkClientSendBuffer() { client_.set_option(asio::socket_base::send_buffer_size(4096)); }
    void peerSends(const std::string& text) { asio::write(peer_, asio::buffer(text)); }
    void peerCloses() { peer_.close(); }
    // Everything waiting at the peer's end now.
    std::string peerDrains() {
        std::string out;
        char buffer[65536];
        asio::error_code ec;
        while (peer_.available(ec) > 0 && !ec) {
            out.append(buffer, peer_.read_some(asio::buffer(buffer), ec));
        }
        return out;
    }

private:
    asio::io_context io_;
    asio::ip::tcp::socket client_;
    asio::ip::tcp::socket peer_;
};

}  // namespace socket_pair
