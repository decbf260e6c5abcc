// A plug-in that links the library can be unloaded once it has let its robot
// go: a host program (tests/robot/programs/unload_host.cpp) loads it, lets it
// connect to the simulated controller and make a request on a thread of the
// host's, unloads it within a deadline, and then ends that thread, all in a
// process of its own. In the callback cases the plug-in lets its robot go
// while an event callback of the plug-in's runs: the robot's end waits for
// it, so the unload finds none of the plug-in's code still running (a
// destruction that did not wait left the callback to return into code no
// longer there).

#if defined(TANDU_UNLOAD_HOST) && defined(TANDU_UNLOAD_PLUGIN)

#include <chrono>
#include <future>
#include <string>

#include "platform/child_process.h"
#include "robot_fixture.h"

namespace qorvex::testing {
namespace {

using PluginUnloadTest = RobotTest;

TEST_F(PluginUnloadTest, UnloadReturnsOnceTheRobotIsGoneAndNoneOfThePluginsCodeRunsAfterIt) {
    struct Case {
        const char* mode;
        bool callback;  // the plug-in watches an event, whose callback the controller starts
    };
    const Case cases[] = {
        {"request", false},
        {"callback", true},
        {"callback-destroy", true},
    };
    auto sim = startSim();
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(c.mode) + ", run " + std::to_string(run));
            // The host's own waits (for the callback, for the unload) end
            // after a stall's deadline each and say what stalled: only a
            // hang of the host reaches the run's deadline.
            auto outcome = std::async(std::launch::async, [&] {
                return internal::runProgram({TANDU_UNLOAD_HOST, TANDU_UNLOAD_PLUGIN, sim->address(), c.mode},
                                            std::chrono::steady_clock::now() + 3 * kStallDeadline);
            });
            if (c.callback) {
                bool watched = true;
                for (const char* topic : {"safety.event.collision", "safety.event.estop"}) {
                    watched = watched && sim->waitForRequest(topic, kStallDeadline).has_value();
                }
                EXPECT_TRUE(watched);
                // Notified again until the host ends (the interval is polling,
                // not synchronisation): a notification that overtook the watch
                // would find no callback.
                while (watched && outcome.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                    sim->notify("safety.event.estop", true);
                }
            }
            const internal::ProgramRun ran = outcome.get();
            ASSERT_TRUE(ran.exitedWithZero) << ran.ending << "; output:\n" << ran.output;
            EXPECT_NE(ran.output.find("unloaded"), std::string::npos) << ran.output;
            EXPECT_NE(ran.output.find("ended"), std::string::npos) << ran.output;
        }
    }
}

}  // namespace
}  // namespace qorvex::testing

#endif
