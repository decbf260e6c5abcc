#pragma once

// The Python objects over what a robot hands out (models, force control,
// welding, arc welding) belong, as the robot does, to the process that made
// them (robot_gate.h). The check is made where every method meets its
// object: as `self` (or any argument of such a class) is loaded, before the
// method's own code runs, so that a method added later needs nothing of its
// own to keep the rule.

#include <pybind11/pybind11.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "robot_gate.h"

namespace pythonBind {

/// Base of the wrappers over an object a robot handed out: holds the gate of
/// that robot, through which their calls pass.
class HandedOutObject {
public:
    explicit HandedOutObject(std::shared_ptr<RobotGate> gate) : gate_(std::move(gate)) {}

    const std::shared_ptr<RobotGate>& gate() const { return gate_; }

    /// Throws MadeInAnotherProcess in the child of a fork of the process
    /// that made the robot. Takes no lock.
    void checkMadeInThisProcess() const {
        if (processGeneration() != 0 && gate_ && gate_->madeInAnotherProcess()) throw MadeInAnotherProcess();
    }

private:
    std::shared_ptr<RobotGate> gate_;
};

}  // namespace pythonBind

namespace pybind11::detail {

template <class Wrapper>
class type_caster<Wrapper, std::enable_if_t<std::is_base_of_v<pythonBind::HandedOutObject, Wrapper>>>
    : public type_caster_base<Wrapper> {
public:
    bool load(handle source, bool convert) {
        if (!type_caster_base<Wrapper>::load(source, convert)) return false;
        if (this->value != nullptr) static_cast<const Wrapper*>(this->value)->checkMadeInThisProcess();
        return true;
    }
};

}  // namespace pybind11::detail
