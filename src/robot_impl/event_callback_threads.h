#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tanduSDK/robot.h"

namespace qorvex::internal {

// A robot's event callbacks, each update on a thread of its own, with at most
// kMaxEventCallbackThreads of them running at once. Updates beyond that wait,
// in arrival order, for a thread to finish its callback; that thread then
// runs the oldest waiting one. A flood of notifications thus costs memory for
// the waiting records, never a thread per notification, and the thread that
// hands the updates in never waits for a callback.
//
// The threads are the robot's: finish(), and the destructor, wait for every
// one of them to end, so that afterwards none of the application's code runs
// on them (a plug-in that destroyed its robot may then be unloaded). A
// callback that finishes or destroys its own robot cannot wait for itself:
// its thread is let go and ends on its own once the callback has returned.
//
// A thread that has run out of updates joins the one that ran out before it
// and leaves itself to be joined by the next (or by finish()). The thread
// handing updates in thus never waits for a thread's exit, which under a
// loaded machine, or a sanitizer's teardown of the thread, may take long
// while notifications pile up behind it.
class EventCallbackThreads {
public:
    static constexpr std::size_t kMaxEventCallbackThreads = 64;

    EventCallbackThreads() = default;
    // finish()
    ~EventCallbackThreads();

    EventCallbackThreads(const EventCallbackThreads&) = delete;
    EventCallbackThreads& operator=(const EventCallbackThreads&) = delete;

    // Calls `callback` with `record` on a callback thread; an empty callback
    // does nothing. When no thread can be started the update goes without a
    // callback. Any thread; never blocks beyond a short lock and the start of
    // a thread, never for a thread's end.
    void run(std::shared_ptr<const EventCallback> callback, EventInfo record);

    // Drops the updates that wait for a thread and waits until every
    // callback thread has ended, those started meanwhile included. On a
    // callback thread of this object it waits for the others and lets its
    // own go. Call once nothing hands in updates any more, or it waits as
    // long as they come. Never throws.
    void finish() noexcept;

    // Callback threads running now (for tests).
    std::size_t running() const;

private:
    struct Update {
        std::shared_ptr<const EventCallback> callback;
        EventInfo record;
    };
    struct State {
        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        // Lets `lastEnded` go should it still be there: finish() joins it
        // otherwise, so this only happens to a thread that was let go.
        ~State();

        mutable std::mutex mutex;
        std::size_t running = 0;
        std::deque<Update> waiting;
        // Started and still taking updates.
        std::vector<std::thread> threads;
        // The thread that last ran out of updates, once it has joined the one
        // before it: joining it joins every thread that ended before.
        std::thread lastEnded;
    };

    static void drain(const std::shared_ptr<State>& state);
    // Takes the calling thread out of `state.threads` and makes it
    // `state.lastEnded`; returns the thread that was there, for the caller
    // to join once it has left the lock. Call under the state's lock.
    static std::thread passOnEnd(State& state) noexcept;

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qorvex::internal
