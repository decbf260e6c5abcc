/*
 * Waits for sockets and reads from them with Linux calls. A ReadinessSet watches a socket and a
 * wake handle through epoll, with the interest flags kept under its mutex, while the receive
 * functions let a thread read a socket directly. prepareCallerReads has to come before
 * receiveBefore, whose longer reads rely on the socket's receive time-out to return.
 */
#include "platform/socket_waits.h"

#include "platform/socket_handle.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qorvex::internal {

namespace {

// Beyond a few of the time-out's coarse ticks (the kernel counts it in
// scheduler ticks of up to 10 ms) before the deadline, a blocking read cannot
// overshoot it.
constexpr std::chrono::milliseconds kExactTail = 2 * kReceiveSlice + std::chrono::milliseconds(10);

// Splits the duration into whole seconds and the rest: 1.5 s becomes 1 and 500,000,000.
timespec toTimespec(std::chrono::nanoseconds d) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return t;
}

}  // namespace

WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (handle_ >= 0) ::close(handle_);
}

// Raises add up in the eventfd's counter, and a single clear takes them all back to zero.
void WakeSignal::raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(handle_, &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t value = 0;
    [[maybe_unused]] const auto ignored = ::read(handle_, &value, sizeof value);
}

ReadinessSet::ReadinessSet(SocketHandle wake) : handle_(::epoll_create1(EPOLL_CLOEXEC)), wake_(wake) {
    epoll_event event{};
    // Level-triggered, unlike the socket's registration: a raised signal keeps ending waits until
    // it is cleared.
    event.events = EPOLLIN;
    event.data.fd = wake_;
    valid_ = handle_ >= 0 && wake_ >= 0 && ::epoll_ctl(handle_, EPOLL_CTL_ADD, wake_, &event) == 0;
}

ReadinessSet::~ReadinessSet() {
    if (handle_ >= 0) ::close(handle_);
}

void ReadinessSet::add(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = socket;
    reading_ = true;
    writing_ = false;
    control(EPOLL_CTL_ADD, socket);
}

void ReadinessSet::remove(SocketHandle socket) { ::epoll_ctl(handle_, EPOLL_CTL_DEL, socket, nullptr); }

void ReadinessSet::watchReading(SocketHandle socket, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = on;
    control(EPOLL_CTL_MOD, socket);
}

void ReadinessSet::watchWriting(SocketHandle socket, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = on;
    control(EPOLL_CTL_MOD, socket);
}

// Returns 0 on a time-out, an interrupted wait or a wake alone, so the caller cannot tell these
// apart from the result. Without a limit it waits indefinitely.
std::uint32_t ReadinessSet::wait(SocketHandle socket, std::optional<std::chrono::milliseconds> limit) {
    epoll_event events[2];
    const int ready = ::epoll_wait(handle_, events, 2, limit ? static_cast<int>(limit->count()) : -1);
    std::uint32_t found = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd != socket) continue;
        // Hang-ups and errors count as readable, so that the read which follows finds out about
        // them.
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) found |= kReadable;
        if (events[i].events & EPOLLOUT) found |= kWritable;
    }
    return found;
}

void ReadinessSet::control(int operation, SocketHandle socket) {
    epoll_event event{};
    // EPOLL_CTL_MOD replaces the whole mask, hence both flags each time. Edge-triggered events
    // report a change once, so a reader has to go on until nothing is left; setting the mask again
    // reports data that is already waiting.
    event.events = EPOLLET | (reading_ ? EPOLLIN : 0u) | (writing_ ? EPOLLOUT : 0u);
    event.data.fd = socket;
    ::epoll_ctl(handle_, operation, socket, &event);
}

void prepareCallerReads(SocketHandle socket) {
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    timeval slice{};
    // Only the microseconds field is filled, so the slice has to stay below one second.
    slice.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(kReceiveSlice).count());
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
}

Receipt receiveBefore(SocketHandle socket, char* into, std::size_t room, std::chrono::steady_clock::time_point deadline,
                      std::size_t& got) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Receipt::timedOut;
    ssize_t result = 0;
    // Far from the deadline one blocking recv is enough, ended by data or the receive time-out.
    // Close to it, ppoll waits for exactly the time left and the read itself must not block.
    if (left > kExactTail) {
        result = ::recv(socket, into, room, 0);
    } else {
        pollfd watched{socket, POLLIN, 0};
        const timespec limit = toTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        // Even when this wait used up the time, the result is "waited"; the next call reports the
        // time-out.
        if (::ppoll(&watched, 1, &limit, nullptr) <= 0) return Receipt::waited;
        result = ::recv(socket, into, room, MSG_DONTWAIT);
    }
    if (result > 0) {
        got = static_cast<std::size_t>(result);
        return Receipt::data;
    }
    // A result of 0 is the end of the stream and falls through to "ended".
    if (result < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Receipt::waited;
    return Receipt::ended;
}

Receipt receiveNow(SocketHandle socket, char* into, std::size_t room, std::size_t& got) {
    for (;;) {
        const ssize_t result = ::recv(socket, into, room, MSG_DONTWAIT);
        if (result > 0) {
            got = static_cast<std::size_t>(result);
            return Receipt::data;
        }
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Receipt::waited;
        return Receipt::ended;  // end of stream or a broken connection
    }
}

// Ends the reading side only; sending stays possible.
void shutdownReading(SocketHandle socket) { ::shutdown(socket, SHUT_RD); }

void shutdownBeforeClose(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

void closeSocket(SocketHandle socket) {
    // Closing alone would not wake a thread blocked in recv on this socket; the shutdown does.
    shutdownBeforeClose(socket);
    ::close(socket);
}

}  // namespace qorvex::internal
