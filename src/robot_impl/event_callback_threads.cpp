#include "robot_impl/event_callback_threads.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <spdlog/spdlog.h>

#include "forced_unwind.h"
#include "robot_impl/robot_logger.h"

namespace qorvex::internal {

namespace {

// The object whose updates this thread runs, if it is a callback thread.
thread_local const void* drainingState = nullptr;

void call(const EventCallback& callback, const EventInfo& record) {
    try {
        callback(record);
    } catch (const std::exception& e) {
        robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback throw: {}", e.what()));
    } catch (const ForcedUnwind&) {
        throw;
    } catch (...) {
        robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback throw: unknown exception"));
    }
}

// The listed thread that is the calling one, or `threads.end()`.
std::list<std::thread>::iterator findCaller(std::list<std::thread>& threads) {
    const std::thread::id self = std::this_thread::get_id();
    return std::find_if(threads.begin(), threads.end(),
                        [self](const std::thread& thread) { return thread.get_id() == self; });
}

}  // namespace

EventCallbackThreads::EventCallbackThreads(ThreadStarter starter) : starter_(std::move(starter)) {}

EventCallbackThreads::~EventCallbackThreads() { finish(); }

void EventCallbackThreads::run(std::shared_ptr<const EventCallback> callback, EventInfo record) {
    if (!callback || !*callback) return;
    std::list<std::thread>::iterator place;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->waiting.push_back(Update{std::move(callback), std::move(record)});
        if (state_->running >= kMaxEventCallbackThreads) return;
        // Without a reaper no callback thread starts: none would be joined. The
        // update waits for the thread of a later one.
        if (!startReaper(state_)) return;
        place = state_->threads.emplace(state_->threads.end());
        ++state_->running;
    }
    // Outside the lock: the callback threads take it between updates, and
    // those running go on with the waiting ones while this one starts.
    startCallbackThread(place);
}

void EventCallbackThreads::startCallbackThread(std::list<std::thread>::iterator place) {
    const auto release = [this, place] {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->threads.erase(place);
        --state_->running;
        state_->changed.notify_all();
    };
    std::thread started;
    try {
        auto body = [state = state_] { drain(state); };
        started = starter_ ? starter_(std::move(body)) : std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread could be started: the place is free again, and the
        // update waits for the thread of a later one.
        release();
        return;
    } catch (...) {
        release();
        throw;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    *place = std::move(started);
    state_->changed.notify_all();
}

bool EventCallbackThreads::startReaper(const std::shared_ptr<State>& state) {
    if (state->reaper.joinable()) return true;
    try {
        // Started under the lock: the reaper's first step takes it, so the
        // reaper is listed before it looks whether it still is.
        state->reaper = std::thread([state] { reap(state); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void EventCallbackThreads::finish() noexcept {
    const bool onOwnThread = drainingState == state_.get();
    try {
        // Updates that have not reached their callback yet go without it: the
        // robot is ending, and each could take as long as a running one.
        // Destroyed outside the lock, with the callbacks they hold.
        std::deque<Update> dropped;
        std::thread reaper;
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            dropped.swap(state_->waiting);
            if (onOwnThread) {
                const auto own = findCaller(state_->threads);
                if (own != state_->threads.end()) {
                    own->detach();
                    state_->threads.erase(own);
                }
                // Let go, the thread takes no further updates: no end of the
                // robot would wait for their callbacks.
                drainingState = nullptr;
            }
            // Every other callback thread returns from its callback, finds
            // nothing waiting and goes to the reaper, which joins it.
            state_->changed.wait(
                lock, [this] { return state_->threads.empty() && state_->ended.empty() && state_->joining == 0; });
            reaper = std::move(state_->reaper);
            state_->changed.notify_all();
        }
        if (reaper.joinable()) reaper.join();
    } catch (const std::exception& e) {
        robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback threads: {}", e.what()));
    }
}

std::size_t EventCallbackThreads::running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

void EventCallbackThreads::handToReaper(State& state) {
    const auto own = findCaller(state.threads);
    // Not listed: finish() has let this thread go.
    if (own == state.threads.end()) return;
    state.ended.splice(state.ended.end(), state.threads, own);
    state.changed.notify_all();
}

void EventCallbackThreads::drain(const std::shared_ptr<State>& state) {
    drainingState = state.get();
    // The slot is given back, and the thread handed to the reaper, in the
    // same step that finds nothing waiting, so that an update queued just
    // then finds the slot free. A forced unwind does both on the way out.
    struct Slot {
        State& state;
        bool held = true;
        ~Slot() {
            if (!held) return;
            std::lock_guard<std::mutex> lock(state.mutex);
            --state.running;
            handToReaper(state);
        }
    } slot{*state};
    {
        // Until run() has stored this thread in its place, the thread is not
        // listed as itself: neither the reaper nor finish() could find it.
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return findCaller(state->threads) != state->threads.end(); });
    }
    for (;;) {
        Update update;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->waiting.empty() || drainingState != state.get()) {
                --state->running;
                handToReaper(*state);
                slot.held = false;
                return;
            }
            update = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        call(*update.callback, update.record);
    }
}

void EventCallbackThreads::reap(const std::shared_ptr<State>& state) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return !state->ended.empty() || state->reaper.get_id() != self; });
        // Taken by finish() once every callback thread was joined; one
        // started since may still end here and is joined like the others.
        if (state->ended.empty()) return;
        std::list<std::thread> joining;
        joining.splice(joining.end(), state->ended);
        state->joining += joining.size();
        lock.unlock();
        // Each has returned from its last callback: its join waits only for
        // its exit.
        for (std::thread& thread : joining) {
            try {
                thread.join();
            } catch (const std::system_error& e) {
                robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback threads: {}", e.what()));
                if (thread.joinable()) thread.detach();
            }
        }
        lock.lock();
        state->joining -= joining.size();
        state->changed.notify_all();
    }
}

}  // namespace qorvex::internal
