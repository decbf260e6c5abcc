#pragma once

// The one owner of a control loop's thread. Every start, stop and join of the
// loop goes through it, from whichever thread: the application's, the loop's
// own (the callback), or the robot's while it disconnects or goes away.
// Stopping only asks; joining waits on one condition variable, so any number
// of threads may wait for the same loop and exactly one of them collects how
// it ended.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace qorvex::internal::rt {

// Who asked the loop to stop; the first request of a run counts.
enum class StopCause {
    none,     // the loop ended by itself (finished command or failure), or nobody asked yet
    loop,     // stopLoop
    motion,   // stopMove: the asker stops the motion on the controller itself
    release,  // the robot disconnects or goes away: it stops the motion itself
};

// The cause as the end of a sentence: "... stopped before reaching its target: <text>".
const char* stopCauseText(StopCause cause) noexcept;

class LoopRunner {
public:
    // How a run ended. `collected`: this caller was the one to join the
    // thread and received the run's failure; every other caller gets only
    // the cause.
    struct End {
        bool collected = false;
        std::exception_ptr failure;
        StopCause cause = StopCause::none;
    };

    LoopRunner() = default;
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;
    // Asks the loop to stop and joins it. Run on the loop thread itself (the
    // last owner let go inside the callback) the thread cannot be joined and
    // is detached.
    ~LoopRunner();

    // Starts `body` on a new thread, false when a thread is still held (running
    // or ended but not yet joined). An exception `body` raises becomes the
    // run's failure. Throws std::system_error when no thread can be created.
    bool start(std::function<void()> body);
    // Any thread, any number of times; never blocks on the loop.
    void requestStop(StopCause cause = StopCause::none) noexcept;
    bool stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Waits until the held thread has ended and has been joined. On the loop
    // thread, or with no thread held, it returns at once with collected false.
    End join();

    bool held() const;
    // The held thread has left its body, or none is held.
    bool ended() const;
    bool onLoopThread() const noexcept { return loopId_.load() == std::this_thread::get_id(); }

private:
    enum class Phase { none, running, ended, joining };

    void finish(std::exception_ptr failure) noexcept;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Phase phase_ = Phase::none;
    StopCause cause_ = StopCause::none;
    std::exception_ptr failure_;
    std::thread thread_;
    std::atomic<bool> stop_{true};
    std::atomic<std::thread::id> loopId_{};
};

}  // namespace qorvex::internal::rt
