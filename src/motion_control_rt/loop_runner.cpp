/*
 * Runs one loop body at a time on its own thread and hands its outcome to a single joiner. A run
 * moves through the phases none, running, ended and joining, then back to none, all under one
 * mutex. The stop flag and the loop's thread id are atomics, readable without that mutex. After a
 * run ends, it must be joined before another can start.
 */
#include "motion_control_rt/loop_runner.h"

#include <utility>

#include "forced_unwind.h"

namespace qorvex::internal::rt {

const char* stopCauseText(StopCause cause) noexcept {
    switch (cause) {
        case StopCause::loop:
            return "stopLoop was called";
        case StopCause::motion:
            return "stopMove was called";
        case StopCause::release:
            return "the robot disconnected or released its real-time controller";
        case StopCause::none:
            break;
    }
    return "the loop ended without a finished command";
}

LoopRunner::~LoopRunner() {
    requestStop(StopCause::release);
    if (!onLoopThread()) {
        join();
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.detach();
}

bool LoopRunner::start(std::function<void()> body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that has ended but was not joined also refuses the start, so its failure is not
    // overwritten.
    if (phase_ != Phase::none) return false;
    cause_ = StopCause::none;
    failure_ = nullptr;
    stop_ = false;
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            loopId_ = std::this_thread::get_id();
            std::exception_ptr failure;
            try {
                body();
            } catch (const ForcedUnwind&) {
                // The run is marked as ended before the unwind goes on, so threads waiting in join
                // still wake.
                finish(nullptr);
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            finish(failure);
        });
    } catch (...) {
        stop_ = true;
        throw;
    }
    // The mutex is held since before the thread was created, so even a body that returns at once
    // waits in finish until this is set; otherwise running could overwrite ended.
    phase_ = Phase::running;
    return true;
}

void LoopRunner::finish(std::exception_ptr failure) noexcept {
    stop_ = true;
    // Thread ids can be reused once a thread is gone, so a stale one could make another thread
    // pass for the loop.
    loopId_ = std::thread::id();
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    phase_ = Phase::ended;
    changed_.notify_all();
}

void LoopRunner::requestStop(StopCause cause) noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After stopLoop, a release request during the same run leaves the cause at loop.
        if (cause_ == StopCause::none && phase_ == Phase::running) cause_ = cause;
    }
    stop_ = true;
}

LoopRunner::End LoopRunner::join() {
    if (onLoopThread()) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    // A second caller arriving during joining sleeps until the phase is none, then gets the cause
    // without the failure.
    changed_.wait(lock, [this] { return phase_ == Phase::none || phase_ == Phase::ended; });
    if (phase_ == Phase::none) return {false, nullptr, cause_};
    phase_ = Phase::joining;
    std::thread thread = std::move(thread_);
    // Unlocked so that other threads can query the state while this one waits for the exit.
    lock.unlock();
    thread.join();  // the body has returned: this waits only for the thread's exit
    lock.lock();
    End end{true, std::exchange(failure_, nullptr), cause_};
    phase_ = Phase::none;
    changed_.notify_all();
    return end;
}

bool LoopRunner::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ != Phase::none;
}

bool LoopRunner::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ != Phase::running;
}

}  // namespace qorvex::internal::rt
