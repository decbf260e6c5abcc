// The first example program, run as a user runs it, where the library cannot
// make its logs or finds a configuration file it cannot read: it ends with a
// message naming the file and the cause, never with terminate.

#if defined(TANDU_FIRST_ROBOT_PROGRAM)

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

class ExampleProgramTest : public RobotClassTest {};

TEST_F(ExampleProgramTest, EndsWithAMessageNamingTheFileAndTheCause) {
    auto sim = startModel("VelmoRobot");
    const std::string folder = dir_.path().string();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> told;  // parts of the message
    };
    // A regular file where a log folder must go blocks it for root too,
    // which writes into folders without write permission.
    const Case cases[] = {
        {"log folder under a regular file",
         [] { std::ofstream("_qorvex_log_") << "x"; },
         {"Failed creating the log folder " + folder, "_qorvex_log_", "ot a directory"}},
        {"log settings not JSON",
         [] { std::ofstream("user_log_settings.json") << "{"; },
         {folder, "user_log_settings.json", "Line 1"}},
        {"configuration not JSON",
         [] { std::ofstream("tandusdk_config.json") << "{\"language\": "; },
         {folder, "tandusdk_config.json", "Line 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"_qorvex_log_", "user_log_settings.json", "tandusdk_config.json"})
            fs::remove_all(file);
        c.arrange();
        const internal::ProgramRun run =
            internal::runProgram({TANDU_FIRST_ROBOT_PROGRAM, sim->address()}, Clock::now() + kStallDeadline);
        const std::string described = run.ending + "; output:\n" + run.output;
        ASSERT_TRUE(run.finished) << described;
        EXPECT_EQ(run.ending, "exit status 1") << described;
        EXPECT_EQ(run.output.find("terminate"), std::string::npos) << described;
        for (const std::string& part : c.told)
            EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << described;
    }
}

}  // namespace
}  // namespace qorvex::testing

#endif
