// The library makes every function-local static of its own as it is loaded,
// so that no thread is inside one when the process forks: a child would wait
// forever on a static its parent's thread was making. A program linked to the
// library as users link it (tests/robot/programs/made_at_load_program.cpp)
// lists the statics still unmade when its main starts.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/child_process.h"
#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

#if defined(__linux__)
TEST(MadeAtLoadTest, EveryFunctionLocalStaticIsMadeBeforeMain) {
    const auto run = internal::runProgram({TANDU_MADE_AT_LOAD_PROGRAM},
                                          std::chrono::steady_clock::now() + internal::testing::kStallDeadline);
    EXPECT_TRUE(run.exitedWithZero && run.output.find("ready") != std::string::npos) << run.ending << "; output:\n"
                                                                                     << run.output;
}
#endif

}  // namespace
}  // namespace qorvex::testing
