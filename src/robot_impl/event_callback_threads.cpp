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

void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace

EventCallbackThreads::State::~State() {
    if (lastEnded.joinable()) lastEnded.detach();
}

std::thread EventCallbackThreads::passOnEnd(State& state) noexcept {
    const std::thread::id self = std::this_thread::get_id();
    const auto own = std::find_if(state.threads.begin(), state.threads.end(),
                                  [self](const std::thread& thread) { return thread.get_id() == self; });
    // Not listed: finish() has taken this thread to join it, or let it go.
    if (own == state.threads.end()) return std::thread();
    std::thread before = std::move(state.lastEnded);
    state.lastEnded = std::move(*own);
    state.threads.erase(own);
    return before;
}

EventCallbackThreads::~EventCallbackThreads() { finish(); }

void EventCallbackThreads::run(std::shared_ptr<const EventCallback> callback, EventInfo record) {
    if (!callback || !*callback) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->waiting.push_back(Update{std::move(callback), std::move(record)});
    if (state_->running >= kMaxEventCallbackThreads) return;
    // Started under the lock: the thread's first step takes it, so the thread
    // is listed before it can pass on its end.
    ++state_->running;
    try {
        state_->threads.emplace_back([state = state_] { drain(state); });
    } catch (const std::system_error&) {
        // No thread could be started: the slot is free again, and the update
        // waits for the thread of a later one.
        --state_->running;
    }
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
                if (state_->lastEnded.joinable()) joining.push_back(std::move(state_->lastEnded));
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

void EventCallbackThreads::drain(const std::shared_ptr<State>& state) {
    drainingState = state.get();
    // The slot is given back in the same step that finds nothing waiting, so
    // that an update queued just then finds it free; the thread then joins
    // the one that ended before it. A forced unwind gives the slot back on
    // the way out and leaves the thread listed, for finish() to join.
    struct Slot {
        State& state;
        bool held = true;
        ~Slot() {
            if (!held) return;
            std::lock_guard<std::mutex> lock(state.mutex);
            --state.running;
        }
    } slot{*state};
    for (;;) {
        Update update;
        std::thread endedBefore;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->waiting.empty()) {
                --state->running;
                endedBefore = passOnEnd(*state);
                slot.held = false;
            } else {
                update = std::move(state->waiting.front());
                state->waiting.pop_front();
            }
        }
        if (!slot.held) {
            // It has returned from its last callback: its join waits only
            // for its exit.
            if (endedBefore.joinable()) endedBefore.join();
            return;
        }
        call(*update.callback, update.record);
    }
}

}  // namespace qorvex::internal
