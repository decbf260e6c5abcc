#include "robot_impl/event_callback_threads.h"

#include <exception>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "forced_unwind.h"
#include "robot_impl/robot_logger.h"

namespace qorvex::internal {

namespace {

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

void EventCallbackThreads::run(std::shared_ptr<const EventCallback> callback, EventInfo record) {
    if (!callback || !*callback) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->waiting.push_back(Update{std::move(callback), std::move(record)});
        if (state_->running >= kMaxEventCallbackThreads) return;
        ++state_->running;
    }
    try {
        std::thread([state = state_] { drain(state); }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the slot is free again, and the update
        // waits for the thread of a later one.
        std::lock_guard<std::mutex> lock(state_->mutex);
        --state_->running;
    }
}

std::size_t EventCallbackThreads::running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

void EventCallbackThreads::drain(const std::shared_ptr<State>& state) {
    // The slot is given back in the same step that finds nothing waiting, so
    // that an update queued just then finds it free. A forced unwind gives it
    // back on the way out.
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
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->waiting.empty()) {
                --state->running;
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
