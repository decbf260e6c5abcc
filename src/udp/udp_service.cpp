#include "udp/udp_service.h"

#include <cstdio>

#include <asio/ip/address.hpp>

#include "errors/exception_texts.h"
#include "platform/datagram_batch.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using asio::ip::udp;

UdpService::UdpService() : io_context_(1), socket_(io_context_) {}

UdpService::~UdpService() {
    asio::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
}

void UdpService::config(int port, const std::string& remoteIP, const std::string& localIP) {
    host_ = localIP;
    port_ = port;
    asio::error_code notNumeric;
    const asio::ip::address address = asio::ip::make_address(remoteIP, notNumeric);
    if (!notNumeric) {
        // No lookup for a numeric address: it takes locks of the C library
        // that a thread of a forking parent may hold, for ever in the child.
        remote_endpoint_ = udp::endpoint(address, static_cast<unsigned short>(port));
        return;
    }
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    udp::resolver resolver(io_context_);
    const auto results =
        resolver.resolve(remoteIP, service, udp::resolver::passive | udp::resolver::address_configured);
    remote_endpoint_ = results.begin()->endpoint();
}

void UdpService::start(bool allowAnyPort) {
    std::error_code ec(0, internal::apiErrorCategory());
    start(ec, allowAnyPort);
}

void UdpService::start(std::error_code& ec, bool allowAnyPort) {
    const std::unique_lock<std::mutex> alone = _excludeReceives();
    try {
        if (socket_.is_open()) _stopLocked();
        socket_.open(udp::v4());
        // Receives wait through the I/O context; a non-blocking socket lets a
        // receive also take what is already queued without ever blocking.
        socket_.non_blocking(true);
        asio::error_code bind_error;
        socket_.bind(udp::endpoint(asio::ip::make_address(host_), static_cast<unsigned short>(port_)), bind_error);
        if (!bind_error) {
            status_ = 1;
            return;
        }
        if (!allowAnyPort) {
            ec = bind_error;
            return;
        }
        socket_.bind(udp::endpoint(asio::ip::make_address(host_), 0), bind_error);
        if (bind_error) {
            ec = bind_error;
            return;
        }
        port_ = socket_.local_endpoint().port();
        status_ = 1;
    } catch (const std::system_error& e) {
        ec = e.code();
    }
}

std::string UdpService::openFailure(const std::error_code& ec) const {
    // An IPv6 address is bracketed, so that its port stays apart.
    const bool v6 = host_.find(':') != std::string::npos;
    const std::string where = (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    return std::to_string(port_) + " " +
           internal::withDetail(internal::getExceptionStr(5), where + ": " + ec.message());
}

void UdpService::stop() {
    const std::unique_lock<std::mutex> alone = _excludeReceives();
    _stopLocked();
}

void UdpService::_stopLocked() {
    asio::error_code ignored;
    socket_.shutdown(udp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    status_ = 2;
}

std::unique_lock<std::mutex> UdpService::_excludeReceives() {
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        ++interrupting_;
        // Thread-safe: a receive waiting in the context returns at once, one
        // about to wait does not begin (it sees `interrupting_`).
        io_context_.stop();
    }
    std::unique_lock<std::mutex> alone(receive_mutex_);
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        --interrupting_;
    }
    interruption_over_.notify_all();
    return alone;
}

bool UdpService::_fromController() const { return sender_endpoint_.address() == remote_endpoint_.address(); }

// Completion of one receive. A datagram from anyone but the controller is
// dropped, and the receive goes on: first with whatever is already queued,
// then (while the wait lasts) asynchronously again. `done` is set once the
// operation has ended for good.
struct UdpService::ReceiveOp {
    UdpService* self;
    char* data;
    std::size_t size;
    std::size_t* count;
    bool* done;

    void operator()(const asio::error_code& error, std::size_t received) const {
        *done = true;
        if (error) return;
        if (self->_fromController()) {
            *count = received;
            return;
        }
        for (;;) {
            asio::error_code again;
            received = self->socket_.receive_from(asio::buffer(data, size), self->sender_endpoint_, 0, again);
            if (again) break;
            if (self->_fromController()) {
                *count = received;
                return;
            }
        }
        if (!self->receive_cancelled_ && self->socket_.is_open()) {
            *done = false;
            self->socket_.async_receive_from(asio::buffer(data, size), self->sender_endpoint_, *this);
        }
    }
};

void UdpService::_awaitInterruptions() {
    // A receive that came back interrupted would otherwise take the receive
    // lock again at once, and again, before the stop gets it.
    std::unique_lock<std::mutex> lock(wake_mutex_);
    interruption_over_.wait(lock, [this] { return interrupting_ == 0; });
}

std::size_t UdpService::_settledNothing() {
    // A stop or start that interrupted the wait holds the receive lock from
    // the moment `interrupting_` drops until the socket's state is final:
    // taking the lock once after that lets the caller's isConnected() tell a
    // stop from a time-out.
    _awaitInterruptions();
    const std::lock_guard<std::mutex> settled(receive_mutex_);
    return 0;
}

