#pragma once

// A minimal TCP peer for the client's own tests: it accepts connections on a
// loopback address, records the bytes it receives, sends bytes to every
// connection and can drop them, stop listening or stop reading for a while
// (so that the client's socket fills). Its thread polls every millisecond.

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "test_timeouts.h"

namespace tandu::test {

using qorvex::internal::testing::kStallDeadline;

class TestPeer {
public:
    // A receive buffer size other than 0 keeps the connections' window small,
    // so that a client's socket fills after a few kilobytes the peer has not read.
    explicit TestPeer(const std::string& address, int receiveBuffer = 0)
        : address_(asio::ip::make_address(address)), receive_buffer_(receiveBuffer) {
        listen(0);
        poll();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~TestPeer() {
        asio::post(io_, [this] {
            ending_ = true;  // a poll already due still runs once
            timer_.cancel();
            asio::error_code ignored;
            acceptor_.close(ignored);
            for (auto& socket : sockets_) socket.close(ignored);
        });
        thread_.join();
    }

    int port() const { return port_; }

    void stopListening() {
        run([this] {
            asio::error_code ignored;
            acceptor_.close(ignored);
        });
    }

    void resumeListening() {
        run([this] { listen(port_); });
    }

    void dropConnections() {
        run([this] {
            asio::error_code ignored;
            for (auto& socket : sockets_) {
                socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                socket.close(ignored);
            }
            sockets_.clear();
        });
    }

    // Reading stops; the sockets fill up.
    void pauseReading() {
        run([this] { paused_ = true; });
    }

    void resumeReading() {
        run([this] { paused_ = false; });
    }

    void sendToAll(const std::string& bytes) {
        run([this, bytes] {
            for (auto& socket : sockets_) {
                asio::error_code ignored;
                socket.non_blocking(false, ignored);
                asio::write(socket, asio::buffer(bytes), ignored);
                socket.non_blocking(true, ignored);
            }
        });
    }

    bool waitForAccepted(int count, std::chrono::milliseconds limit = kStallDeadline) {
        return waitFor([&] { return accepted_ >= count; }, limit);
    }

    bool waitForReceived(std::size_t bytes, std::chrono::milliseconds limit = kStallDeadline) {
        return waitFor([&] { return received_.size() >= bytes; }, limit);
    }

    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    int accepted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }

private:
    // The predicate runs under the peer's lock: it may read the members below
    // through the waitFor* helpers only.
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return predicate(); });
    }

    // Runs f on the peer's thread and waits for it.
    void run(std::function<void()> f) {
        std::promise<void> done;
        asio::post(io_, [&] {
            f();
            done.set_value();
        });
        done.get_future().get();
    }

    void listen(unsigned short port) {
        asio::ip::tcp::endpoint endpoint(address_, port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        if (receive_buffer_ > 0) acceptor_.set_option(asio::socket_base::receive_buffer_size(receive_buffer_));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        acceptor_.non_blocking(true);
        port_ = acceptor_.local_endpoint().port();
    }

    // The peer polls its sockets, which never block, rather than leaving an
    // accept or a read with the system: under Wine the completion of an
    // overlapped operation cancelled by closing its socket was at times never
    // delivered, and the peer's thread, waiting for it, never ended. Only the
    // timer is ever pending, and a cancelled timer always ends.
    void poll() {
        timer_.expires_after(std::chrono::milliseconds(1));
        timer_.async_wait([this](const asio::error_code& error) {
            if (error || ending_) return;
            accept();
            if (!paused_) read();
            poll();
        });
    }

    void accept() {
        for (;;) {
            asio::ip::tcp::socket socket(io_);
            asio::error_code error;
            acceptor_.accept(socket, error);
            if (error) return;  // none waiting, or not listening
            socket.non_blocking(true, error);
            sockets_.push_back(std::move(socket));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++accepted_;
            }
            cv_.notify_all();
        }
    }

    // Reads whatever came; a connection whose client closed it is closed.
    void read() {
        for (auto it = sockets_.begin(); it != sockets_.end();) {
            asio::error_code error;
            std::size_t length = 0;
            while ((length = it->read_some(asio::buffer(buffer_), error)) > 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.append(buffer_.data(), length);
                }
                cv_.notify_all();
            }
            if (error && error != asio::error::would_block) {
                it->close(error);
                it = sockets_.erase(it);
            } else {
                ++it;
            }
        }
    }

    asio::ip::address address_;
    int receive_buffer_;
    asio::io_context io_;
    asio::steady_timer timer_{io_};
    asio::ip::tcp::acceptor acceptor_{io_};
    std::vector<asio::ip::tcp::socket> sockets_;
    bool paused_ = false;               // peer thread only
    bool ending_ = false;               // peer thread only
    std::array<char, 65536> buffer_{};  // peer thread only
    int port_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::string received_;
    int accepted_ = 0;
};

// Collects what a client's observers report, for waiting on in tests.
struct ObserverLog {
    std::mutex mutex;
    std::condition_variable cv;
    int connected = 0;
    int failed = 0;
    int disconnected = 0;
    std::vector<std::string> pieces;

    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return predicate(); });
    }
    template <class F>
    void update(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        cv.notify_all();
    }
};

}  // namespace tandu::test
