/*
 * Waits for a socket in two ways. The reader thread sleeps in an epoll set holding the socket and
 * an eventfd, through which another thread ends the wait; a caller waits in the receive call
 * itself, or in ppoll near its deadline. A socket is added before its watches change, and prepared
 * before callers read, since the blocking receive relies on the time-out set there.
 */
#include "network/socket_waits.h"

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

timespec toTimespec(std::chrono::nanoseconds d) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return t;
}

}  // namespace

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) ::close(fd_);
}

// Raises add up in the eventfd's counter and one clear reads it back to zero, so three raises need
// a single clear.
void WakeSignal::raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(fd_, &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t value = 0;
    [[maybe_unused]] const auto ignored = ::read(fd_, &value, sizeof value);
}

ReadinessSet::ReadinessSet(int wake) : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
    // Level-triggered, unlike the socket: a raise that comes before the wait still ends it, and
    // does so until cleared.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake;
    ::epoll_ctl(fd_, EPOLL_CTL_ADD, wake, &event);
}

ReadinessSet::~ReadinessSet() {
    if (fd_ >= 0) ::close(fd_);
}

void ReadinessSet::add(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = true;
    writing_ = false;
    control(EPOLL_CTL_ADD, socket);
}

void ReadinessSet::remove(int socket) { ::epoll_ctl(fd_, EPOLL_CTL_DEL, socket, nullptr); }

void ReadinessSet::watchReading(int socket, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = on;
    control(EPOLL_CTL_MOD, socket);
}

void ReadinessSet::watchWriting(int socket, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = on;
    control(EPOLL_CTL_MOD, socket);
}

std::uint32_t ReadinessSet::wait(int socket, std::optional<std::chrono::milliseconds> limit) {
    epoll_event events[2];
    const int ready = ::epoll_wait(fd_, events, 2, limit ? static_cast<int>(limit->count()) : -1);
    std::uint32_t found = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd != socket) continue;
        // A hang-up or an error counts as readable, so that the read that follows finds the
        // connection's end.
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) found |= kReadable;
        if (events[i].events & EPOLLOUT) found |= kWritable;
    }
    return found;
}

void ReadinessSet::control(int operation, int socket) {
    epoll_event event{};
    // EPOLL_CTL_MOD replaces the whole mask, so changing one half has to restate the other.
    event.events = EPOLLET | (reading_ ? EPOLLIN : 0u) | (writing_ ? EPOLLOUT : 0u);
    event.data.fd = socket;
    ::epoll_ctl(fd_, operation, socket, &event);
}

void prepareCallerReads(int socket) {
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    timeval slice{};
    slice.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(kReceiveSlice).count());
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
}

Receipt receiveBefore(int socket, char* into, std::size_t room, std::chrono::steady_clock::time_point deadline,
                      std::size_t& got) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Receipt::timedOut;
    ssize_t result = 0;
    // The tail is 2 * 20 + 10 = 50 ms: with 80 ms left this blocks for one slice of about 20 ms,
    // with 30 ms left it polls.
    if (left > kExactTail) {
        result = ::recv(socket, into, room, 0);
    } else {
        pollfd watched{socket, POLLIN, 0};
        const timespec limit = toTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        // A time-out and an interrupting signal both end here; the next call finds whether the
        // deadline has passed.
        if (::ppoll(&watched, 1, &limit, nullptr) <= 0) return Receipt::waited;
        result = ::recv(socket, into, room, MSG_DONTWAIT);
    }
    if (result > 0) {
        got = static_cast<std::size_t>(result);
        return Receipt::data;
    }
    if (result < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Receipt::waited;
    // A result of 0 is the end of the stream, but also what a `room` of 0 would give, so `room`
    // must not be 0.
    return Receipt::ended;
}

}  // namespace qorvex::internal
