#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "tanduSDK/robot.h"

namespace qorvex::internal {

// A robot's event callbacks, each update on a detached thread of its own,
// with at most kMaxEventCallbackThreads of them running at once. Updates
// beyond that wait, in arrival order, for a thread to finish its callback;
// that thread then runs the oldest waiting one. A flood of notifications thus
// costs memory for the waiting records, never a thread per notification, and
// the thread that hands the updates in never waits.
//
// Threads still running when the object goes away finish what waits.
class EventCallbackThreads {
public:
    static constexpr std::size_t kMaxEventCallbackThreads = 64;

    // Calls `callback` with `record` on a callback thread; an empty callback
    // does nothing. When no thread can be started the update goes without a
    // callback. Any thread; never blocks beyond a short lock.
    void run(std::shared_ptr<const EventCallback> callback, EventInfo record);

    // Callback threads running now (for tests).
    std::size_t running() const;

private:
    struct Update {
        std::shared_ptr<const EventCallback> callback;
        EventInfo record;
    };
    struct State {
        mutable std::mutex mutex;
        std::size_t running = 0;
        std::deque<Update> waiting;
    };

    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qorvex::internal
