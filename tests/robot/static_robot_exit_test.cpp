// Robots with static storage end cleanly when the process exits: a program
// of the shapes users write (tests/robot/programs/static_robot_program.cpp)
// runs again and again in processes of its own against the simulated
// controller, and every run must exit with 0 and print no sanitizer report.

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_names.h"
#include "robot_fixture.h"
#include "safety_events.h"

namespace static_robot_exit_test {

using Clock = std::chrono::steady_clock;

/// The local date as the daily logs name it (YYYY-MM-DD).
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Runs the program with `args`; kills it at the deadline.
qorvex::internal::ProgramRun runProgram(std::vector<std::string> args, Clock::time_point deadline) {
    args.insert(args.begin(), TANDU_STATIC_ROBOT_PROGRAM);
    return qorvex::internal::runProgram(args, deadline);
}

// The deadline of a run of a program that waits `programWaits` times in a
// row: each of its own waits ends after a stall's deadline and says what
// stalled, so only a hang of the program reaches this.
Clock::time_point runDeadline(int programWaits) {
    return Clock::now() + (programWaits + 1) * qorvex::internal::testing::kStallDeadline;
}

std::string describe(const qorvex::internal::ProgramRun& run) { return run.ending + "; output:\n" + run.output; }

bool clean(const qorvex::internal::ProgramRun& run) {
    return run.exitedWithZero && run.output.find("ready") != std::string::npos &&
           run.output.find("Sanitizer") == std::string::npos && run.output.find("runtime error") == std::string::npos;
}

struct Shape {
    const char* name;
    int runs;
};

}  // namespace static_robot_exit_test

namespace qorvex::testing {
namespace {

using static_robot_exit_test::Clock;

using StaticRobotExitTest = RobotTest;

TEST_F(StaticRobotExitTest, EveryShapeEndsCleanlyRunAfterRun) {
    auto sim = startSim();
    const qorvex::testing::SafetyEvents events(*sim);
    const static_robot_exit_test::Shape shapes[] = {{"plain", 8}, {"moving", 8}, {"late", 4}, {"pair", 4}};
    for (const auto& shape : shapes) {
        // Runs end in a second or two; a slow machine makes fewer of
        // them, two at least. Only a hang reaches a run's deadline.
        const auto budget = Clock::now() + std::chrono::seconds(12);
        for (int run = 0; run < shape.runs && (run < 2 || Clock::now() < budget); ++run) {
            SCOPED_TRACE(std::string(shape.name) + " run " + std::to_string(run));
            const auto outcome = static_robot_exit_test::runProgram({shape.name, sim->address()},
                                                                    static_robot_exit_test::runDeadline(1));
            ASSERT_TRUE(static_robot_exit_test::clean(outcome)) << static_robot_exit_test::describe(outcome);
        }
    }
}

// A program connecting from a working folder whose full path is longer than
// Windows' ordinary calls take (from 248 characters the extended form) makes
// the process-wide log and the robot's own below it: the library makes the
// folders itself, at any length.
TEST_F(StaticRobotExitTest, ConnectingFromLongWorkingFoldersMakesBothLogs) {
    auto sim = startSim();
    const std::string id = sim->options().identity.id;
    for (const std::size_t length : {218u, 330u}) {
        SCOPED_TRACE(length);
        fs::path folder = dir_.path() / ("w" + std::to_string(length));
        while (folder.native().size() + 20 < length) folder /= std::string(15, 'd');
        folder /= std::string(length - folder.native().size() - 1, 'e');
        ASSERT_EQ(folder.native().size(), length);
        fs::create_directories(internal::systemPath(folder));
        // The program moves into the folder itself: a process cannot be
        // started in a folder that long on Windows.
        const std::string dayBefore = static_robot_exit_test::today();
        const auto outcome = static_robot_exit_test::runProgram({"plain", sim->address(), folder.string()},
                                                                static_robot_exit_test::runDeadline(0));
        const std::string dayAfter = static_robot_exit_test::today();
        ASSERT_TRUE(static_robot_exit_test::clean(outcome)) << static_robot_exit_test::describe(outcome);
        // Each log is named after the day it was opened.
        const std::pair<fs::path, std::string> logs[] = {{folder / "logs", "global_logger_"},
                                                         {folder / "_qorvex_log_" / id, "tanduSDK_"}};
        for (const auto& [directory, prefix] : logs) {
            ASSERT_EQ(internal::pathKind(directory), internal::PathKind::directory) << directory;
            const auto there = [&directory = directory, &prefix = prefix](const std::string& day) {
                return internal::pathKind(directory / (prefix + day + ".log")) == internal::PathKind::other;
            };
            EXPECT_TRUE(there(dayBefore) || there(dayAfter)) << directory << " has no " << prefix << dayAfter << ".log";
        }
    }
}

#if !defined(_WIN32) && !defined(TANDU_THREAD_SANITIZER) && (!defined(TANDU_ADDRESS_SANITIZER) || defined(__linux__))
// ThreadSanitizer ends a process that starts threads after a fork of a
// threaded one, as the child does here. AddressSanitizer's allocator (the
// runtimes of GCC 12 and clang 14) takes no lock across a fork: a thread of
// the parent inside its slow path at the fork, as the threads the
// connection has just started may be, leaves a size class locked for good in
// the child, whose first allocation there never returns. Under it the parent
// forks once its robot is idle and its threads sleep.
TEST_F(StaticRobotExitTest, ForkedChildMakesAndUsesARobotOfItsOwn) {
#if defined(TANDU_ADDRESS_SANITIZER)
    const std::string shape = "idle-fork";
#else
    const std::string shape = "fork";
#endif
    auto sim = startSim();
    // A hang (the child joining the parent's log flush thread) is all that
    // reaches the deadline; the child's alarm ends it after a stall's
    // deadline, which follows the parent's wait for its threads to go quiet.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto outcome =
            static_robot_exit_test::runProgram({shape, sim->address()}, static_robot_exit_test::runDeadline(2));
        ASSERT_TRUE(static_robot_exit_test::clean(outcome)) << static_robot_exit_test::describe(outcome);
        EXPECT_NE(outcome.output.find("child read"), std::string::npos) << outcome.output;
    }
}
#endif

#if !defined(_WIN32) && !defined(TANDU_THREAD_SANITIZER) && !defined(TANDU_ADDRESS_SANITIZER)
// Children forked while other threads connect robots, read from them and run
// their connection handlers each make a robot of their own, which connects
// and answers within seconds: nothing it does on the way waits for a lock a
// thread of the parent held at the fork (a host-name lookup does, which a
// numeric address needs none of; a log line a parent thread writes at the
// fork holds its sink's mutex, which the fork holds instead). Not under the
// sanitizers, whose runtimes hold such locks themselves (see above).
TEST_F(StaticRobotExitTest, ChildrenForkedWhileRobotsConnectMakeRobotsOfTheirOwn) {
    auto sim = startSim();
    const auto outcome =
        static_robot_exit_test::runProgram({"busy-fork", sim->address()}, static_robot_exit_test::runDeadline(2));
    ASSERT_TRUE(static_robot_exit_test::clean(outcome)) << static_robot_exit_test::describe(outcome);
    EXPECT_NE(outcome.output.find("child read"), std::string::npos) << outcome.output;
}
#endif

}  // namespace
}  // namespace qorvex::testing
