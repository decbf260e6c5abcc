// What the test plug-ins (unload_plugin.cpp, log_copy_plugin.cpp) share: the
// robot each connects for its host.

#pragma once

#include <tanduSDK/robot_types.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace plugin_robot {

/// Makes `robot` and connects it to the controller at `address`: 0 on
/// success, 2 with the reason on the error output when that fails.
inline int connect(std::unique_ptr<qorvex::VelmoHnProRobot>& robot, const char* address) {
    try {
        robot = std::make_unique<qorvex::VelmoHnProRobot>();
        robot->connectToRobot(address, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "connecting: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace plugin_robot
