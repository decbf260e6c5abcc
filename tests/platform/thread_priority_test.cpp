// The priority logic of each system against stand-ins for its calls.

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/thread_priority.h"

namespace qorvex::testing {
namespace {

// Drives raiseThreadPriority with fake system calls that give preset answers and record what they
// were asked, so both systems' rules are checked without touching the real scheduling. An empty
// optional in a fake means that its setter was never reached. Each table row gets a fresh fake, so
// no record carries over to the next. The last test makes the real calls instead: it saves a
// thread's scheduling, raises it, reads it back and restores it.
class FakePosixCalls : public internal::PosixPriorityCalls {
public:
    FakePosixCalls(bool realtime, int highest) : realtime_(realtime), highest_(highest) {}
    bool realtimeKernel() const override { return realtime_; }
    int maxFifoPriority() const override { return highest_; }
    void setFifoPriority(int priority) override { set_ = priority; }
    // Optional so that a priority of 0 that was set differs from no call at all; the table has a
    // row for each.
    std::optional<int> set_;

private:
    bool realtime_;
    int highest_;
};

TEST(ThreadPriorityTest, PosixLogic) {
    struct PosixCase {
        const char* name;
        bool realtime;
        int highest;
        int requested;
        std::optional<int> expected;  // nullopt: nothing changes
    };
    // For a request of 0 the smaller of the system maximum and 90 is expected: 99 gives 90, 50
    // gives 50. A maximum of -1 stands for the failed call and must leave the thread unchanged.
    const PosixCase cases[] = {
        {"0 on a real-time kernel is the highest, capped at 90", true, 99, 0, 90},
        {"0 with a lower system maximum", true, 50, 0, 50},
        {"0 when the system reports 0", true, 0, 0, 0},
        {"0 when the system call fails", true, -1, 0, std::nullopt},
        {"explicit priority", true, 99, 37, 37},
        {"upper bound", true, 99, 90, 90},
        {"no real-time kernel", false, 99, 37, std::nullopt},
    };
    for (const PosixCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePosixCalls calls(c.realtime, c.highest);
        internal::raiseThreadPriority(c.requested, calls);
        EXPECT_EQ(calls.set_, c.expected);
    }
}

// Answers the two steps separately, so a row can make either one fail, and logs a call even when
// it is refused.
class FakeWindowsCalls : public internal::WindowsPriorityCalls {
public:
    FakeWindowsCalls(bool classSucceeds, bool threadSucceeds)
        : classSucceeds_(classSucceeds), threadSucceeds_(threadSucceeds) {}
    bool setRealtimePriorityClass() override {
        calls_.push_back("class");
        return classSucceeds_;
    }
    bool setCurrentThreadPriority(int priority) override {
        calls_.push_back("thread");
        thread_ = priority;
        return threadSucceeds_;
    }
    std::vector<const char*> calls_;
    std::optional<int> thread_;

private:
    bool classSucceeds_;
    bool threadSucceeds_;
};

TEST(ThreadPriorityTest, WindowsLogic) {
    struct WindowsCase {
        const char* name;
        int requested;
        bool classSucceeds;
        bool threadSucceeds;
        std::optional<int> threadPriority;  // nullopt: the thread is not asked
        bool result;
    };
    // The result is true only when both steps succeed. In the last row the thread step would
    // succeed, yet it must not be tried once the class is refused, so its priority stays empty.
    const WindowsCase cases[] = {
        {"0 asks for time-critical", 0, true, true, 15, true},
        {"other priorities pass unchanged", 2, true, true, 2, true},
        {"a value the system refuses", 90, true, false, 90, false},
        {"the class refused: the thread is left alone", 0, false, true, std::nullopt, false},
    };
    for (const WindowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowsCalls calls(c.classSucceeds, c.threadSucceeds);
        EXPECT_EQ(internal::raiseThreadPriority(c.requested, calls), c.result);
        EXPECT_EQ(calls.thread_, c.threadPriority);
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(calls.calls_.empty());
        // Compares the text, as equal string literals need not share an address.
        EXPECT_STREQ(calls.calls_.front(), "class");  // the process first
    }
}

// The host's own calls, on a thread of its own: priority 0 makes the thread
// time-critical where any thread may be raised (Windows, here under Wine),
// and the saved scheduling puts it back as it was.
TEST(ThreadPriorityTest, HostRaiseAndRestore) {
    // A failed ASSERT leaves only this lambda, possibly before the restore; the raised priority
    // then ends with this thread instead of staying on the one that runs the other tests.
    std::thread([] {
        const internal::ThreadScheduling before = internal::currentThreadScheduling();
        // Without a saved state there would be nothing to restore, so the test stops before
        // raising anything.
        ASSERT_TRUE(before.saved);
        internal::raiseThreadPriority(0);
        const internal::ThreadScheduling raised = internal::currentThreadScheduling();
        ASSERT_TRUE(raised.saved);
        // Elsewhere the raise may have no effect, so only the restore is checked there.
        if (internal::kAnyThreadMayRaise) {
            EXPECT_EQ(raised.priority, internal::kTimeCriticalThreadPriority);
        }
        internal::restoreThreadScheduling(before);
        const internal::ThreadScheduling after = internal::currentThreadScheduling();
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_EQ(after.priority, before.priority);
    }).join();
}

}  // namespace
}  // namespace qorvex::testing
