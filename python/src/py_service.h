#pragma once

// The Python classes over an object that a robot hands out and that keeps
// no state of its own (the models, arcwelding.ArcWelding,
// welding.PyWelding): each Python object owns one such object on the heap,
// alone. It holds a share of the robot's command channel and nothing of the
// Python robot, so it works after the robot object is gone and does not
// keep it alive; the share goes with the Python object. Its calls pass the
// robot's gate as the robot's own do (robot_gate.h): beside the robot's
// lifecycle calls those that may change the robot are refused, and in the
// child of a fork every call raises RuntimeError.

#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "handed_out_object.h"
#include "robot_adapter.h"
#include "robot_gate.h"
#include "robot_holder.h"

namespace pythonBind {

template <class Service>
class PyService : public HandedOutObject {
public:
    using Held = Service;

    PyService(std::shared_ptr<RobotGate> gate, Service&& service)
        : HandedOutObject(std::move(gate)), service_(std::make_unique<Service>(std::move(service)).release()) {}
    PyService(PyService&&) noexcept = default;
    PyService& operator=(PyService&&) noexcept = default;
    PyService(const PyService&) = delete;
    PyService& operator=(const PyService&) = delete;

    /// Runs `call(service, code)` by callReleased, through the robot's gate
    /// as a call of `kind`: the wait for the controller lets other Python
    /// threads run. The held objects keep no state and take no lock, so
    /// calls from several threads may overlap; the object lives while the
    /// call holds `self`.
    template <class Call>
    auto run(pybind11::dict& ec, Call&& call, RobotCall::Kind kind = RobotCall::changing) {
        // Only a wrapper that was moved from is empty, and Python never sees
        // one; the check keeps a fault from becoming a null dereference.
        if (!service_) throw std::logic_error("the Python object holds no library object");
        Service& service = *service_;
        return callReleased(
            gate(), ec, [&](std::error_code& code) { return call(service, code); }, kind);
    }

private:
    // Deleted as a robot is: the last share of a channel joins its thread.
    std::unique_ptr<Service, RobotDeleter> service_;
};

/// A new `Wrapper` over what `handOut(robot)` makes, with the robot's gate;
/// RuntimeError in the child of a fork, before anything is made.
template <class Wrapper, class Robot, class HandOut>
Wrapper handedOut(Robot& robot, HandOut handOut) {
    std::shared_ptr<RobotGate> gate = gateInThisProcess(robot);
    return Wrapper(std::move(gate), handOut(robot));
}

}  // namespace pythonBind
