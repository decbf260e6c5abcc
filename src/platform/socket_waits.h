#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/socket_handle.h"

namespace qorvex::internal {

// Gets the reader thread out of its wait on the socket: before the socket is
// closed (a socket closed under a waiting poll would not wake it, and its
// descriptor number may be reused at once), and when callers take the socket
// out of its set while it waits without a time limit.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    /// False when the system would not make it: nothing could wake the
    /// waits, so a connection must not start without it.
    bool valid() const { return handle_ != kNoSocket; }
    SocketHandle handle() const { return handle_; }
    void raise();
    void clear();

private:
    SocketHandle handle_;
};

// The reader thread's wait. Where the system has edge-triggered waits
// (Linux) it uses them, so that it sleeps through data that a waiting caller
// reads; elsewhere the watched directions are reported while they are ready,
// and whoever is told drains them. Either way the socket can be left out of
// it while callers read without waking the thread at all.
class ReadinessSet {
public:
    static constexpr std::uint32_t kReadable = 1;
    static constexpr std::uint32_t kWritable = 2;

    explicit ReadinessSet(SocketHandle wake);
    ~ReadinessSet();
    /// False when the set could not be made or the wake signal (which must
    /// be valid) could not join it: its waits could not be woken.
    bool valid() const { return valid_; }
    ReadinessSet(const ReadinessSet&) = delete;
    ReadinessSet& operator=(const ReadinessSet&) = delete;

    void add(SocketHandle socket);
    void remove(SocketHandle socket);
    // Re-arming reports what is already waiting, which no new edge would.
    // The socket must be open: callers hold the read role or the send lock.
    void watchReading(SocketHandle socket, bool on);
    void watchWriting(SocketHandle socket, bool on);

    // kReadable and kWritable as found for the socket; 0 when only woken or
    // when `limit`, if given, passed first.
    std::uint32_t wait(SocketHandle socket, std::optional<std::chrono::milliseconds> limit);

private:
    void control(int operation, SocketHandle socket);

    SocketHandle handle_;  // Linux: the epoll set
    SocketHandle wake_;
    SocketHandle socket_ = kNoSocket;  // the watched socket, where waits poll
    bool valid_ = false;
    std::mutex mutex_;  // orders the changes of the two halves
    bool reading_ = true;
    bool writing_ = false;
};

// A caller's read of the socket while it waits for its answer.
//
// On Linux the socket is blocking, with a receive time-out of kReceiveSlice
// (see prepareCallerReads): while the deadline is far, one blocking read
// waits and reads, where a poll and a read would take two system calls.
// Close to the deadline, which the time-out's coarse clock would overshoot,
// it polls with the exact time left. On Windows, whose sockets have no
// per-call non-blocking flag, the socket stays non-blocking and each wait
// polls for at most kReceiveSlice. On Linux a shutdown of the socket's
// reading ends the wait at once; on Windows, which leaves the reading alone
// (shutdownReading), the caller looks at the connection's state between two
// slices.

inline constexpr std::chrono::milliseconds kReceiveSlice{20};

// Linux: clears O_NONBLOCK (every other read and write of the socket passes
// MSG_DONTWAIT) and sets the receive time-out. Windows: makes it
// non-blocking.
void prepareCallerReads(SocketHandle socket);

// data, waited (the deadline still ahead), timedOut or ended (Receipt).
Receipt receiveBefore(SocketHandle socket, char* into, std::size_t room, std::chrono::steady_clock::time_point deadline,
                      std::size_t& got);

}  // namespace qorvex::internal
