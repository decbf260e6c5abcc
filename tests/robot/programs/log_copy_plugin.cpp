// A plug-in that carries one copy of the library: built twice, once linked
// to the shared library, as a user's plug-in is, and once holding the
// library's code itself, hidden, as the Python module does. A host
// (tests/robot/programs/log_copies_host.cpp) loads both into one process;
// bench/log_copies_bench.cpp loads the first beside its own copy. Its
// functions connect a robot, append moves or make a refused call, each of
// which writes its line to the process-wide log and to the robot's own, and
// let the robot go.

#include <tanduSDK/robot_types.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "plugin_robot.h"

#define LOG_COPY_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace log_copy_plugin {

// The plug-in's robot, between plugin_connect and plugin_release.
std::unique_ptr<qorvex::VelmoHnProRobot> robot;

}  // namespace log_copy_plugin

/// Connects the plug-in's robot to the controller at `address`; 0 on success.
LOG_COPY_PLUGIN_EXPORT int plugin_connect(const char* address) {
    return plugin_robot::connect(log_copy_plugin::robot, address);
}

/// Appends `count` moves; 0 when each was taken.
LOG_COPY_PLUGIN_EXPORT int plugin_append(int count) {
    const qorvex::MoveAbsJCommand move({0.0, 0.3, 0.0, 1.2, 0.0, 1.5, 0.0}, 500, 0);
    for (int i = 0; i < count; ++i) {
        std::string id;
        std::error_code ec;
        log_copy_plugin::robot->moveAppend(move, id, ec);
        if (ec) {
            std::fprintf(stderr, "appending: %s (%d)\n", ec.message().c_str(), ec.value());
            return 2;
        }
    }
    return 0;
}

/// Makes one call that the library refuses before sending anything (a run
/// rate that is not finite), which logs its refusal; 0 when it was refused.
LOG_COPY_PLUGIN_EXPORT int plugin_refuse() {
    std::error_code ec;
    log_copy_plugin::robot->setProjectRunningOpt(std::numeric_limits<double>::quiet_NaN(), false, ec);
    return ec ? 0 : 2;
}

/// Disconnects and destroys the robot, which writes out its log.
LOG_COPY_PLUGIN_EXPORT void plugin_release() { log_copy_plugin::robot.reset(); }
