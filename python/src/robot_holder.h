#pragma once

// The holder of every Python robot object, and of the other library objects
// the module owns on the heap (models, force control, welding services).
// Deleting a robot stops it and joins the library's threads, one of which may
// be waiting for the interpreter lock to deliver an event; so the deletion
// runs with the lock released. When the last reference goes while a library
// event is being delivered (inside the callable, or as the delivery lets go
// of the callable's copy, the information dict or an exception's traceback),
// the deleting thread may be the very thread the deletion must join: the
// object is then deleted on a thread of its own instead, and the
// interpreter's exit waits for that deletion: a robot still stopping its
// threads while the process destroys its statics would log into a destroyed
// logger.

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "robot_caster.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

/// Whether this thread is delivering a library event to Python right now:
/// from before the delivery asks for the interpreter lock until it has let
/// go of it. Every library thread that reaches Python does so in a delivery.
bool deliveringEvent();

/// Hands `deleteRobot` to a new detached thread.
void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot);

/// Waits until every deletion handed to its own thread has ended or `limit`
/// has passed; reports whether they all ended. Call without the interpreter
/// lock; polls, so that nothing it waits on can be destroyed under the
/// deleting threads.
bool waitForDeletionsOnOwnThreads(std::chrono::milliseconds limit);

/// Drops the call gate (robot_gate.h) of a robot that is being deleted; no
/// call can run on it any more.
void forgetRobotGate(const qorvex::BaseRobot& robot);

struct RobotDeleter {
    template <class Robot>
    void operator()(Robot* robot) const {
        if (robot == nullptr) return;
        if constexpr (std::is_base_of_v<qorvex::BaseRobot, Robot>) forgetRobotGate(*robot);
        if (deliveringEvent()) {
            // With or without the interpreter lock: a share released after
            // the callable returned is released on the library's thread too.
            deleteOnOwnThread([](void* doomed) { delete static_cast<Robot*>(doomed); }, robot);
        } else if (!Py_IsInitialized() || !PyGILState_Check()) {
            delete robot;
        } else {
            pybind11::gil_scoped_release release;
            delete robot;
        }
    }
};

template <class Robot>
using RobotHolder = std::unique_ptr<Robot, RobotDeleter>;

template <class Robot, class... Args>
RobotHolder<Robot> makeRobot(Args&&... args) {
    return RobotHolder<Robot>(std::make_unique<Robot>(std::forward<Args>(args)...).release());
}

/// The `__init__` of a robot class whose library constructor takes the
/// addresses (strings) and connects at once. Connecting waits for the
/// controller, so it runs without the interpreter lock; a constructor that
/// throws hands nothing over, and the guard takes the lock back.
template <class Robot, class... Addresses>
auto connectingInit() {
    return pybind11::init([](const Addresses&... addresses) {
        pybind11::gil_scoped_release release;
        return makeRobot<Robot>(addresses...);
    });
}

}  // namespace pythonBind
