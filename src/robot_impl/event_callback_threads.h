#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "lifetime/callback_scope.h"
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
// its thread is let go, takes no further updates, and ends on its own once
// the callback has returned.
//
// Who starts and ends which thread: the starter, a thread started with the
// first update, starts the callback threads that run() asks for; the reaper,
// started with it, joins those that have run out of updates, which hand it
// their own std::thread. finish() waits until the reaper has joined every
// callback thread, then ends and joins the starter and the reaper. No thread
// joins itself, and the thread handing updates in neither starts nor joins a
// callback thread: under a loaded machine, or a sanitizer, a start or an
// exit may take longer than notifications take to come, and notifications,
// replies and motion feedback would pile up behind it. Meanwhile the threads
// running take the waiting updates as they finish their callbacks.
class EventCallbackThreads {
public:
    static constexpr std::size_t kMaxEventCallbackThreads = 64;

    // Starts a thread running `body`, or throws std::system_error.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    EventCallbackThreads() = default;
    // Runs the callbacks as those of `owner` (callback_scope.h).
    explicit EventCallbackThreads(std::shared_ptr<CallbackOwner> owner);
    // Starts the callback threads with `starter` (for tests).
    explicit EventCallbackThreads(ThreadStarter starter);
    // finish()
    ~EventCallbackThreads();

    EventCallbackThreads(const EventCallbackThreads&) = delete;
    EventCallbackThreads& operator=(const EventCallbackThreads&) = delete;

    // Calls `callback` with `record` on a callback thread; an empty callback
    // does nothing. When no thread can be started the update waits for the
    // thread of a later one. Any thread; never blocks beyond a short lock
    // (and the starter's and reaper's starts, once until finish()), never for
    // a callback
    // thread's start or end.
    void run(std::shared_ptr<const EventCallback> callback, EventInfo record);

    // Drops the updates that wait for a thread and waits until every
    // callback thread has ended, those started meanwhile included, and the
    // reaper with them. On a callback thread of this object it waits for the
    // others and lets its own go. Call once nothing hands in updates any
    // more, or it waits as long as they come. Never throws.
    void finish() noexcept;

    // Callback threads running now (for tests).
    std::size_t running() const;

private:
    struct Update {
        std::shared_ptr<const EventCallback> callback;
        EventInfo record;
    };
    struct State {
        mutable std::mutex mutex;
        // Signals a callback thread stored in its place or handed to the
        // reaper, a place given back, joins done, and the reaper's release.
        std::condition_variable changed;
        // Callback threads running, and those asked for or being started.
        std::size_t running = 0;
        // Callback threads run() has asked the starter to start.
        std::size_t requested = 0;
        std::deque<Update> waiting;
        // Callback threads started and still taking updates, each in its own
        // place from before its start: an empty std::thread until the starter has
        // stored the started one there. Lists, so that a thread moves from
        // one to the other without allocating.
        std::list<std::thread> threads;
        // Callback threads that have run out of updates, for the reaper.
        std::list<std::thread> ended;
        // Taken from `ended` by the reaper and not joined yet.
        std::size_t joining = 0;
        // Ends once finish() has taken it from here and nothing is left for
        // it to join.
        std::thread reaper;
        // Ends once finish() has taken it from here.
        std::thread starter;
        // How it starts the callback threads; empty: std::thread.
        ThreadStarter startThread;
        // The robot whose callbacks run here; kept while a thread may run one.
        std::shared_ptr<CallbackOwner> owner;
    };

    // Starts a callback thread for the place `place` in `state->threads`,
    // taken under the lock; on the starter, outside the lock.
    static void startCallbackThread(const std::shared_ptr<State>& state, std::list<std::thread>::iterator place);
    static void drain(const std::shared_ptr<State>& state);
    static void start(const std::shared_ptr<State>& state);
    static void reap(const std::shared_ptr<State>& state);
    // Moves the calling callback thread from `state.threads` to
    // `state.ended`, unless finish() has let it go. Call under the lock.
    static void handToReaper(State& state);
    // Starts the starter and the reaper unless they run; whether they do.
    // Call under the lock.
    static bool startHelpers(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qorvex::internal
