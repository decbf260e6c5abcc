// Two copies of the library in one process, as a Python program that uses
// the module and loads a C++ plug-in linked to the shared library has: both
// reach one registry of loggers. A host (tests/robot/programs/
// log_copies_host.cpp) loads a plug-in linked to the shared library and one
// holding the library's code, in either order; each copy connects a robot to
// a controller of its own and appends moves. Every line reaches the one
// process-wide log and each robot's own, and the process-wide log is opened
// once: the copy that comes second uses the logger the first registered.
// That holds when the first copy's plug-in is unloaded before the second
// copy logs: the code behind the logger it registered (its sinks, its
// handlers) stays loaded, where the second copy's next line reached code no
// longer there.

#if defined(TANDU_LOG_COPIES_HOST) && defined(TANDU_LOG_COPY_SHARED) && defined(TANDU_LOG_COPY_PRIVATE)

#include <chrono>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "robot_fixture.h"

namespace qorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Lines of every file in `directory` whose name begins with `prefix` that
// hold `text`.
int linesWith(const fs::path& directory, const std::string& prefix, const std::string& text) {
    int count = 0;
    if (!fs::is_directory(directory)) return 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        std::istringstream lines(readFile(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) ++count;
        }
    }
    return count;
}

using LogCopiesTest = RobotTest;

TEST_F(LogCopiesTest, BothCopiesWriteEveryLineToOneProcessWideLogOpenedOnce) {
    constexpr int kMoves = 200;
    struct Copy {
        const char* plugin;
        const char* id;  // of its controller: the uid of its lines and its robot's log folder
    };
    const Copy shared{TANDU_LOG_COPY_SHARED, "cell-shared"};
    const Copy hidden{TANDU_LOG_COPY_PRIVATE, "cell-hidden"};
    const auto controller = [this](const char* id) {
        tandu::sim::SimOptions options;
        options.identity.id = id;
        return startSim(options);
    };
    auto sharedSim = controller(shared.id);
    auto hiddenSim = controller(hidden.id);
    const std::string addresses[] = {sharedSim->address(), hiddenSim->address()};
    struct Order {
        const char* name;
        Copy first;
        Copy second;
        std::string firstAddress;
        std::string secondAddress;
        bool unloadFirst;  // the first plug-in is unloaded before the second appends its moves
    };
    const Order orders[] = {
        {"shared first", shared, hidden, addresses[0], addresses[1], false},
        {"hidden first", hidden, shared, addresses[1], addresses[0], false},
        {"shared first, unloaded", shared, hidden, addresses[0], addresses[1], true},
        {"hidden first, unloaded", hidden, shared, addresses[1], addresses[0], true},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const fs::path folder = dir_.enter(order.name);
        std::vector<std::string> arguments{TANDU_LOG_COPIES_HOST};
        if (order.unloadFirst) arguments.emplace_back("--unload-first");
        arguments.insert(arguments.end(), {std::to_string(kMoves), order.first.plugin, order.firstAddress,
                                           order.second.plugin, order.secondAddress});
        const internal::ProgramRun ran = internal::runProgram(arguments, Clock::now() + 3 * kStallDeadline);
        EXPECT_TRUE(ran.exitedWithZero) << ran.ending << "; output:\n" << ran.output;
        if (!ran.exitedWithZero) continue;
        // Opened once by the copy that made it, never by the other, nor again
        // and again for each line.
        EXPECT_NE(ran.output.find("process-wide log opened 1 times"), std::string::npos) << ran.output;
        for (const Copy& copy : {order.first, order.second}) {
            SCOPED_TRACE(copy.id);
            const std::string line = std::string("uid: ") + copy.id + " | Append cmd ";
            EXPECT_EQ(linesWith(folder / "logs", "global_logger", line), kMoves);
            EXPECT_EQ(linesWith(folder / "_qorvex_log_" / copy.id, "tanduSDK", line), kMoves);
        }
    }
}

}  // namespace
}  // namespace qorvex::testing

#endif
