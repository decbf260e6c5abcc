#pragma once

// The holder of every Python robot object, and of the other library objects
// the module owns on the heap (models, force control, welding services).
// Deleting a robot stops it and joins the library's threads, one of which may
// be waiting for the interpreter lock to deliver an event; so the deletion
// runs with the lock released. When the last reference goes while a library
// event is being delivered (inside the callable, or as the delivery lets go
// of the callable's copy, the information dict or an exception's traceback),
// the deleting thread may be the very thread the deletion must join: the
// object is then deleted on a thread of its own instead. Such a deletion
// still talks to the controller (a moving robot's stop, the end of its state
// stream), so it must finish before the program acts on that controller
// again: a new robot's construction or connection to the same address waits
// for it (Ctrl-C ends that wait on the main thread). The interpreter's exit
// waits for it too, as long as it takes: a moving robot must be stopped, and
// a robot still stopping its threads while the process destroys its statics
// would log into a destroyed logger. The library counts these deletions with
// its robots' own ends on threads of their own (lifetime/ends_elsewhere.h),
// and forgets them in the child of a fork; the module adds the lock's
// release and Ctrl-C.
//
// In the child of a fork the objects made in the parent are left alone when
// their Python objects go: their threads and sockets are the parent's, and
// deleting them would wait on the parent's sockets or join threads that do
// not exist here. They are leaked in the child, as the library asks.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "lifetime/lifecycle_rule.h"
#include "lock_release.h"
#include "robot_caster.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

class RobotGate;  // robot_gate.h

/// Counts the forks this process descends from: 0 in the process that
/// loaded the module, one more in each child of a fork.
unsigned processGeneration();

/// Whether this thread is delivering a library event to Python right now:
/// from before the delivery asks for the interpreter lock until it has let
/// go of it. Every library thread that reaches Python does so in a delivery.
bool deliveringEvent();

/// Hands `deleteRobot` to a new detached thread, then endRobotDeletion of
/// `gate`, counted under `address` as an end on a thread of its own. Until
/// it returns, new connections to the controller at `address` wait
/// (waitForDeletionsTo); an empty address holds back nothing. Throws
/// std::system_error, having ended the deletion of `gate`, when no thread
/// can be started.
void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot, const std::string& address,
                       std::shared_ptr<RobotGate> gate);

/// Waits until no deletion handed to its own thread for a robot of the
/// controller at `address` is under way, so that a late request of the
/// deleted robot (the stop of its state stream, say) cannot reach the
/// controller after a newer robot's. Returns at once on a thread that
/// delivers an event: the deletion may be joining that very thread. Throws
/// CallInterrupted when Ctrl-C ends the wait (call_interruption.h). Call
/// without the interpreter lock.
void waitForDeletionsTo(const std::string& address);

/// Waits until every deletion handed to its own thread, and every end of a
/// robot the library ran on a thread of its own, has ended: as long as
/// stopping those robots takes, which their request time-outs bound, unless
/// a callback of such a robot never returns. False when Ctrl-C ended the
/// wait first (call_interruption.h), with KeyboardInterrupt set. Call
/// without the interpreter lock.
bool waitForDeletionsOnOwnThreads();

/// Drops the call gate (robot_gate.h) of a robot that is being deleted (no
/// call can run on the robot any more) and holds it as a lifecycle call's
/// until endRobotDeletion, so that the objects the robot handed out make no
/// changing call beside the deletion. Sets `address` to the controller
/// address the gate kept.
std::shared_ptr<RobotGate> beginRobotDeletion(const qorvex::BaseRobot& robot, std::string& address);
void endRobotDeletion(const std::shared_ptr<RobotGate>& gate);

/// Deletes a robot, or another library object the module holds, as above.
/// Made with the object: it knows the process the object belongs to.
struct RobotDeleter {
    unsigned process = processGeneration();

    template <class Robot>
    void operator()(Robot* robot) const {
        if (robot == nullptr) return;
        // Made before a fork: the parent's (above).
        if (process != processGeneration()) return;
        std::string address;
        std::shared_ptr<RobotGate> gate;
        if constexpr (std::is_base_of_v<qorvex::BaseRobot, Robot>) gate = beginRobotDeletion(*robot, address);
        // A delivering thread may be one the deletion joins; with or without
        // the interpreter lock: a share released after the callable returned
        // is released on the library's thread too.
        if (!qorvex::internal::LifecycleRule::endRunsHere(true, deliveringEvent())) {
            deleteOnOwnThread([](void* doomed) { delete static_cast<Robot*>(doomed); }, robot, address,
                              std::move(gate));
        } else if (!Py_IsInitialized() || !PyGILState_Check()) {
            delete robot;
            endRobotDeletion(gate);
        } else {
            const LockRelease release;
            delete robot;
            endRobotDeletion(gate);
        }
    }
};

template <class Robot>
using RobotHolder = std::unique_ptr<Robot, RobotDeleter>;

/// Makes the robot's gate (robot_gate.h) with it, so that the gate knows
/// the robot's process.
void makeRobotGate(const qorvex::BaseRobot& robot);

template <class Robot, class... Args>
RobotHolder<Robot> makeRobot(Args&&... args) {
    RobotHolder<Robot> robot(std::make_unique<Robot>(std::forward<Args>(args)...).release());
    if constexpr (std::is_base_of_v<qorvex::BaseRobot, Robot>) makeRobotGate(*robot);
    return robot;
}

/// Keeps `remoteIP` as the controller address of `robot` (robot_gate.h).
void rememberAddress(const qorvex::BaseRobot& robot, const std::string& remoteIP);

/// The `__init__` of a robot class whose library constructor takes the
/// addresses (strings, the controller's first) and connects at once, once
/// the deletions of earlier robots of that controller have ended.
/// Connecting waits for the controller, so it runs without the interpreter
/// lock; a constructor that throws hands nothing over, and the guard takes
/// the lock back.
template <class Robot, class... Addresses>
auto connectingInit() {
    return pybind11::init([](const std::string& remoteIP, const Addresses&... addresses) {
        const LockRelease release;
        waitForDeletionsTo(remoteIP);
        RobotHolder<Robot> robot = makeRobot<Robot>(remoteIP, addresses...);
        rememberAddress(*robot, remoteIP);
        return robot;
    });
}

}  // namespace pythonBind
