#pragma once

// The one owner of a control loop's thread. Every start, stop and join of the
// loop goes through it, from whichever thread: the application's, the loop's
// own (the callback), or the robot's while it disconnects or goes away.
//
// Each start begins a numbered run. A stop asks the run that is current at
// that moment and returns its number; a join or a wait is for one run, so a
// caller never ends up waiting for a run started after it asked (another
// thread may restart the loop at any time). Stopping only asks; joining waits
// on one condition variable, so any number of threads may wait for the same
// run and exactly one of them collects how it ended.
//
// A run may keep its owner alive (start's `keepAlive`): the last reference to
// the owner may then drop on the loop thread itself, inside the body. The
// owner, and this runner with it, is released only after the body has
// returned and the run's end has been recorded; the thread touches nothing of
// them afterwards, and the runner's destructor, run there, lets the thread go.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace qorvex::internal::rt {

// Who asked the loop to stop; the first request of a run counts.
enum class StopCause {
    none,        // the loop ended by itself (finished command or failure), or nobody asked yet
    loop,        // stopLoop
    motion,      // stopMove: the asker stops the motion on the controller itself
    release,     // the robot disconnects or goes away: it stops the motion itself
    disconnect,  // disconnectNetwork: it stops the motion itself
};

// The cause as the end of a sentence: "... stopped before reaching its target: <text>".
const char* stopCauseText(StopCause cause) noexcept;

// A thread that could not be made for `loop` ("the pose follower's loop"):
// std::system_error of the same `reason`, its message naming the loop.
std::system_error threadNotStarted(const std::error_code& reason, const std::string& loop);

class LoopRunner {
public:
    // Runs are numbered from 1; 0 is no run.
    using Run = std::uint64_t;

    // How a run ended. `collected`: this caller was the one to join the
    // thread and received the run's failure; every other caller gets only
    // the cause.
    struct End {
        bool collected = false;
        std::exception_ptr failure;
        StopCause cause = StopCause::none;
    };

    // Makes the loop's thread running `body`. std::thread's own constructor
    // unless replaced; throws std::system_error when no thread can be made.
    using ThreadMaker = std::thread (*)(std::function<void()> body);

    LoopRunner() = default;
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;
    // Asks the loop to stop and joins it. Run on the loop thread itself (the
    // run's kept owner let go last) the thread is let go instead.
    ~LoopRunner();

    // Starts `body` on a new thread as the next run and returns its number;
    // 0 when a thread is still held (running or ended but not yet joined). An
    // exception `body` raises becomes the run's failure. `keepAlive` is held
    // until the body has returned and the run's end is recorded, and then
    // released on the loop thread. Throws what the thread maker throws; no run
    // is begun then.
    Run start(std::function<void()> body, std::shared_ptr<void> keepAlive = nullptr);
    // Any thread, any number of times; never blocks on the loop. Asks the
    // current run to stop and returns its number (0 before the first run); a
    // run that has already ended is not changed.
    Run requestStop(StopCause cause = StopCause::none) noexcept;
    bool stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Waits until run `run` has ended and its thread has been joined, by this
    // caller or another. On the loop thread, or for run 0, it returns at once
    // with collected false.
    End join(Run run);
    // join() of the run current now.
    End join() { return join(current()); }
    // Waits until run `run` has left its body, leaving the join (and the
    // failure) to others. On the loop thread it returns at once.
    void awaitEnd(Run run);

    // The number of the last run started; 0 before the first.
    Run current() const;
    bool held() const;
    // The held thread has left its body, or none is held.
    bool ended() const;
    bool onLoopThread() const noexcept { return loopId_.load() == std::this_thread::get_id(); }

    // nullptr restores std::thread's own. Only while no run is being started.
    void setThreadMaker(ThreadMaker make) noexcept { makeThread_ = make != nullptr ? make : &makeStdThread; }

private:
    enum class Phase { none, running, ended, joining };

    // The body has returned: records its end and wakes the waiters.
    void finish(std::exception_ptr failure) noexcept;
    // The cause of `run` as far as it is still known; mutex_ held.
    StopCause causeOf(Run run) const;
    static std::thread makeStdThread(std::function<void()> body);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Phase phase_ = Phase::none;
    Run run_ = 0;
    StopCause cause_ = StopCause::none;
    // The run before the current one, for callers that wake after a restart.
    Run previousRun_ = 0;
    StopCause previousCause_ = StopCause::none;
    std::exception_ptr failure_;
    std::thread thread_;
    std::atomic<bool> stop_{true};
    // The held thread's id from its first instruction until it is joined.
    std::atomic<std::thread::id> loopId_{};
    ThreadMaker makeThread_ = &LoopRunner::makeStdThread;
};

}  // namespace qorvex::internal::rt
