// Start raises the caller's scheduling for the loop thread it creates; the
// caller gets its own back.

#include <pthread.h>
#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

#include "follow_position/caller_priority.h"

namespace qorvex::testing {
namespace {

int policyOfThisThread() {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

TEST(KeepCallerPriority, PutsBackThePolicyChangedInItsScope) {
    // Between the normal policies an unprivileged thread may move freely; a
    // thread of its own keeps the test's thread untouched.
    std::thread([] {
        ASSERT_EQ(policyOfThisThread(), SCHED_OTHER);
        {
            const internal::follow::KeepCallerPriority keep;
            sched_param param{};
            ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &param), 0);
            ASSERT_EQ(policyOfThisThread(), SCHED_BATCH);
        }
        EXPECT_EQ(policyOfThisThread(), SCHED_OTHER);
    }).join();
}

}  // namespace
}  // namespace qorvex::testing
