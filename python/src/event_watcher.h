#pragma once

// Delivers the library's events to Python callables. The library calls back
// on its own threads (the motion queue's, or one thread per notification);
// each delivery takes the interpreter lock, turns the event information into
// a dict and calls the callable of that event's slot.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "ec_dict.h"
#include "lock_release.h"
#include "robot_gate.h"
#include "tanduSDK/base.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

using qorvex::EventCallback;
using qorvex::EventInfo;
/// A Python callable as the binding holds it.
using PyEventHandler = std::function<void(const pybind11::dict&)>;

/// Holds the Python callable of one event kind. The library never holds the
/// callable itself, only `callback` bound to the slot, so replacing or
/// clearing the slot takes effect for every robot at once.
class EventWatcher {
public:
    /// Called by the library on its threads. An empty slot prints "Callback is
    /// not set!" without waiting for the interpreter lock; otherwise the
    /// callable runs with the lock held. An exception raised by the callable is
    /// reported through sys.unraisablehook; nothing leaves this call except the
    /// unwinding by which the interpreter ends a waiting thread at exit, which
    /// must reach the thread's start to end it.
    void callback(const EventInfo& info);

    /// Stores `handler` and returns the callable held before, for the caller
    /// to release once the slot holds the new one. Needs the interpreter lock.
    PyEventHandler replace(PyEventHandler handler);

    /// Whether a delivery through this slot is under way, from before it
    /// asks for the interpreter lock until it has let go of it.
    bool delivering() const { return running_.load() > 0; }

private:
    void deliverLocked(const EventInfo& info);

    PyEventHandler handler_;  // read and written only under the interpreter lock
    // Whether handler_ holds a callable, readable without the lock so that a
    // thread with nothing to deliver does not wait for it.
    std::atomic<bool> hasHandler_{false};
    std::atomic<int> running_{0};
};

/// One slot per Event value 0..8, shared by every robot of the process.
/// Never destroyed: the library's threads deliver through the slots for as
/// long as robots live, which may be after the process's exit has begun.
std::array<EventWatcher, 9>& eventWatchers();

/// The information as a dict (see the bridge's conversion rules in
/// event_watcher.cpp). Needs the interpreter lock.
pybind11::dict eventInfoToDict(const EventInfo& info);

/// Slot of `event`, or null for a value outside 0..8.
EventWatcher* eventWatcherSlot(qorvex::Event event);

/// Stores `handler` in `slot` (releasing the callable held before, or handing
/// it to `replaced` when given) and returns the library callback bound to the
/// slot. Deliveries through it are announced to `gate` when one is given
/// (robot_gate.h).
EventCallback installHandler(EventWatcher& slot, PyEventHandler handler, std::shared_ptr<RobotGate> gate = nullptr,
                             PyEventHandler* replaced = nullptr);

/// Releases the callables of every slot, for good: later installations
/// store nothing. At interpreter exit, so that no callable outlives the
/// interpreter in a slot (the slots are never destroyed). Needs the
/// interpreter lock.
void releaseEventCallables();

/// The gate passage of a watcher's installation on `robot`, a reading call:
/// it asks the controller for reports and changes nothing of the robot.
/// Nothing for the test support's stand-in robots.
template <class Robot>
auto robotCallOf(const Robot& robot) {
    if constexpr (std::is_base_of_v<qorvex::BaseRobot, Robot>) {
        return std::make_optional<RobotCall>(robot, RobotCall::reading);
    } else {
        return 0;
    }
}

/// The code of a passage that keeps its call from running (robot_gate.h);
/// empty when the call runs.
inline std::error_code passageRefusal(const std::optional<RobotCall>& passage) { return passage->refusal(); }
inline std::error_code passageRefusal(int) { return {}; }

/// The gate that deliveries of `event` to `robot` announce themselves to:
/// the robot's, since its lifecycle calls wait for the deliveries of every
/// event (the motion queue's threads and the event callback threads end
/// first); none for the test support's stand-in robots. MadeInAnotherProcess
/// in the child of a fork.

template <class Robot>
std::shared_ptr<RobotGate> deliveryGateOf(const Robot& robot, [[maybe_unused]] qorvex::Event event) {
    if constexpr (std::is_base_of_v<qorvex::BaseRobot, Robot>) {
        return gateInThisProcess(robot);
    } else {
        return nullptr;
    }
}

/// Stores `handler` in `slot`, then runs `watch(callback, code)` (the
/// library's call, given the callback bound to the slot) through `robot`'s
/// gate with the interpreter lock released, and writes the code into `ec`.
/// A call that does not run (refused, or ended by Ctrl-C at the gate) gives
/// the slot, which every robot shares, back what it held before.
template <class Robot, class Watch>
void watchThroughGate(Robot& robot, EventWatcher& slot, PyEventHandler handler, std::shared_ptr<RobotGate> gate,
                      pybind11::dict& ec, Watch&& watch) {
    std::error_code code;
    PyEventHandler before;
    EventCallback callback = installHandler(slot, std::move(handler), std::move(gate), &before);
    bool ran = false;
    try {
        // The library asks the controller to watch the event, or to stop.
        const LockRelease release;
        const auto passage = robotCallOf(robot);
        if (const std::error_code refused = passageRefusal(passage)) {
            code = refused;
        } else {
            watch(callback, code);
            ran = true;
        }
    } catch (...) {
        installHandler(slot, std::move(before));
        throw;
    }
    if (!ran) installHandler(slot, std::move(before));
    writeErrorCode(ec, code);
}

/// Installs `handler` for `event` and hands `robot` the callback bound to its
/// slot; the library's error goes into `ec`. An event outside 0..8 does
/// nothing and leaves `ec` unwritten. The library is called without the
/// interpreter lock.
// An event the enum does not name has no watcher: the call reports it as
// the library does (259), nothing sent, instead of leaving `ec` unwritten.
inline void refuseUnnamedEvent(pybind11::dict& ec) { writeErrorCode(ec, qorvex::internal::makeError(259)); }

template <class Robot>
void setEventWatcher(Robot& robot, qorvex::Event event, PyEventHandler handler, pybind11::dict ec) {
    EventWatcher* slot = eventWatcherSlot(event);
    if (slot == nullptr) return refuseUnnamedEvent(ec);
    watchThroughGate(
        robot, *slot, std::move(handler), deliveryGateOf(robot, event), ec,
        [&](const EventCallback& callback, std::error_code& code) { robot.setEventWatcher(event, callback, code); });
}

/// Empties the slot of `event` and tells `robot` to stop calling back for it.
template <class Robot>
void setNoneEventWatcher(Robot& robot, qorvex::Event event, pybind11::dict ec) {
    EventWatcher* slot = eventWatcherSlot(event);
    if (slot == nullptr) return refuseUnnamedEvent(ec);
    // In the child of a fork the slot stays as the parent left it.
    static_cast<void>(deliveryGateOf(robot, event));
    watchThroughGate(robot, *slot, nullptr, nullptr, ec, [&](const EventCallback&, std::error_code& code) {
        robot.setEventWatcher(event, EventCallback(), code);
    });
}

}  // namespace pythonBind
