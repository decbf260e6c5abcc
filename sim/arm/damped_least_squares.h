#pragma once

// Inverse kinematics the way an arm gets there: damped least-squares steps
// from the joints it stands at (Levenberg-Marquardt on the flange's pose
// error). Each step moves the joints along the least-squares answer of the
// Jacobian, damped so that a posture at or near a singularity still takes a
// bounded step; the damping shrinks while the error falls and grows when a
// step overshoots. So a target the arm can reach from where it is converges
// whatever the posture, to the solution nearest the start (what a controller
// takes when no configuration is forced), and one it cannot reach stalls.
// Given joint ranges, the steps stay inside them: a joint at its bound that
// a step would take past it is left out of that step, so that the others
// make up for it where the arm has joints to spare.
//
//   KDL::JntArray solved(chain.getNrOfJoints());
//   if (dampedLeastSquares(chain, target, here, solved) > tolerance) ... out of reach from here ...

#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "sim/arm/joint_limits.h"

namespace tandu::sim {

// Joints of `chain` bringing its tip as near `target` as the steps from
// `from` get (written to `out`), and how far that is: the norm of the pose
// error left, m and rad, below 1e-10 when the target was reached; infinity,
// `out` unchanged, for a seed of the wrong size or a non-finite pose. With
// `within`, the steps keep the joints in its ranges (a seed outside them is
// moved to their nearest bound first). With `positionOnly`, only the tip's
// position counts, its orientation following as it may: the way an arm of
// fewer than six axes, which cannot hold an orientation, moves its flange.
// Allocates its solvers per call: any thread.
double dampedLeastSquares(const KDL::Chain& chain, const KDL::Frame& target, const KDL::JntArray& from,
                          KDL::JntArray& out, const JointRanges* within = nullptr, bool positionOnly = false);

}  // namespace tandu::sim
