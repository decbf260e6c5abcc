#include "robot_impl/event_callback_threads.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <spdlog/spdlog.h>

#include "lifetime/forced_unwind.h"
#include "robot_impl/robot_logger.h"

namespace qorvex::internal {

namespace {

// The object whose updates this thread runs, if it is a callback thread.
thread_local const void* drainingState = nullptr;

void call(const EventCallback& callback, const EventInfo& record, const std::shared_ptr<CallbackOwner>& owner) {
    const CallbackScope scope(owner);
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

EventCallbackThreads::EventCallbackThreads(std::shared_ptr<CallbackOwner> owner) { state_->owner = std::move(owner); }

EventCallbackThreads::EventCallbackThreads(ThreadStarter starter) { state_->startThread = std::move(starter); }

EventCallbackThreads::~EventCallbackThreads() { finish(); }

void EventCallbackThreads::run(std::shared_ptr<const EventCallback> callback, EventInfo record) {
    if (!callback || !*callback) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->waiting.push_back(Update{std::move(callback), std::move(record)});
    if (state_->running >= kMaxEventCallbackThreads) return;
    // Without the starter and the reaper no callback thread starts: none
    // would be started or joined. The update waits for the thread of a later
    // one.
    if (!startHelpers(state_)) return;
    // The starter starts the thread: a start may take long (under a
    // sanitizer on a busy machine longer than notifications take to come),
    // and the thread handing updates in goes on meanwhile. The threads
    // running take the waiting updates as they finish their callbacks.
    ++state_->requested;
    ++state_->running;
    state_->changed.notify_all();
}

void EventCallbackThreads::startCallbackThread(const std::shared_ptr<State>& state,
                                               std::list<std::thread>::iterator place) {
    const auto release = [&state, place] {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->threads.erase(place);
        --state->running;
        state->changed.notify_all();
    };
    std::thread started;
    try {
        auto body = [state] { drain(state); };
        started = state->startThread ? state->startThread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread could be started: the place is free again, and the
        // update waits for the thread of a later one.
        release();
        return;
    } catch (const std::exception& e) {
        release();
        robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback threads: {}", e.what()));
        return;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    *place = std::move(started);
    state->changed.notify_all();
}

bool EventCallbackThreads::startHelpers(const std::shared_ptr<State>& state) {
    try {
        // Started under the lock, once for all the callback threads until
        // finish(): each one's first step takes the lock, so it is listed
        // before it looks whether it still is.
        if (!state->reaper.joinable()) state->reaper = std::thread([state] { reap(state); });
        if (!state->starter.joinable()) state->starter = std::thread([state] { start(state); });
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
        std::thread starter;
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            dropped.swap(state_->waiting);
            // With nothing waiting no thread is started for it.
            state_->running -= state_->requested;
            state_->requested = 0;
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
            starter = std::move(state_->starter);
            state_->changed.notify_all();
        }
        if (starter.joinable()) starter.join();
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
        // Until the starter has stored this thread in its place, the thread is not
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
        call(*update.callback, update.record, state->owner);
    }
}

void EventCallbackThreads::start(const std::shared_ptr<State>& state) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->requested > 0 || state->starter.get_id() != self; });
        // Taken by finish(), which asks for no more threads.
        if (state->requested == 0) return;
        // Its place is taken here, under the lock, and counted in run().
        --state->requested;
        const auto place = state->threads.emplace(state->threads.end());
        lock.unlock();
        startCallbackThread(state, place);
        lock.lock();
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
