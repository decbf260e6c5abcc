// A robot's event callback threads: the thread handing updates in (the
// command channel's reader, which also carries replies and motion feedback)
// never waits for a callback thread's exit, and finish() still waits for
// every thread, those whose exit is slow included.

#include "robot_impl/event_callback_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;

// Holds up the exit of the threads that took part in it until released, as
// a loaded machine or a sanitizer's teardown of a thread may.
struct ExitGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool exiting = false;
    bool released = false;
    bool timedOut = false;
    bool exited = false;
    int calls = 0;
};

// Destroyed as its thread exits, after the thread's function has returned.
struct HeldExit {
    ExitGate* gate = nullptr;
    HeldExit() = default;
    HeldExit(const HeldExit&) = delete;
    HeldExit& operator=(const HeldExit&) = delete;
    ~HeldExit() {
        if (gate == nullptr) return;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->exiting = true;
        gate->changed.notify_all();
        // Only a wait that never ends for the released gate reaches this.
        gate->timedOut = !gate->changed.wait_for(lock, 20s, [this] { return gate->released; });
        gate->exited = true;
        gate->changed.notify_all();
    }
};
thread_local HeldExit heldExit;

TEST(EventCallbackThreadsTest, HandingInNeverWaitsForAThreadsExitAndFinishWaitsForAll) {
#ifdef _WIN32
    GTEST_SKIP() << "a thread's exit holds the loader lock here, and every thread's start waits for it: no exit can "
                    "be held up while other threads start";
#endif
    ExitGate gate;
    internal::EventCallbackThreads threads;
    threads.run(std::make_shared<const EventCallback>([&gate](const EventInfo&) { heldExit.gate = &gate; }),
                EventInfo{});
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, 60s, [&gate] { return gate.exiting; }));
    }
    // The first thread has returned from its callback and is held in its
    // exit: the updates handed in now go to threads of their own at once.
    const auto counting = std::make_shared<const EventCallback>([&gate](const EventInfo&) {
        std::lock_guard<std::mutex> lock(gate.mutex);
        ++gate.calls;
        gate.changed.notify_all();
    });
    for (int i = 0; i < 3; ++i) threads.run(counting, EventInfo{});
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        EXPECT_FALSE(gate.timedOut) << "handing an update in waited for a callback thread's exit";
        EXPECT_TRUE(gate.changed.wait_for(lock, 60s, [&gate] { return gate.calls == 3; })) << gate.calls;
        EXPECT_FALSE(gate.exited);
        gate.released = true;
        gate.changed.notify_all();
    }
    threads.finish();
    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_TRUE(gate.exited) << "finish() returned before every callback thread had ended";
    EXPECT_FALSE(gate.timedOut);
    EXPECT_EQ(threads.running(), 0u);
}

}  // namespace
}  // namespace qorvex::testing
