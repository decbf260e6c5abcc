#pragma once

// How a robot argument (`self` above all) reaches its library object. A
// robot class's Python type derives from several registered C++ classes
// through a virtual base, so the binding library finds the object of the
// class a method wants by trying that class's derived classes one after
// another, and each miss raises and clears a Python AttributeError on the
// way: a getter on a robot of a late-registered class spent more time there
// than in the library. The library object of a robot is always exactly the
// class its Python type was registered with, so the distance from it to the
// wanted class is fixed per pair of classes: the first load of each pair
// takes the binding library's way and keeps the distance, later loads add
// it to the held object's address.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>
#include <typeinfo>

#include "tanduSDK/robot.h"

namespace pythonBind {

/// The object of class `wanted` inside the library object that `source`
/// holds, when an earlier load of that pair kept its distance; else null.
/// Needs the interpreter lock.
void* knownRobotPart(pybind11::handle source, const std::type_info& wanted);

/// Keeps the distance from the object `source` holds to `part`, its object
/// of class `wanted`, as the binding library found it.
void keepRobotPart(pybind11::handle source, const std::type_info& wanted, const void* part);

/// Throws MadeInAnotherProcess (robot_gate.h) for a robot made in the parent
/// of this forked process. Checked as every robot argument, `self` above all,
/// is loaded: every method of a robot keeps the rule that way, whether or not
/// it passes the robot's gate.
void checkMadeInThisProcess(const qorvex::BaseRobot& robot);

}  // namespace pythonBind

namespace pybind11::detail {

template <class Robot>
class type_caster<Robot, std::enable_if_t<std::is_base_of_v<qorvex::BaseRobot, Robot>>>
    : public type_caster_base<Robot> {
public:
    bool load(handle source, bool convert) {
        if (void* part = pythonBind::knownRobotPart(source, typeid(Robot))) {
            this->value = part;
        } else {
            if (!type_caster_base<Robot>::load(source, convert)) return false;
            pythonBind::keepRobotPart(source, typeid(Robot), this->value);
        }
        if (this->value != nullptr) pythonBind::checkMadeInThisProcess(*static_cast<const Robot*>(this->value));
        return true;
    }
};

}  // namespace pybind11::detail
