#include "robot_impl/event_callback_threads.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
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

}  // namespace

void EventCallbackThreads::reportEnd(State& state) noexcept {
    // Without room for the note the thread waits for finish() to join it.
    try {
        state.ended.push_back(std::this_thread::get_id());
    } catch (const std::bad_alloc&) {
    }
}

namespace {

void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace

EventCallbackThreads::~EventCallbackThreads() { finish(); }

void EventCallbackThreads::run(std::shared_ptr<const EventCallback> callback, EventInfo record) {
    if (!callback || !*callback) return;
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ended = takeEnded(*state_);
        state_->waiting.push_back(Update{std::move(callback), std::move(record)});
        if (state_->running < kMaxEventCallbackThreads) {
            // Started under the lock: the thread's first step takes it, so
            // the thread is listed before it can report its end.
            ++state_->running;
            try {
                state_->threads.emplace_back([state = state_] { drain(state); });
            } catch (const std::system_error&) {
                // No thread could be started: the slot is free again, and the
                // update waits for the thread of a later one.
                --state_->running;
            }
        }
    }
    // Threads that have returned end at once: their join is short.
    joinAll(ended);
}

void EventCallbackThreads::finish() noexcept {
    const bool onOwnThread = drainingState == state_.get();
    const std::thread::id self = std::this_thread::get_id();
    try {
        for (;;) {
            std::vector<std::thread> joining;
            std::deque<Update> dropped;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                // Updates that have not reached their callback yet go without
                // it: the robot is ending, and each could take as long as a
                // running one.
                dropped.swap(state_->waiting);
                for (std::thread& thread : state_->threads) {
                    if (onOwnThread && thread.get_id() == self) {
                        thread.detach();
                    } else {
                        joining.push_back(std::move(thread));
                    }
                }
                state_->threads.clear();
                state_->ended.clear();
            }
            if (joining.empty()) return;
            joinAll(joining);
        }
    } catch (const std::exception& e) {
        robotlog::writeGlobal(spdlog::level::err, robotlog::line("event callback threads: {}", e.what()));
    }
}

std::size_t EventCallbackThreads::running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

std::vector<std::thread> EventCallbackThreads::takeEnded(State& state) {
    std::vector<std::thread> taken;
    if (state.ended.empty()) return taken;
    const auto hasEnded = [&state](const std::thread& thread) {
        return std::find(state.ended.begin(), state.ended.end(), thread.get_id()) != state.ended.end();
    };
    const auto kept = std::stable_partition(state.threads.begin(), state.threads.end(),
                                            [&](const std::thread& thread) { return !hasEnded(thread); });
    std::move(kept, state.threads.end(), std::back_inserter(taken));
    state.threads.erase(kept, state.threads.end());
    state.ended.clear();
    return taken;
}

void EventCallbackThreads::drain(const std::shared_ptr<State>& state) {
    drainingState = state.get();
    // The slot is given back in the same step that finds nothing waiting, so
    // that an update queued just then finds it free. A forced unwind gives it
    // back on the way out. Either way the thread reports its end, for its
    // join.
    struct Slot {
        State& state;
        bool held = true;
        ~Slot() {
            if (!held) return;
            std::lock_guard<std::mutex> lock(state.mutex);
            --state.running;
            reportEnd(state);
        }
    } slot{*state};
    for (;;) {
        Update update;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->waiting.empty()) {
                --state->running;
                reportEnd(*state);
                slot.held = false;
                return;
            }
            update = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        call(*update.callback, update.record);
    }
}

}  // namespace qorvex::internal
