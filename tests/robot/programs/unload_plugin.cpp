// A plug-in of the shape users write: a DLL that links the library and is
// loaded and unloaded by a host that does not (tests/robot/programs/
// unload_host.cpp). Its functions connect a robot, make a request on the
// calling thread, watch an event whose callback takes its time, and let the
// robot go.

#include <tanduSDK/robot_types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "plugin_robot.h"

#if defined(_WIN32)
#define UNLOAD_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define UNLOAD_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace unload_plugin {

// The plug-in's robot, between plugin_connect and plugin_release.
std::unique_ptr<qorvex::VelmoHnProRobot> robot;

// What the event callback and plugin_release tell each other.
std::mutex mutex;
std::condition_variable changed;
bool callbackRunning = false;
bool releasing = false;
// The host's flag, which the callback sets as it returns.
std::atomic<int>* callbackReturned = nullptr;

// The plug-in's slow callback: it takes its time once the robot's
// destruction has begun, and then still runs the plug-in's code, which must
// be loaded until it returns.
void slowCallback(const qorvex::EventInfo&) {
    std::unique_lock<std::mutex> lock(mutex);
    if (callbackRunning) return;
    callbackRunning = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(60), [] { return releasing; });  // only a stall reaches the deadline
    lock.unlock();
    // The callback's own work, long beside a destruction that does not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.lock();
    callbackRunning = false;
    callbackReturned->store(1);
}

int failed(const std::error_code& ec, const char* step) {
    std::fprintf(stderr, "%s: %s (%d)\n", step, ec.message().c_str(), ec.value());
    return 2;
}

}  // namespace unload_plugin

/// Connects the plug-in's robot to the controller at `address`; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_connect(const char* address) {
    return plugin_robot::connect(unload_plugin::robot, address);
}

/// One request of the connected robot, on the calling thread; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_request() {
    std::error_code ec;
    unload_plugin::robot->powerState(ec);
    return ec ? unload_plugin::failed(ec, "asking the power state") : 0;
}

/// Watches the safety event with the slow callback, which sets `returned`
/// to 1 as it returns; 0 on success.
UNLOAD_PLUGIN_EXPORT int plugin_watch(std::atomic<int>* returned) {
    unload_plugin::callbackReturned = returned;
    std::error_code ec;
    unload_plugin::robot->setEventWatcher(qorvex::Event::safety, unload_plugin::slowCallback, ec);
    return ec ? unload_plugin::failed(ec, "watching the safety event") : 0;
}

/// Waits until the slow callback is running; 0 then, 2 after its deadline,
/// which only a stall reaches.
UNLOAD_PLUGIN_EXPORT int plugin_await_callback() {
    std::unique_lock<std::mutex> lock(unload_plugin::mutex);
    if (unload_plugin::changed.wait_for(lock, std::chrono::seconds(60), [] { return unload_plugin::callbackRunning; }))
        return 0;
    std::fputs("the callback did not run\n", stderr);
    return 2;
}

/// Disconnects (or, with `destroyOnly`, does not) and destroys the robot; 0
/// on success. A callback still running sees the release begin.
UNLOAD_PLUGIN_EXPORT int plugin_release(int destroyOnly) {
    {
        std::lock_guard<std::mutex> lock(unload_plugin::mutex);
        unload_plugin::releasing = true;
    }
    unload_plugin::changed.notify_all();
    std::error_code ec;
    if (destroyOnly == 0) unload_plugin::robot->disconnectFromRobot(ec);
    unload_plugin::robot.reset();
    return ec ? unload_plugin::failed(ec, "disconnecting") : 0;
}
