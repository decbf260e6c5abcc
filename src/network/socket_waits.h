#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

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

    int fd() const { return fd_; }
    void raise();
    void clear();

private:
    int fd_;
};

// The reader thread's wait: edge-triggered, so that it sleeps through data
// that a waiting caller reads, and the socket can be left out of it while
// callers read without waking the thread at all.
class ReadinessSet {
public:
    static constexpr std::uint32_t kReadable = 1;
    static constexpr std::uint32_t kWritable = 2;

    explicit ReadinessSet(int wake);
    ~ReadinessSet();
    ReadinessSet(const ReadinessSet&) = delete;
    ReadinessSet& operator=(const ReadinessSet&) = delete;

    void add(int socket);
    void remove(int socket);
    // Re-arming reports what is already waiting, which no new edge would.
    // The socket must be open: callers hold the read role or the send lock.
    void watchReading(int socket, bool on);
    void watchWriting(int socket, bool on);

    // kReadable and kWritable as found for the socket; 0 when only woken or
    // when `limit`, if given, passed first.
    std::uint32_t wait(int socket, std::optional<std::chrono::milliseconds> limit);

private:
    void control(int operation, int socket);

    int fd_;
    std::mutex mutex_;  // orders the changes of the two halves
    bool reading_ = true;
    bool writing_ = false;
};

// A caller's read of the socket while it waits for its answer.
//
// The socket is blocking, with a receive time-out of kReceiveSlice (see
// prepareCallerReads): while the deadline is far, one blocking read waits
// and reads, where a poll and a read would take two system calls. Close to
// the deadline, which the time-out's coarse clock would overshoot, it polls
// with the exact time left. A shutdown of the socket's reading ends either
// wait at once.
enum class Receipt { data, waited, timedOut, ended };

inline constexpr std::chrono::milliseconds kReceiveSlice{20};

// Clears O_NONBLOCK (every other read and write of the socket passes
// MSG_DONTWAIT) and sets the receive time-out.
void prepareCallerReads(int socket);

// data: `got` bytes were read; waited: nothing yet, the deadline still ahead;
// timedOut: the deadline passed; ended: the connection ended or broke.
Receipt receiveBefore(int socket, char* into, std::size_t room, std::chrono::steady_clock::time_point deadline,
                      std::size_t& got);

}  // namespace qorvex::internal
