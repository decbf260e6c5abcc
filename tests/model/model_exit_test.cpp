// Models that fail their solves while the process exits end cleanly: a
// program of those shapes (tests/model/programs/model_exit_program.cpp) runs
// again and again in processes of its own; every run must exit with 0, still
// deliver the record of its failing solve after "ready", and print no
// sanitizer report.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "test_timeouts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string describe(const qorvex::internal::ProgramRun& run) { return run.ending + "; output:\n" + run.output; }

TEST(ModelExit, FailingSolvesDuringExitEndCleanly) {
    for (const char* shape : {"holder", "atexit"}) {
        // The fault this guards against showed in every run: a few runs do.
        // A slow machine makes fewer of them, two at least. Only a hang
        // reaches a run's deadline.
        const auto budget = Clock::now() + std::chrono::seconds(4);
        for (int run = 0; run < 3 && (run < 2 || Clock::now() < budget); ++run) {
            SCOPED_TRACE(std::string(shape) + " run " + std::to_string(run));
            const auto outcome = qorvex::internal::runProgram({TANDU_MODEL_EXIT_PROGRAM, shape},
                                                              Clock::now() + qorvex::internal::testing::kStallDeadline);
            ASSERT_TRUE(outcome.exitedWithZero) << describe(outcome);
            const std::size_t ready = outcome.output.find("ready");
            ASSERT_NE(ready, std::string::npos) << describe(outcome);
            // The exit's own solve reached the host's sink.
            EXPECT_NE(outcome.output.find("curJnt_origin", ready), std::string::npos) << describe(outcome);
            EXPECT_EQ(outcome.output.find("Sanitizer"), std::string::npos) << describe(outcome);
            EXPECT_EQ(outcome.output.find("runtime error"), std::string::npos) << describe(outcome);
            EXPECT_EQ(outcome.output.find("not -6"), std::string::npos) << describe(outcome);
        }
    }
}

}  // namespace
