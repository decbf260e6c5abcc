#pragma once

// Whether joint values and axis indices fit the robot they are meant for.
// Every call that takes joint values, an axis index or a joint count asks
// these before it sends anything, with the robot's axes as the controller
// reported them at connection (0: not known yet, nothing checked; the call
// then fails on the channel anyway).

#include <cstddef>

namespace qorvex::internal {

// Whether `count` joint values fill every axis of a robot with `axes` axes.
// With fewer the controller would take the missing ones from somewhere the
// caller never said; more may be meant for external axes and go as given.
constexpr bool fillsAxes(std::size_t count, long long axes) noexcept {
    return axes <= 0 || count >= static_cast<unsigned long long>(axes);
}

// Whether `count` start joints may guide the choice among the solutions at a
// pose on a robot with `axes` axes: none leaves the choice to the controller;
// any given must fill every axis, as fillsAxes asks.
constexpr bool guidesAxes(std::size_t count, long long axes) noexcept { return count == 0 || fillsAxes(count, axes); }

// Whether `index`, counted from 0, names an axis of a robot with `axes` axes.
constexpr bool namesAxis(long long index, long long axes) noexcept { return axes <= 0 || (index >= 0 && index < axes); }

}  // namespace qorvex::internal
