#pragma once

// How far and how fast each joint of the simulated arm may turn, in one
// place: the range of the arm itself, narrowed by the soft limits while they
// are switched on ("safety.soft_limit", robot_class_sim.h), and a speed per
// joint. Whatever moves the joints holds them to these (robot_motion.h): a
// queued target past them is refused, a Cartesian one takes a solution
// inside them, a jog stops at them, a real-time command past them or faster
// than a joint turns ends the motion with a fault; and no joint moves faster
// than its speed between two ticks of the motion.
//
//   const JointRanges limits = sim->extension<JointLimits>().current();
//   if (limits.outside(q)) ... refused ...
//   limits.wrapInto(q, closeTo);   // whole turns that bring q inside, nearest `closeTo`

#include <optional>
#include <string>
#include <vector>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

struct JointRanges {
    std::vector<double> lower, upper;  // rad, one per axis
    std::vector<double> speed;         // rad/s, one per axis

    // The first joint of `q` outside its range; nullopt when all are inside.
    std::optional<std::size_t> outside(const std::vector<double>& q) const;
    // The first joint that moving from `from` to `to` within `seconds` turns
    // faster than its speed; nullopt when none does. A joint commanded at
    // exactly its speed is not too fast: the rounding of a step computed
    // from it (far below any real overshoot) is forgiven.
    std::optional<std::size_t> tooFast(const std::vector<double>& from, const std::vector<double>& to,
                                       double seconds) const;
    // How fast the fastest joint turns moving from `from` to `to` within
    // `seconds`, as a share of its speed (1: at its speed).
    double pace(const std::vector<double>& from, const std::vector<double>& to, double seconds) const;
    // Moves each joint of `q` by whole turns into its range, taking of
    // several the one nearest the same joint of `closeTo`; false (q partly
    // moved) when a joint has none inside.
    bool wrapInto(std::vector<double>& q, const std::vector<double>& closeTo) const;
};

// The arm's own ranges and speeds of a controller of robot type `type` with
// `joints` axes.
JointRanges armRangesOf(const std::string& type, int joints);

class JointLimits : public Extension {
public:
    explicit JointLimits(SimController& sim);

    // The ranges in force now: the arm's, narrowed by the soft limits while
    // they are on. Any thread.
    JointRanges current() const;

private:
    SimController& sim_;
    const JointRanges arm_;
};

}  // namespace tandu::sim
