// The priority logic of setThreadPriority against a stand-in system.

#include <optional>

#include <gtest/gtest.h>

#include "motion_control_rt/thread_priority.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

class FakeSystem : public internal::rt::PrioritySystem {
public:
    FakeSystem(bool realtime, int highest) : realtime_(realtime), highest_(highest) {}
    bool realtimeKernel() const override { return realtime_; }
    int maxFifoPriority() const override { return highest_; }
    void setFifoPriority(int priority) override { set_ = priority; }
    std::optional<int> set_;

private:
    bool realtime_;
    int highest_;
};

struct PriorityCase {
    const char* name;
    bool realtime;
    int highest;
    int requested;
    std::optional<int> expected;  // nullopt: nothing changes
};

TEST(ThreadPriorityTest, PriorityLogic) {
    const std::vector<PriorityCase> cases{
        {"0 on a real-time kernel is the highest, capped at 90", true, 99, 0, 90},
        {"0 with a lower system maximum", true, 50, 0, 50},
        {"0 when the system reports 0", true, 0, 0, 0},
        {"0 when the system call fails", true, -1, 0, std::nullopt},
        {"explicit priority", true, 99, 37, 37},
        {"upper bound", true, 99, 90, 90},
        {"no real-time kernel", false, 99, 37, std::nullopt},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system(c.realtime, c.highest);
        internal::rt::setThreadPriority(c.requested, system);
        EXPECT_EQ(system.set_, c.expected);
    }
}

TEST(ThreadPriorityTest, OutOfRangeRaisesBeforeTouchingTheSystem) {
    for (int priority : {91, -1, 1000}) {
        FakeSystem system(true, 99);
        EXPECT_THROW(internal::rt::setThreadPriority(priority, system), ArgumentException) << priority;
        EXPECT_FALSE(system.set_);
    }
}

}  // namespace
}  // namespace qorvex::testing
