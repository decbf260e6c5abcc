#pragma once

// One accepted TCP connection of the simulated controller. Lives on the
// controller's I/O thread: every member function must be called there.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <asio/ip/tcp.hpp>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

class Session : public std::enable_shared_from_this<Session> {
public:
    // Framed sessions deliver each message without its carriage return;
    // raw sessions deliver each chunk as it arrives.
    using DataHandler = std::function<void(const std::shared_ptr<Session>&, std::string data)>;
    using ClosedHandler = std::function<void(const std::shared_ptr<Session>&)>;

    struct Limits {
        std::size_t maxMessageBytes;
        std::size_t maxPendingWriteBytes;
    };

    Session(asio::ip::tcp::socket socket, Channel channel, std::uint64_t serial, bool framed, Limits limits);

    void start(DataHandler onData, ClosedHandler onClosed);
    // Queues bytes; a peer that stops reading until the limit is passed is
    // disconnected rather than buffered for ever.
    void send(std::string bytes);
    // Idempotent; the closed handler runs once.
    void close();

    // Any thread may ask; only the I/O thread changes it.
    bool closed() const { return closed_.load(); }
    Channel channel() const { return channel_; }
    std::uint64_t serial() const { return serial_; }
    const asio::ip::tcp::endpoint& peer() const { return peer_; }

private:
    void _read();
    void _deliver(std::size_t size);
    void _write();

    asio::ip::tcp::socket socket_;
    const Channel channel_;
    const std::uint64_t serial_;
    const bool framed_;
    const Limits limits_;
    asio::ip::tcp::endpoint peer_;
    DataHandler on_data_;
    ClosedHandler on_closed_;
    std::array<char, 64 * 1024> read_buffer_{};
    std::string pending_;  // framed input not yet ended by a carriage return
    std::deque<std::string> writes_;
    std::size_t write_bytes_ = 0;
    bool writing_ = false;
    std::atomic<bool> closed_{false};
};

}  // namespace tandu::sim
