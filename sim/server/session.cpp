/*
 * Reads and writes one TCP connection with asynchronous operations whose callbacks hold a shared
 * pointer to the session. Input flows from _read to _deliver, which passes on raw chunks or cuts
 * the stream at carriage returns. Output queues in writes_ and leaves one string at a time. Errors
 * and exceeded limits end in close, which sets closed_; the callbacks test that flag before doing
 * more.
 */
#include "sim/server/session.h"

#include <asio/write.hpp>

namespace tandu::sim {

Session::Session(asio::ip::tcp::socket socket, Channel channel, std::uint64_t serial, bool framed, Limits limits)
    : socket_(std::move(socket)), channel_(channel), serial_(serial), framed_(framed), limits_(limits) {
    // Errors are ignored: the peer may be gone already, and the first read will then report it.
    // peer_ is then a default endpoint.
    std::error_code ec;
    peer_ = socket_.remote_endpoint(ec);
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void Session::start(DataHandler onData, ClosedHandler onClosed) {
    on_data_ = std::move(onData);
    on_closed_ = std::move(onClosed);
    _read();
}

void Session::_read() {
    socket_.async_read_some(asio::buffer(read_buffer_),
                            [self = shared_from_this()](std::error_code ec, std::size_t size) {
                                if (self->closed_) {
                                    return;
                                }
                                if (ec) {
                                    self->close();
                                    return;
                                }
                                self->_deliver(size);
                                // The data handler may have closed the session; the next read is
                                // started only if it did not.
                                if (!self->closed_) {
                                    self->_read();
                                }
                            });
}

void Session::_deliver(std::size_t size) {
    auto self = shared_from_this();
    if (!framed_) {
        on_data_(self, std::string(read_buffer_.data(), size));
        return;
    }
    pending_.append(read_buffer_.data(), size);
    std::size_t begin = 0;
    // closed_ is tested on every turn, because a handler may close the session while more complete
    // messages wait in the buffer.
    for (std::size_t end = pending_.find('\r'); end != std::string::npos && !closed_;
         end = pending_.find('\r', begin)) {
        // With "a\rb\rc" buffered, the handler gets "a" and "b", and "c" stays in pending_ for the
        // next read.
        std::string message = pending_.substr(begin, end - begin);
        begin = end + 1;
        on_data_(self, std::move(message));
    }
    if (closed_) {
        return;
    }
    pending_.erase(0, begin);
    // Measured after the complete messages are removed, so many short messages arriving together
    // do not count against the limit.
    if (pending_.size() > limits_.maxMessageBytes) {
        close();
    }
}

void Session::send(std::string bytes) {
    if (closed_ || bytes.empty()) {
        return;
    }
    write_bytes_ += bytes.size();
    writes_.push_back(std::move(bytes));
    if (write_bytes_ > limits_.maxPendingWriteBytes) {
        close();
        return;
    }
    // One write at a time: overlapping async_write calls could interleave their bytes. A running
    // write picks up the new string when it completes.
    if (!writing_) {
        _write();
    }
}

void Session::_write() {
    writing_ = true;
    // The buffer only points into the front string, which must stay in place until completion.
    // Appending to a deque does not move it.
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                          self->writing_ = false;
                          if (self->closed_) {
                              return;
                          }
                          if (ec) {
                              self->close();
                              return;
                          }
                          self->write_bytes_ -= self->writes_.front().size();
                          self->writes_.pop_front();
                          if (!self->writes_.empty()) {
                              self->_write();
                          }
                      });
}

void Session::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    if (on_closed_) {
        // Moved out first, so that whatever the handler captured is released after the call.
        // closed_ is already set, so a handler that calls close again returns at once.
        auto handler = std::move(on_closed_);
        handler(shared_from_this());
    }
}

}  // namespace tandu::sim
