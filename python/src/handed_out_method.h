#pragma once

// The robots' methods that hand out a model or a force-control object are
// defined on the robot class when the class of what they return is
// registered, which is after the robot classes: so their signatures name the
// returned class by its Python name, not by its C++ type.

#include <pybind11/pybind11.h>

#include <utility>

namespace pythonBind {

/// Defines `name` on the registered Python class of `Robot`, calling `f`
/// with the robot as `self`.
template <class Robot, class F>
void defHandOut(const char* name, F&& f, const char* doc) {
    pybind11::type robotClass = pybind11::type::of<Robot>();
    robotClass.attr(name) =
        pybind11::cpp_function(std::forward<F>(f), pybind11::name(name), pybind11::is_method(robotClass), doc);
}

}  // namespace pythonBind
