// A program may call exit() while its robots live on: their threads stream
// state, run queued motion and call back while the exit destroys the objects
// of static storage, and after. A program doing so
// (tests/robot/programs/exit_program.cpp) runs again and again in processes
// of its own, exiting from the main thread and from another; every run must
// exit with 0 and print no sanitizer report (under AddressSanitizer, a
// library object destroyed by the exit and then read by a robot's thread is
// one). On Linux the program waits, after every destructor of the exit ran,
// until its robots' threads have gone on working, so that any such read
// happens in every run.
//
// Not under ThreadSanitizer: the exit destroys the objects of static storage
// of the libraries beneath this one too (the standard library's error
// categories, jsoncpp's null value), which the robots' threads go on
// reading: races for ThreadSanitizer, none of them the library's to mend.
// AddressSanitizer (a read of freed memory) judges what the test is about.

#if defined(TANDU_EXIT_PROGRAM) && !defined(TANDU_THREAD_SANITIZER)

#include <chrono>
#include <string>

#include "loopback_source.h"
#include "platform/child_process.h"
#include "robot_fixture.h"
#include "safety_events.h"
#include "sim/server/udp_sim.h"

namespace qorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

using ExitWithRobotsTest = RobotTest;

TEST_F(ExitWithRobotsTest, ExitFromAnyThreadWhileRobotsWorkReadsNothingDestroyed) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    auto sim = startSim();
    sim->extension<tandu::sim::UdpSim>();  // publishes the state the program streams
    const SafetyEvents events(*sim);
    for (const char* from : {"main", "thread"}) {
        // Runs end in a second or two; a slow machine makes fewer of them,
        // two at least. The program's own waits end after a stall's deadline
        // each (two in a row at most) and say what stalled: only a hang
        // reaches a run's deadline.
        const auto budget = Clock::now() + std::chrono::seconds(20);
        for (int run = 0; run < 6 && (run < 2 || Clock::now() < budget); ++run) {
            SCOPED_TRACE(std::string("exit from ") + from + ", run " + std::to_string(run));
            const internal::ProgramRun ran =
                internal::runProgram({TANDU_EXIT_PROGRAM, from, sim->address()}, Clock::now() + 3 * kStallDeadline);
            ASSERT_TRUE(ran.exitedWithZero) << ran.ending << "; output:\n" << ran.output;
            EXPECT_NE(ran.output.find("ready"), std::string::npos) << ran.output;
            EXPECT_EQ(ran.output.find("Sanitizer"), std::string::npos) << ran.output;
            EXPECT_EQ(ran.output.find("runtime error"), std::string::npos) << ran.output;
#if defined(__linux__)
            EXPECT_NE(ran.output.find("went on"), std::string::npos) << ran.output;
#endif
        }
    }
}

}  // namespace
}  // namespace qorvex::testing

#endif
