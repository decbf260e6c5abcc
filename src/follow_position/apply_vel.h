#pragma once

// Turns the joint velocities a control law asks for into the joint positions
// of one cycle: each joint's request is clamped to its velocity limit, its
// speed ramps at its acceleration limit (a trapezoid built from per-cycle
// steps), it reverses only from rest, it heads for its stop target one
// degree inside its soft limit no faster than it can still stop before it
// (the others go on: a joint that has to slow down near its limit never
// stops the arm), and no commanded position leaves that window. A joint at
// rest with a request takes it up again every call, so nothing is left
// resting while it is asked to move and has room to.
//
// It integrates its own commands and never reads the arm. Owner's order: fill
// lowerLimit and upperLimit (at least N entries), init, then apply once per
// cycle. Not thread-safe; apply allocates nothing.

#include <array>
#include <vector>

namespace qorvex {

template <unsigned short N>
class ApplyVel {
public:
    ApplyVel();
    virtual ~ApplyVel() = default;

    // Starts afresh at rest from `joints` (rad), `cycleTime` (s) per apply.
    void init(const std::array<double, N>& joints, double cycleTime);
    // One cycle: `velocity` requested (rad/s) -> `positions` to command (rad)
    // and `velocities` actually applied (rad/s).
    void apply(const std::array<double, N>& velocity, std::array<double, N>& positions,
               std::array<double, N>& velocities);
    // +1 when the joint stands at its upper stop target (no room to move on
    // up), -1 at its lower one, 0 otherwise.
    int atLimit(unsigned joint) const;

    double cycleTime = 0.0;
    std::vector<double> lowerLimit;  // rad; the owner fills them
    std::vector<double> upperLimit;
    std::vector<double> velLimit;  // rad/s, seven entries, joint i uses entry i
    std::vector<double> accLimit;  // rad/s^2, seven entries
    std::array<double, N> stopTarget{};
    std::array<double, N> commandPos{};
    std::array<double, N> lastCommandPos{};
    std::array<double, N> lastVelRequest{};
    std::array<double, N> curStep{};     // rad per cycle, never negative
    std::array<double, N> targetStep{};  // rad per cycle, never negative
    double stopThreshold = 1e-9;
    std::array<int, N> direction{};  // +1 up, -1 down, 0 before the first motion
    std::array<double, N> brakeDistance{};
    std::array<bool, N> reversePending{};
    std::array<int, N> phase{};  // see Phase
    std::array<double, N> accStep{};
    double limitMargin = 0.017453292519943295;  // one degree inside both limits

    enum Phase : int { accelerating = 0, cruising = 1, decelerating = 2, stopped = 3 };

private:
    double brakingDistance(double step, unsigned joint) const;
    // The largest step from which the joint still comes to rest within
    // `room` (step and braking distance together); 0 below stopThreshold.
    double largestStepWithin(double room, unsigned joint) const;
    // The largest step the joint may take on towards its stop target.
    double roomLeft(unsigned joint) const;
    // The joint's target step cut to roomLeft.
    void holdWithinRoom(unsigned joint);
    // Direction, stop target and target step of a joint setting off with `request`.
    void setOff(unsigned joint, double request);
    void requests(const std::array<double, N>& velocity, std::array<double, N>& clamped);
    // Every joint's target step zero: the whole arm slows down to rest.
    void brakeAll();
    void comeToRest(unsigned joint, double request);
    void stepTowardsTarget(unsigned joint, double request);
    void move(const std::array<double, N>& clamped);
    void keepInWindow();
};

extern template class ApplyVel<5>;
extern template class ApplyVel<6>;
extern template class ApplyVel<7>;

}  // namespace qorvex