std::size_t UdpService::_receiveInto(char* data, std::size_t size, Timeout timeout) {
    _awaitInterruptions();
    {
        const std::lock_guard<std::mutex> alone(receive_mutex_);
        if (!socket_.is_open()) return 0;
        std::size_t count = 0;
        bool done = false;
        receive_cancelled_ = false;
        socket_.async_receive_from(asio::buffer(data, size), sender_endpoint_,
                                   ReceiveOp{this, data, size, &count, &done});
        _wait(timeout, done);
        if (count != 0) return count;
    }
    return _settledNothing();
}

std::size_t UdpService::_receiveNewest(char* const* buffers, std::size_t count, std::size_t size, std::size_t whole,
                                       Timeout timeout, std::size_t& newest, std::size_t& older) {
    older = 0;
    _awaitInterruptions();
    {
        const std::lock_guard<std::mutex> alone(receive_mutex_);
        if (!socket_.is_open()) return 0;
        if (timeout <= Timeout::zero()) return _takeNewestQueued(buffers, count, size, whole, newest, older);
        // The wait reports what is queued already too, so that in step with
        // the controller a cycle takes one wait and one receive; a wait that
        // woke for nothing left to take waits again.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (_waitReadable(deadline)) {
            const std::size_t received = _takeNewestQueued(buffers, count, size, whole, newest, older);
            if (received != 0) return received;
        }
    }
    return _settledNothing();
}

std::size_t UdpService::_takeNewestQueued(char* const* buffers, std::size_t count, std::size_t size, std::size_t whole,
                                          std::size_t& newest, std::size_t& older) {
    const asio::ip::address& controller = remote_endpoint_.address();
    const std::uint32_t controllerV4 = controller.is_v4() ? controller.to_v4().to_uint() : 0;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t holder = kNone;  // the buffer of the newest datagram so far, kept out of later batches
    std::size_t received = 0;
    for (;;) {
        std::array<internal::DatagramSlot, internal::kDatagramBatch> slots;
        std::array<std::size_t, internal::kDatagramBatch> bufferOf;
        std::size_t offered = 0;
        for (std::size_t b = 0; b < count && offered < slots.size(); ++b) {
            if (b == holder) continue;
            slots[offered] = {buffers[b], size, 0, 0};
            bufferOf[offered++] = b;
        }
        const std::size_t got = internal::receiveQueuedDatagrams(socket_.native_handle(), slots.data(), offered);
        for (std::size_t i = 0; i < got; ++i) {
            if (slots[i].sourceV4 != controllerV4) continue;  // only the controller's
            if (slots[i].size < whole) continue;              // and only whole ones
            if (holder != kNone) ++older;
            holder = bufferOf[i];
            received = slots[i].size;
        }
        if (got < offered) break;  // the queue is empty
    }
    if (holder != kNone) newest = holder;
    return received;
}

bool UdpService::_waitReadable(std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    asio::error_code result;
    socket_.async_wait(udp::socket::wait_read, [&done, &result](const asio::error_code& error) {
        result = error;
        done = true;
    });
    _wait(deadline - std::chrono::steady_clock::now(), done);
    return !result;
}

std::size_t UdpService::_receiveQueuedInto(char* data, std::size_t size) {
    const std::lock_guard<std::mutex> alone(receive_mutex_);
    if (!socket_.is_open()) return 0;
    for (;;) {
        // The socket is non-blocking: nothing queued is would_block.
        asio::error_code error;
        const std::size_t received = socket_.receive_from(asio::buffer(data, size), sender_endpoint_, 0, error);
        if (error) return 0;
        if (_fromController()) return received;
    }
}

void UdpService::_wait(Timeout timeout, const bool& done) {
    try {
        bool interrupted = false;
        {
            const std::lock_guard<std::mutex> lock(wake_mutex_);
            interrupted = interrupting_ != 0;
            if (!interrupted) io_context_.restart();
        }
        if (!interrupted) io_context_.run_until(std::chrono::steady_clock::now() + timeout);
        if (!done) {
            // A deadline that passed while this thread did not run (paused,
            // or not scheduled) must not hide a datagram queued meanwhile:
            // one look more, without waiting, before giving up.
            bool look = false;
            {
                const std::lock_guard<std::mutex> lock(wake_mutex_);
                look = interrupting_ == 0;
                if (look) io_context_.restart();
            }
            if (look) io_context_.poll();
        }
        if (done) return;
        // Timed out or interrupted: the pending receive must complete here,
        // since it points into the caller's buffer. Another interruption may
        // stop the context again meanwhile; each round runs it anew.
        receive_cancelled_ = true;
        socket_.cancel();
        while (!done) {
            io_context_.restart();
            io_context_.run_one();
        }
    } catch (const std::system_error& e) {
        throw NetworkException(internal::withDetail(internal::getExceptionStr(5), e.what()));
    }
}

}  // namespace qorvex
