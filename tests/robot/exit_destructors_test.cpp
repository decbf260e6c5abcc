// A program may exit while its robots' threads run asio's code: none of
// asio's objects of static storage in the library may then be destroyed by
// a destructor that changes them. A program linked to the library as users
// link it (tests/robot/programs/exit_destructors_program.cpp) sees what the
// library registers for destruction at exit, and names what is asio's.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/child_process.h"
#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

#if defined(TANDU_EXIT_DESTRUCTORS_PROGRAM)
TEST(ExitDestructorsTest, NoObjectOfAsiosIsChangedByTheExit) {
    const auto run = internal::runProgram({TANDU_EXIT_DESTRUCTORS_PROGRAM},
                                          std::chrono::steady_clock::now() + internal::testing::kStallDeadline);
    EXPECT_TRUE(run.exitedWithZero && run.output.find("ready") != std::string::npos) << run.ending << "; output:\n"
                                                                                     << run.output;
}
#endif

}  // namespace
}  // namespace qorvex::testing
