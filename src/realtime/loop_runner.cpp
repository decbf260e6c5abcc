/*
 * Runs one body at a time on a thread of its own and hands its outcome to whoever joins it. The
 * phase goes from none to running in start, to ended in finish, and through joining back to none
 * in join; changes are made under mutex_, and changed_ wakes the waiters. Runs are numbered, so a
 * late join or a stop cause is matched to the run it concerns.
 */
#include "realtime/loop_runner.h"

#include <utility>

#include "lifetime/forced_unwind.h"

namespace qorvex::internal::rt {

const char* stopCauseText(StopCause cause) noexcept {
    switch (cause) {
        case StopCause::loop:
            return "stopLoop was called";
        case StopCause::motion:
            return "stopMove was called";
        case StopCause::release:
            return "the robot disconnected or released its real-time controller";
        case StopCause::disconnect:
            return "disconnectNetwork was called";
        case StopCause::none:
            break;
    }
    return "the loop ended without a finished command";
}

std::system_error threadNotStarted(const std::error_code& reason, const std::string& loop) {
    return std::system_error(reason, "cannot start the thread of " + loop);
}

LoopRunner::~LoopRunner() {
    const Run run = requestStop(StopCause::release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The run's kept owner was let go last, on the loop thread: the
        // thread has recorded its end and touches nothing of this any more.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself, and destroying a std::thread that is still joinable
            // would terminate the process.
            thread_.detach();
            return;
        }
    }
    join(run);
}

std::thread LoopRunner::makeStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

LoopRunner::Run LoopRunner::start(std::function<void()> body, std::shared_ptr<void> keepAlive) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that has ended but was not joined still blocks a new one. The 0 returned means no run,
    // and join and awaitEnd return at once for it.
    if (phase_ != Phase::none) return 0;
    // The new thread reports its end under this lock, so it cannot end
    // before the run is recorded below.
    stop_ = false;
    try {
        thread_ = makeThread_([this, body = std::move(body), keep = std::move(keepAlive)]() mutable {
            loopId_ = std::this_thread::get_id();
            std::exception_ptr failure;
            try {
                body();
            } catch (const ForcedUnwind&) {
                // The end is recorded before the unwinding goes on, so that a joiner is not left
                // waiting.
                finish(nullptr);
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            finish(std::move(failure));
            keep.reset();  // may end this runner: nothing of it is touched after
        });
    } catch (...) {
        // The phase is still none and the run number unchanged, so start can be tried again.
        stop_ = true;
        throw;
    }
    // Reached only once the thread exists: a failed start leaves the last run's cause in place.
    previousRun_ = run_;
    previousCause_ = cause_;
    ++run_;
    cause_ = StopCause::none;
    failure_ = nullptr;
    phase_ = Phase::running;
    return run_;
}

void LoopRunner::finish(std::exception_ptr failure) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    failure_ = std::move(failure);
    phase_ = Phase::ended;
    changed_.notify_all();
}

LoopRunner::Run LoopRunner::requestStop(StopCause cause) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::running) {
        // The first cause wins: stopMove followed by a disconnect is still reported as stopMove.
        if (cause_ == StopCause::none) cause_ = cause;
        stop_ = true;
    }
    return run_;
}

// Takes no lock itself; join calls it with mutex_ held. With runs 4 and 5 the latest, it answers
// for those two and gives none for 3.
StopCause LoopRunner::causeOf(Run run) const {
    if (run != 0 && run == run_) return cause_;
    if (run != 0 && run == previousRun_) return previousCause_;
    return StopCause::none;
}

LoopRunner::End LoopRunner::join(Run run) {
    std::unique_lock<std::mutex> lock(mutex_);
    // On the loop thread this would wait for its own end.
    if (run == 0 || onLoopThread()) return {false, nullptr, causeOf(run)};
    // A later run means this one was joined before it began.
    changed_.wait(lock, [&] { return run_ != run || phase_ == Phase::none || phase_ == Phase::ended; });
    if (run_ != run || phase_ == Phase::none) return {false, nullptr, causeOf(run)};
    // Claims the thread for this caller. A second joiner keeps waiting, since joining is not in
    // its condition, and then gets an End marked false; start also refuses until the phase is
    // none.
    phase_ = Phase::joining;
    std::thread thread = std::move(thread_);
    // Released so that requestStop, held and the like do not block while the thread exits.
    lock.unlock();
    thread.join();  // the body has returned: this waits only for the thread's exit
    lock.lock();
    loopId_ = std::thread::id();
    End end{true, std::exchange(failure_, nullptr), cause_};
    phase_ = Phase::none;
    changed_.notify_all();
    return end;
}

// Waits for the body's end without claiming the thread, so the run still has to be joined.
void LoopRunner::awaitEnd(Run run) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (run == 0 || onLoopThread()) return;
    changed_.wait(lock, [&] { return run_ != run || phase_ != Phase::running; });
}

LoopRunner::Run LoopRunner::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return run_;
}

bool LoopRunner::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ != Phase::none;
}

// Also true before the first start; between finish and the end of join both this and held are
// true.
bool LoopRunner::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ != Phase::running;
}

}  // namespace qorvex::internal::rt
