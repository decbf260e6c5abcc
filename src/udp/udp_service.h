#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "tanduSDK/base.h"

namespace qorvex {

/// One IPv4 UDP socket with an I/O context of its own and no thread: every
/// operation runs on the caller's thread, and a receive with a time-out runs
/// the context on that thread until a datagram arrives or the time is up.
///
/// Receives run one at a time. `start` and `stop` may be called on another
/// thread while a receive waits: they interrupt it, wait until it has let go
/// of the socket and only then open or close it; the interrupted receive
/// returns 0, and so does a receive on a closed socket (see isConnected()).
///
/// Only datagrams sent from the controller's address are delivered, from
/// whichever port (a controller may answer from another port than the one it
/// listens on); others are dropped unseen. The destination of sent datagrams
/// is the one `config` set and nothing received changes it.
class UdpService : public Base<UdpService> {
public:
    using Timeout = std::chrono::steady_clock::duration;

    UdpService();
    virtual ~UdpService();
    UdpService(const UdpService&) = delete;
    UdpService& operator=(const UdpService&) = delete;

    /// Sets the local address and port the next `start` binds to and the
    /// controller's endpoint (`remoteIP`, `port`). A numeric `remoteIP` is
    /// taken as it is; a host name is looked up, throwing the resolver's
    /// std::system_error when it cannot be resolved.
    void config(int port, const std::string& remoteIP, const std::string& localIP);

    /// start(ec, allowAnyPort) with the error dropped; see isConnected().
    virtual void start(bool allowAnyPort);
    /// Opens and binds the socket (closing an open one first). When the port is
    /// taken and `allowAnyPort` is set, binds to a port the system chooses and
    /// remembers it. Failures go to `ec`.
    virtual void start(std::error_code& ec, bool allowAnyPort);
    /// Shuts down and closes the socket; errors are ignored. Interrupts a
    /// receive in progress on another thread and waits for it to return.
    virtual void stop();

    bool isConnected() const { return status_ == 1; }
    int localPort() const { return port_; }
    /// The text of a start that failed with `ec`, naming the local address
    /// and port it tried: "1338 Failed to open UDP socket. (192.0.2.1:1338:
    /// Cannot assign requested address)".
    std::string openFailure(const std::error_code& ec) const;

protected:
    /// Receives one datagram from the controller into `buffer`, waiting at most
    /// `timeout`; its size (cut to N), or 0 when none arrived in time, the
    /// socket is closed or `stop` interrupted the wait. A datagram already
    /// waiting is returned even with a zero time-out.
    template <std::size_t N>
    std::size_t _receive(std::array<char, N>& buffer, Timeout timeout) {
        return _receiveInto(buffer.data(), N, timeout);
    }
    /// Waits at most `timeout` for datagrams from the controller and takes
    /// every one queued, a batch per system call where the system allows:
    /// `buffers` are `count` (at least 2) buffers of `size` bytes, and the
    /// newest datagram of at least `whole` bytes is left in buffers[newest];
    /// shorter ones are dropped and never displace a whole one taken before
    /// them. Returns its size (cut to `size`), 0 when none arrived in time,
    /// the socket is closed or `stop` interrupted the wait; `older` counts
    /// the whole datagrams taken before it.
    std::size_t _receiveNewest(char* const* buffers, std::size_t count, std::size_t size, std::size_t whole,
                               Timeout timeout, std::size_t& newest, std::size_t& older);
    /// Takes one datagram from the controller that is already queued, never
    /// waiting: its size (cut to N), or 0 when none is queued or the socket
    /// is closed. One receive call, without the I/O context, so that taking
    /// what queued behind a packet costs a single system call.
    template <std::size_t N>
    std::size_t _receiveQueued(std::array<char, N>& buffer) {
        return _receiveQueuedInto(buffer.data(), N);
    }

    asio::io_context io_context_;
    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint remote_endpoint_;
    std::string host_;
    int port_ = 0;
    // Read by state readers on other threads while the owner starts or stops.
    std::atomic<int> status_{2};

private:
    struct ReceiveOp;

    std::size_t _receiveInto(char* data, std::size_t size, Timeout timeout);
    std::size_t _receiveQueuedInto(char* data, std::size_t size);
    // _receiveNewest's take of what is queued now; 0 when nothing is.
    std::size_t _takeNewestQueued(char* const* buffers, std::size_t count, std::size_t size, std::size_t whole,
                                  std::size_t& newest, std::size_t& older);
    // Waits until the socket is readable, at most until `deadline`: false
    // when the time passed or `stop` interrupted the wait first.
    bool _waitReadable(std::chrono::steady_clock::time_point deadline);
    // Runs the I/O context for at most `timeout` (not at all once an
    // interruption has begun), then cancels the receive if it is still
    // pending and lets it finish, so that nothing of it outlives the call.
    // Raises NetworkException when the context fails.
    void _wait(Timeout timeout, const bool& done);
    bool _fromController() const;
    // Interrupts the receive in progress, if any, and returns the receive
    // lock, under which no receive runs.
    std::unique_lock<std::mutex> _excludeReceives();
    void _stopLocked();
    // Waits until no interruption is under way.
    void _awaitInterruptions();
    // A receive that got nothing: returns 0 once an interruption of its wait
    // has left the socket as it will be (closed by a stop, open again after
    // a start).
    std::size_t _settledNothing();

    asio::ip::udp::endpoint sender_endpoint_;
    bool receive_cancelled_ = false;
    // Held by a receive for its whole wait, and by start and stop while they
    // open or close the socket.
    std::mutex receive_mutex_;
    // Orders a receive's restart of the context against an interruption:
    // while `interrupting_` is not 0 a receive does not begin to wait, and an
    // interruption that comes after the restart stops the running context.
    std::mutex wake_mutex_;
    int interrupting_ = 0;
    // Signalled when `interrupting_` drops, which the interruption does once
    // it holds the receive lock: receives wait for that before they take it.
    std::condition_variable interruption_over_;
};

}  // namespace qorvex
