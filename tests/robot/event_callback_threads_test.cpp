// A robot's event callback threads: the thread handing updates in (the
// command channel's reader, which also carries replies and motion feedback)
// never waits for a callback thread's exit, and finish() still waits for
// every thread, those whose exit is slow included; finish() from inside a
// callback waits for the others, and the thread it lets go takes no further
// updates. A thread's start holds up no callback thread, and a start that
// fails leaves its update waiting for a later thread.

#include "robot_impl/event_callback_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;
using internal::testing::kStallDeadline;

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
        gate->timedOut = !gate->changed.wait_for(lock, kStallDeadline, [this] { return gate->released; });
        gate->exited = true;
        gate->changed.notify_all();
    }
};
thread_local HeldExit heldExit;

TEST(EventCallbackThreadsTest, HandingInNeverWaitsForAThreadsExitAndFinishWaitsForAll) {
#ifdef _WIN32
    GTEST_SKIP() << "a thread's thread_local destructors run here while the threads library holds a lock that "
                    "starting a thread takes: an exit held up there holds up every start (and waiting in it has "
                    "crashed the process)";
#endif
    ExitGate gate;
    internal::EventCallbackThreads threads;
    threads.run(std::make_shared<const EventCallback>([&gate](const EventInfo&) { heldExit.gate = &gate; }),
                EventInfo{});
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, kStallDeadline, [&gate] { return gate.exiting; }));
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
        EXPECT_TRUE(gate.changed.wait_for(lock, kStallDeadline, [&gate] { return gate.calls == 3; })) << gate.calls;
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

// A callback that ends its own robot: the end waits for the robot's other
// callbacks, cannot wait for its own, and the thread it lets go runs none of
// the updates handed in after it (no end of the robot would wait for them).
TEST(EventCallbackThreadsTest, FinishFromACallbackWaitsForTheOthersAndItsThreadTakesNoFurtherUpdates) {
    constexpr std::size_t kSlots = internal::EventCallbackThreads::kMaxEventCallbackThreads;
    // Shared with the callbacks: the let-go thread may outlive the test.
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        bool finishing = false;       // the ending callback is about to finish()
        bool finishReturned = false;  // ... and its finish() has returned
        bool otherReturned = false;
        bool otherSawFinishReturn = false;
        bool finishSawOtherReturn = false;
        bool endingMayReturn = false;
        std::size_t blocked = 0;
        bool blockersMayReturn = false;
        std::thread::id endingThread;
        std::thread::id lateThread;
        bool lateReturned = false;
        // Opens every gate: a failed assertion leaves no callback waiting.
        void openAll() {
            std::lock_guard<std::mutex> lock(mutex);
            finishing = finishReturned = endingMayReturn = blockersMayReturn = true;
            changed.notify_all();
        }
    };
    const auto probe = std::make_shared<Probe>();
    struct OpenAtExit {
        std::shared_ptr<Probe> probe;
        ~OpenAtExit() { probe->openAll(); }
    } openAtExit{probe};
    const auto await = [](std::unique_lock<std::mutex>& lock, Probe& p, auto condition) {
        return p.changed.wait_for(lock, kStallDeadline, condition);
    };
    internal::EventCallbackThreads threads;

    // Runs while the other callback finishes the robot; a finish() that did
    // not wait for it would return in the time it gives.
    threads.run(std::make_shared<const EventCallback>([probe, await](const EventInfo&) {
                    std::unique_lock<std::mutex> lock(probe->mutex);
                    await(lock, *probe, [&] { return probe->finishing; });
                    probe->changed.wait_for(lock, 300ms, [&] { return probe->finishReturned; });
                    probe->otherSawFinishReturn = probe->finishReturned;
                    probe->otherReturned = true;
                    probe->changed.notify_all();
                }),
                EventInfo{});
    threads.run(std::make_shared<const EventCallback>([probe, await, &threads](const EventInfo&) {
                    {
                        std::lock_guard<std::mutex> lock(probe->mutex);
                        probe->endingThread = std::this_thread::get_id();
                        probe->finishing = true;
                        probe->changed.notify_all();
                    }
                    threads.finish();
                    std::unique_lock<std::mutex> lock(probe->mutex);
                    probe->finishSawOtherReturn = probe->otherReturned;
                    probe->finishReturned = true;
                    probe->changed.notify_all();
                    await(lock, *probe, [&] { return probe->endingMayReturn; });
                }),
                EventInfo{});
    {
        std::unique_lock<std::mutex> lock(probe->mutex);
        ASSERT_TRUE(await(lock, *probe, [&] { return probe->finishReturned; }));
        EXPECT_TRUE(probe->finishSawOtherReturn) << "finish() from a callback did not wait for the other callback";
        EXPECT_FALSE(probe->otherSawFinishReturn);
    }

    // The ending callback still holds its slot: with the others taken, the
    // next update waits for a thread, and the let-go one must leave it.
    const auto blocker = std::make_shared<const EventCallback>([probe, await](const EventInfo&) {
        std::unique_lock<std::mutex> lock(probe->mutex);
        ++probe->blocked;
        probe->changed.notify_all();
        await(lock, *probe, [&] { return probe->blockersMayReturn; });
    });
    for (std::size_t i = 1; i < kSlots; ++i) threads.run(blocker, EventInfo{});
    ASSERT_EQ(threads.running(), kSlots);
    {
        // None of their updates waits any more: the next is the only one.
        std::unique_lock<std::mutex> lock(probe->mutex);
        ASSERT_TRUE(await(lock, *probe, [&] { return probe->blocked == kSlots - 1; }));
    }
    threads.run(std::make_shared<const EventCallback>([probe](const EventInfo&) {
                    std::lock_guard<std::mutex> lock(probe->mutex);
                    probe->lateThread = std::this_thread::get_id();
                    probe->lateReturned = true;
                    probe->changed.notify_all();
                }),
                EventInfo{});
    {
        std::lock_guard<std::mutex> lock(probe->mutex);
        probe->endingMayReturn = true;
        probe->changed.notify_all();
    }
    // The let-go thread either ends, giving back its slot, or (wrongly) runs
    // the waiting update.
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(probe->mutex);
            if (probe->lateReturned) break;
        }
        if (threads.running() < kSlots || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(probe->mutex);
    probe->blockersMayReturn = true;
    probe->changed.notify_all();
    EXPECT_TRUE(await(lock, *probe, [&] { return probe->lateReturned; }));
    EXPECT_NE(probe->lateThread, probe->endingThread) << "the thread let go by finish() took a further update";
    lock.unlock();
    threads.finish();
    EXPECT_EQ(threads.running(), 0u);
}

