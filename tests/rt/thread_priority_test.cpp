// The argument check of setThreadPriority before the system is touched.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/language_guard.h"
#include "realtime/thread_priority.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

TEST(ThreadPriorityTest, InRangePrioritiesReachTheSystemUnchanged) {
    for (int priority : {0, 37, 90}) {
        std::optional<int> raised;
        internal::rt::setThreadPriority(priority, [&raised](int p) { raised = p; });
        EXPECT_EQ(raised, priority);
    }
}

TEST(ThreadPriorityTest, OutOfRangeRaisesBeforeTouchingTheSystem) {
    for (int priority : {91, -1, 1000}) {
        std::optional<int> raised;
        EXPECT_THROW(internal::rt::setThreadPriority(priority, [&raised](int p) { raised = p; }), ArgumentException)
            << priority;
        EXPECT_FALSE(raised);
    }
}

// The message of code 258 in each language, the priority after one blank and
// what the number is: the priority and its range.
TEST(ThreadPriorityTest, OutOfRangeMessageInEachLanguage) {
    struct MessageCase {
        int language;
        int priority;
        const char* expected;
    };
    const MessageCase cases[] = {
        {1, 91, "invalidArguments: parameter exceed limit 91 (priority: 0 to 90)"},
        {1, -1, "invalidArguments: parameter exceed limit -1 (priority: 0 to 90)"},
        {0, 91, "参数错误: 参数错误,数值超出范围 91 (priority: 0 to 90)"},
        {2, 91, "invalidArguments: 파라미터 오류, 값 범위 초과 91 (priority: 0 to 90)"},
    };
    for (const MessageCase& c : cases) {
        LanguageGuard language(c.language);
        try {
            internal::rt::setThreadPriority(c.priority, [](int) {});
            ADD_FAILURE() << "no exception for " << c.priority;
        } catch (const ArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << "language " << c.language;
        }
    }
}

}  // namespace
}  // namespace qorvex::testing
