#pragma once

// The profile both motion generators give one coordinate: a ramp up, a cruise
// and a ramp down, each ramp a cubic-in-time acceleration pulse, so that
// velocity and acceleration are continuous and zero at both ends. Planning
// (square roots) happens once; evaluating is closed-form and allocates
// nothing, for the loop thread.

#include <cmath>
#include <string>

namespace qorvex::internal {

// One comparison decides "standing still" for planning and evaluating alike:
// with two comparisons a distance right at the threshold was planned as
// standing but evaluated as already arrived, ending a move at once.
inline constexpr double kStandstill = 1e-6;
inline bool standsStill(double distance) { return std::abs(distance) <= kStandstill; }

struct ProfileLimits {
    double velocity = 0;
    double acceleration = 0;  // at the start
    double deceleration = 0;  // at the goal
};

struct SmoothProfile {
    double distance = 0;  // signed
    double velocity = 0;  // cruise velocity, magnitude
    double t1 = 0;        // end of the ramp up, s
    double t2 = 0;        // start of the ramp down, s
    double tf = 0;        // end, s
    double s1 = 0;        // displacement at t1, signed

    // The time a coordinate moving `distance` needs on its own.
    static double ownDuration(double distance, const ProfileLimits& limits);
    // Plans `distance` (which must move) to take `duration` (at least its own
    // duration): the smallest cruise velocity that makes it.
    void plan(double distance, double duration, const ProfileLimits& limits);
    // The displacement at `t` of a planned, moving coordinate.
    double displacementAt(double t) const;
    bool arrivedAt(double t) const { return t >= tf; }
};

// ArgumentException for a value that is not finite, naming `what`.
void requireFinite(double value, const char* what);
// ArgumentException for a value not above 0 or not finite, naming `what`.
void requirePositive(double value, const char* what);

}  // namespace qorvex::internal