// A start held up, as on a loaded machine or under a sanitizer: handing the
// update in does not wait for it, and the callback thread already running
// returns from its callback and takes the update meanwhile.
TEST(EventCallbackThreadsTest, ARunningThreadTakesTheNextUpdateWhileAnotherThreadStarts) {
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        int starts = 0;
        bool startHeld = false;
        bool startMayGo = false;
        bool firstMayReturn = false;
        std::thread::id firstThread;
        std::thread::id secondThread;
        bool secondRan = false;
        bool secondRanDuringStart = false;
        bool handedIn = false;
    } probe;
    internal::EventCallbackThreads threads([&probe](std::function<void()> body) {
        {
            std::unique_lock<std::mutex> lock(probe.mutex);
            if (++probe.starts == 2) {
                probe.startHeld = true;
                probe.changed.notify_all();
                probe.changed.wait_for(lock, kStallDeadline, [&probe] { return probe.startMayGo; });
                probe.startHeld = false;
            }
        }
        return std::thread(std::move(body));
    });
    threads.run(std::make_shared<const EventCallback>([&probe](const EventInfo&) {
                    std::unique_lock<std::mutex> lock(probe.mutex);
                    probe.firstThread = std::this_thread::get_id();
                    probe.changed.wait_for(lock, kStallDeadline, [&probe] { return probe.firstMayReturn; });
                }),
                EventInfo{});
    std::thread handingIn([&threads, &probe] {
        threads.run(std::make_shared<const EventCallback>([&probe](const EventInfo&) {
                        std::lock_guard<std::mutex> lock(probe.mutex);
                        probe.secondThread = std::this_thread::get_id();
                        probe.secondRanDuringStart = probe.startHeld;
                        probe.secondRan = true;
                        probe.changed.notify_all();
                    }),
                    EventInfo{});
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.handedIn = true;
        probe.changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        EXPECT_TRUE(probe.changed.wait_for(lock, kStallDeadline, [&probe] { return probe.startHeld; }));
        probe.firstMayReturn = true;
        probe.changed.notify_all();
        EXPECT_TRUE(probe.changed.wait_for(lock, kStallDeadline, [&probe] { return probe.secondRan; }))
            << "the running callback thread waited for another thread's start";
        // The start is still held: the update was handed in without it.
        EXPECT_TRUE(probe.changed.wait_for(lock, kStallDeadline, [&probe] { return probe.handedIn; }))
            << "handing an update in waited for a callback thread's start";
        probe.startMayGo = true;
        probe.changed.notify_all();
    }
    handingIn.join();
    threads.finish();
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_TRUE(probe.secondRanDuringStart);
    EXPECT_EQ(probe.secondThread, probe.firstThread);
    EXPECT_EQ(probe.starts, 2);
    EXPECT_EQ(threads.running(), 0u);
}

// No thread can be started: the update waits, its place is given back (or
// finish() would wait for it), and the thread of a later update runs both,
// in order.
TEST(EventCallbackThreadsTest, AFailedStartLeavesItsUpdateWaitingForALaterThread) {
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    std::vector<int> order;
    internal::EventCallbackThreads threads([&](std::function<void()> body) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    });
    const auto recording = [&](int n) {
        return std::make_shared<const EventCallback>([&mutex, &changed, &order, n](const EventInfo&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(n);
            changed.notify_all();
        });
    };
    threads.run(recording(1), EventInfo{});
    // The start fails on the starter thread, which gives the place back.
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    while (threads.running() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);  // polling, with a deadline
    }
    EXPECT_EQ(threads.running(), 0u);
    threads.run(recording(2), EventInfo{});
    {
        // finish() drops what still waits.
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, kStallDeadline, [&order] { return order.size() == 2; })) << order.size();
    }
    threads.finish();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(threads.running(), 0u);
}

// finish() drops the updates still waiting for a thread: none can be
// started here, and the updates handed in wait; once finish() has returned
// they are gone with the callbacks they held, none of them called.
TEST(EventCallbackThreadsTest, FinishDropsTheUpdatesWaitingForAThread) {
    std::atomic<int> starts{0};
    std::atomic<int> calls{0};
    internal::EventCallbackThreads threads([&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::weak_ptr<const EventCallback> held;
    {
        const auto callback = std::make_shared<const EventCallback>([&calls](const EventInfo&) { ++calls; });
        held = callback;
        for (int i = 0; i < 3; ++i) threads.run(callback, EventInfo{});
    }
    // Every start has failed and given its place back: the updates wait.
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    while ((starts == 0 || threads.running() != 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);  // polling, with a deadline
    }
    ASSERT_EQ(threads.running(), 0u);
    EXPECT_FALSE(held.expired());
    threads.finish();
    EXPECT_TRUE(held.expired()) << "finish() kept the updates that waited for a thread";
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qorvex::testing
