// A plug-in of the shape users write: a DLL that links the library and is
// loaded and unloaded by a host that does not (tests/robot/programs/
// unload_host.cpp). Its functions connect a robot, make a request on the
// calling thread and let the robot go.

#include <tanduSDK/robot_types.h>

#include <cstdio>
#include <memory>
#include <system_error>

#if defined(_WIN32)
#define UNLOAD_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define UNLOAD_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace unload_plugin {

// The plug-in's robot, between plugin_connect and plugin_release.
std::unique_ptr<qorvex::VelmoHnProRobot> robot;

int failed(const std::error_code& ec, const char* step) {
    std::fprintf(stderr, "%s: %s (%d)\n", step, ec.message().c_str(), ec.value());
    return 2;
}

}  // namespace unload_plugin

/// Connects the plug-in's robot to the controller at `address`; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_connect(const char* address) {
    try {
        unload_plugin::robot = std::make_unique<qorvex::VelmoHnProRobot>();
        unload_plugin::robot->connectToRobot(address, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "connecting: %s\n", e.what());
        return 2;
    }
    return 0;
}

/// One request of the connected robot, on the calling thread; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_request() {
    std::error_code ec;
    unload_plugin::robot->powerState(ec);
    return ec ? unload_plugin::failed(ec, "asking the power state") : 0;
}

/// Disconnects and destroys the robot; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_release() {
    std::error_code ec;
    unload_plugin::robot->disconnectFromRobot(ec);
    unload_plugin::robot.reset();
    return ec ? unload_plugin::failed(ec, "disconnecting") : 0;
}
