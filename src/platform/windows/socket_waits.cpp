#include "platform/socket_waits.h"

#include <algorithm>
#include <climits>

#include "platform/socket_handle.h"
#include "platform/windows/winsock_api.h"

namespace qorvex::internal {

namespace {

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

int pollMilliseconds(std::chrono::steady_clock::duration d) {
    const auto rounded_up = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<decltype(rounded_up)>(rounded_up, 0, INT_MAX));
}

}  // namespace

// A UDP socket connected to itself: Winsock waits only on sockets, so the
// signal is a datagram the set's poll sees arrive. Being connected, it takes
// datagrams from itself alone.
WakeSignal::WakeSignal() : handle_(kNoSocket) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (wake == INVALID_SOCKET || ::bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::ioctlsocket(wake, FIONBIO, &nonBlocking) != 0) {
        if (wake != INVALID_SOCKET) ::closesocket(wake);
        WSACleanup();
        return;
    }
    handle_ = wake;
}

WakeSignal::~WakeSignal() {
    if (handle_ == kNoSocket) return;
    ::closesocket(native(handle_));
    WSACleanup();
}

void WakeSignal::raise() {
    const char one = 1;
    ::send(native(handle_), &one, 1, 0);
}

void WakeSignal::clear() {
    char datagram[16];
    while (::recv(native(handle_), datagram, sizeof datagram, 0) >= 0) {
    }
}

ReadinessSet::ReadinessSet(SocketHandle wake) : handle_(kNoSocket), wake_(wake), valid_(wake != kNoSocket) {}

ReadinessSet::~ReadinessSet() = default;

void ReadinessSet::add(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = socket;
    reading_ = true;
    writing_ = false;
}

void ReadinessSet::remove(SocketHandle socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ == socket) socket_ = kNoSocket;
}

void ReadinessSet::watchReading(SocketHandle, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = on;
}

// A poll already under way watches what it was given: one that waits
// without a time limit must be woken to watch the writing too (epoll's
// interest list changes under a waiting epoll_wait, a WSAPoll's does not).
void ReadinessSet::watchWriting(SocketHandle, bool on) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = on && !writing_;
        writing_ = on;
    }
    if (wake) {
        const char one = 1;
        ::send(native(wake_), &one, 1, 0);
    }
}

std::uint32_t ReadinessSet::wait(SocketHandle socket, std::optional<std::chrono::milliseconds> limit) {
    WSAPOLLFD watched[2] = {};
    watched[0].fd = native(wake_);
    watched[0].events = POLLRDNORM;
    ULONG count = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket != kNoSocket && socket_ == socket && (reading_ || writing_)) {
            watched[1].fd = native(socket);
            watched[1].events = static_cast<SHORT>((reading_ ? POLLRDNORM : 0) | (writing_ ? POLLWRNORM : 0));
            count = 2;
        }
    }
    const int ready = WSAPoll(watched, count, limit ? pollMilliseconds(*limit) : -1);
    std::uint32_t found = 0;
    if (ready > 0 && count == 2) {
        if (watched[1].revents & (POLLRDNORM | POLLHUP | POLLERR)) found |= kReadable;
        if (watched[1].revents & POLLWRNORM) found |= kWritable;
    }
    return found;
}

void prepareCallerReads(SocketHandle socket) {
    u_long nonBlocking = 1;
    ::ioctlsocket(native(socket), FIONBIO, &nonBlocking);
}

Receipt receiveBefore(SocketHandle socket, char* into, std::size_t room, std::chrono::steady_clock::time_point deadline,
                      std::size_t& got) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Receipt::timedOut;
    WSAPOLLFD watched{};
    watched.fd = native(socket);
    watched.events = POLLRDNORM;
    // The read follows whatever the poll found: it also tells a shutdown of
    // the reading, which the poll may not report.
    WSAPoll(&watched, 1, pollMilliseconds(std::min<std::chrono::steady_clock::duration>(left, kReceiveSlice)));
    return receiveNow(socket, into, room, got);
}

Receipt receiveNow(SocketHandle socket, char* into, std::size_t room, std::size_t& got) {
    const int result = ::recv(native(socket), into, static_cast<int>(std::min<std::size_t>(room, INT_MAX)), 0);
    if (result > 0) {
        got = static_cast<std::size_t>(result);
        return Receipt::data;
    }
    if (result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return Receipt::waited;
    return Receipt::ended;  // end of stream, a shutdown or a broken connection
}

// SD_RECEIVE would make the system reset the connection when more data
// comes, dropping what this side's sending has not yet delivered.
void shutdownReading(SocketHandle) {}

void shutdownBeforeClose(SocketHandle socket) { ::shutdown(native(socket), SD_SEND); }

void closeSocket(SocketHandle socket) {
    shutdownBeforeClose(socket);
    ::closesocket(native(socket));
}

}  // namespace qorvex::internal
