#pragma once

// A bare TCP client for testing the simulated controller on the wire, with
// every read bounded by a deadline: by default one that only a stall reaches,
// for what must arrive; a check that nothing arrives passes its own short one.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "sim/server/wire.h"
#include "test_timeouts.h"

namespace tandu::sim::testing {

using namespace std::chrono_literals;
using qorvex::internal::testing::kStallDeadline;

// The stall deadline as the "timeout_ms" of a control request that waits for
// something that must happen.
inline std::string stallMilliseconds() { return std::to_string(std::chrono::milliseconds(kStallDeadline).count()); }

class RawClient {
public:
    RawClient(const std::string& address, unsigned short port, char delimiter = '\r')
        : socket_(io_), delimiter_(delimiter) {
        socket_.connect({asio::ip::make_address_v4(address), port});
    }

    // Connects or reports why not.
    static std::unique_ptr<RawClient> tryConnect(const std::string& address, unsigned short port, std::error_code& ec) {
        std::unique_ptr<RawClient> client(new RawClient);
        client->socket_.connect({asio::ip::make_address_v4(address), port}, ec);
        if (ec) {
            return nullptr;
        }
        return client;
    }

    void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void sendJson(const Json::Value& message) { send(frame(message)); }

    // The next message without its delimiter; nullopt on time-out or close.
    std::optional<std::string> read(std::chrono::milliseconds timeout = kStallDeadline) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto end = buffer_.find(delimiter_);
            if (end != std::string::npos) {
                std::string message = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return message;
            }
            if (!_fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    std::optional<Json::Value> readJson(std::chrono::milliseconds timeout = kStallDeadline) {
        auto text = read(timeout);
        Json::Value value;
        if (!text || !parseJson(*text, value)) {
            return std::nullopt;
        }
        return value;
    }

    // True when the peer closes the connection before the deadline; data
    // arriving meanwhile is kept.
    bool waitClosed(std::chrono::milliseconds timeout = kStallDeadline) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (_fill(deadline)) {
        }
        return closed_;
    }

    const std::string& pending() const { return buffer_; }

private:
    RawClient() : socket_(io_) {}

    // Reads once; false on time-out, close or error.
    bool _fill(std::chrono::steady_clock::time_point deadline) {
        if (closed_) {
            return false;
        }
        char chunk[64 * 1024];
        std::error_code result = asio::error::would_block;
        std::size_t size = 0;
        socket_.async_read_some(asio::buffer(chunk), [&](std::error_code ec, std::size_t n) {
            result = ec;
            size = n;
        });
        io_.restart();
        io_.run_until(deadline);
        if (result == asio::error::would_block) {
            socket_.cancel();
            io_.restart();
            io_.run();
            buffer_.append(chunk, size);  // a read may complete while cancelling
            return false;
        }
        buffer_.append(chunk, size);
        if (result) {
            closed_ = true;
            return false;
        }
        return true;
    }

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    char delimiter_ = '\r';
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace tandu::sim::testing
