#pragma once

// The Python force-control classes PyForceControl<N>: each object owns one
// force-control object (qorvex::ForceControl_T<N>) on the heap until its
// `reset`. The object holds a share of the robot's command channel, so it
// works without the robot object; the share goes with `reset` or with the
// Python object.
//
// Calls release the interpreter lock (waitCondition may wait 600 s), so two
// Python threads can reach one object at once. The library wants one caller
// at a time per object, hence the object's own mutex; and a `reset` on one
// thread must not pull the object away from a call on another, hence each
// call keeps the object alive until it returns. A reset object is then
// deleted by the last call that used it.
//
// Calls pass the gate of the robot that made the object (robot_gate.h):
// beside the robot's lifecycle calls those that may change the robot
// (starting force control, its settings) are refused, and in the child of a
// fork every call raises RuntimeError.

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "handed_out_object.h"
#include "lock_release.h"
#include "robot_adapter.h"
#include "robot_gate.h"
#include "robot_holder.h"
#include "tanduSDK/force_control.h"
#include "tanduSDK/robot_types.h"

namespace pythonBind {

template <unsigned short N>
class PyForceControl : public HandedOutObject {
public:
    using Held = qorvex::ForceControl_T<N>;
    using Robot = qorvex::Cobot<N>;
    using Joints = std::array<double, N>;

    PyForceControl(std::shared_ptr<RobotGate> gate, Held&& held)
        : HandedOutObject(std::move(gate)), held_(new Guarded{std::move(held), {}}, RobotDeleter()) {}
    PyForceControl(PyForceControl&&) noexcept = default;
    PyForceControl& operator=(PyForceControl&&) noexcept = default;
    PyForceControl(const PyForceControl&) = delete;
    PyForceControl& operator=(const PyForceControl&) = delete;

    /// Runs `call(held, code)` by callReleased, alone on the held object,
    /// through the robot's gate as a call of `kind`. RuntimeError after
    /// `reset`, before anything is called.
    template <class Call>
    auto run(pybind11::dict& ec, Call&& call, RobotCall::Kind kind = RobotCall::changing) {
        if (!held_) throw std::runtime_error("the force-control object was reset; make a new one");
        std::shared_ptr<Guarded> pin = held_;
        return callReleased(
            gate(), ec,
            [&](std::error_code& code) {
                // Declared first, so that a reset object is deleted here, after
                // the lock is let go and before the interpreter lock is taken.
                std::shared_ptr<Guarded> kept = std::move(pin);
                std::lock_guard<std::mutex> alone(kept->mutex);
                return call(kept->object, code);
            },
            kind);
    }

    /// Lets go of the force-control object (and its channel share) now, or,
    /// while a call on another thread uses it, when that call returns. Once
    /// reset, the object's methods raise RuntimeError; a second reset does
    /// nothing.
    void reset() { held_.reset(); }

private:
    struct Guarded {
        Held object;
        std::mutex mutex;
    };

    // Shared only with the calls in flight; deleted as a robot is, since
    // the last share of a channel joins its thread.
    std::shared_ptr<Guarded> held_;
};

/// A new wrapper over a new force-control object of `robot`, whose
/// construction registers this client for the controller's force-control
/// answers, a changing call; the wait runs without the interpreter lock.
/// RuntimeError beside a lifecycle call and in the child of a fork.
template <unsigned short N>
PyForceControl<N> forceControlOf(qorvex::Cobot<N>& robot) {
    const LockRelease release;
    std::shared_ptr<RobotGate> gate = robotGate(robot);
    const RobotCall passage(gate, RobotCall::changing);
    if (passage.refused()) throw std::runtime_error("forceControl: " + passage.refusal().message());
    return PyForceControl<N>(std::move(gate), robot.forceControl());
}

}  // namespace pythonBind
