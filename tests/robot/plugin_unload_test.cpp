// A plug-in that links the library can be unloaded once it has connected a
// robot: a host program (tests/robot/programs/unload_host.cpp) loads it,
// lets it connect to the simulated controller and make a request on a thread
// of the host's, unloads it within a deadline, and then ends that thread,
// all in a process of its own. Built where such plug-ins are DLLs (Windows).

#if defined(TANDU_UNLOAD_HOST) && defined(TANDU_UNLOAD_PLUGIN)

#include <chrono>
#include <string>

#include "platform/child_process.h"
#include "robot_fixture.h"

namespace qorvex::testing {
namespace {

using PluginUnloadTest = RobotTest;

TEST_F(PluginUnloadTest, UnloadReturnsAndAThreadThatMadeARequestEndsAfterIt) {
    auto sim = startSim();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const internal::ProgramRun outcome =
            internal::runProgram({TANDU_UNLOAD_HOST, TANDU_UNLOAD_PLUGIN, sim->address()},
                                 std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(outcome.exitedWithZero) << outcome.ending << "; output:\n" << outcome.output;
        EXPECT_NE(outcome.output.find("unloaded"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("ended"), std::string::npos) << outcome.output;
    }
}

}  // namespace
}  // namespace qorvex::testing

#endif
