#pragma once
// Building blocks shared by the closed-form inverse kinematics solvers: angle
// wrapping and snapping, the seed's turns, the nearest-candidate rule and the
// selection of a candidate by configuration flags.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

#include <kdl/jntarray.hpp>

#include <cstddef>
#include <vector>

namespace Model {
namespace closed_form {

using AnglesData = ChainIkSolverPosAnalytical::AnglesData;

// A quarter turn plus 1e-10, so that an angle snapped to k quarter turns
// (k > 0) falls into index k - 1 rather than flickering between k - 1 and k.
constexpr double kQuarterTurnDivisor = 1.5707963268948966;
constexpr double kSingularWrist = 1e-10;
constexpr double kLimitMargin = 1e-10;

// Moves x into [-pi, pi] by whole turns; pi and -pi stay as they are. The
// number of turns removed goes to *turns when given.
double Wrap(double x, int* turns = nullptr);
// An angle strictly within 1e-8 of k quarter turns (|k| <= 4) becomes
// exactly k quarter turns.
double Snap(double x);
inline double WrapSnap(double x) { return Snap(Wrap(x)); }
// floor(x / kQuarterTurnDivisor).
int QuarterTurnIndex(double x);

// Angular distance of two angles in [-pi, pi], folded into [0, pi].
double FoldedDistance(double a, double b);

// Below this a middle joint of a z-y-z group (the 7-axis shoulder and wrist,
// the 6-axis Velmo wrist) counts as singular.
constexpr double kSingularMiddleJoint = 1e-7;
// Below this middle joint each outer joint of such a group is ill-conditioned
// while their sum is not, so the solvers take the third joint from the sum.
constexpr double kSumBand = 1e-4;

// The two outer joints of a z-y-z group whose middle joint is singular: the
// pose fixes only their sum. Moves that sum's split toward the seed: the
// seed's first joint is kept and the third takes the rest of the sum (or the
// reverse, when only that keeps both within their bands [lower, upper]).
// Keeping a seed joint turns the flange by about |middle| times the change
// it saves, so a split is taken only while that stays below 1e-10 rad;
// otherwise first and third stay as given. Returns whether they changed.
struct JointBand {
    double lower, upper;
};
bool HoldSeedAcrossSingularPair(double middle, double seed_first, double seed_third, const JointBand& first_band,
                                const JointBand& third_band, double& first, double& third);

// A seed split into its wrapped angles and turn counts.
struct SeedTurns {
    double wrapped[7] = {};
    int turns[7] = {};
};
SeedTurns SplitSeed(const KDL::JntArray& q, unsigned int joints);

// Index of the first candidate with the smallest summed folded distance to
// the wrapped seed over the given 0-based joints. Candidates must not be empty.
std::size_t NearestCandidate(const std::vector<AnglesData>& candidates, const SeedTurns& seed,
                             const unsigned int* joints, unsigned int joint_count);
// The same over the first joint_count (<= 7) joints.
std::size_t NearestCandidate(const std::vector<AnglesData>& candidates, const SeedTurns& seed,
                             unsigned int joint_count);

// Gives a candidate joint the seed's turn: the shorter way round when the two
// lie more than half a turn apart, unchanged below max_step. False (out
// untouched) when the change lies in [max_step, pi].
bool KeepSeedTurn(double nearest, double wrapped_seed, int turns, double max_step, double& out);
// KeepSeedTurn for each of the first `joints` joints, in order, into out.
// Returns the first joint that cannot keep the seed's turn, else `joints`.
unsigned int KeepSeedTurns(const AnglesData& nearest, const SeedTurns& seed, unsigned int joints, double max_step,
                           double* out);

// Whether each of the first `joints` angles lies within its limits widened
// by kLimitMargin.
bool WithinLimits(const KDL::JntArray& q_min, const KDL::JntArray& q_max, const double* angles, unsigned int joints);

// Flag cf1..cf7 of conf for joint 1..7; false for any other joint.
bool FlagOf(const ConfData& conf, int joint, int& flag);
// Moves an angle into the turn a requested quarter-turn index points to.
void MoveIntoFlagTurn(int flag, double& angle);
// MoveIntoFlagTurn for the angle of `joint` (1..7) with conf's flag of it.
void MoveJointIntoFlagTurn(const ConfData& conf, int joint, AnglesData& angles);
// Appends to out the candidates whose flag of `joint` is closest to conf's,
// in input order; returns out's size. An unknown joint, or a candidate
// index outside confs, appends nothing.
int ExpandByFlag(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                 int joint, std::vector<int>& out);

// Chooses among the candidates of `indices` (all of the requested cfx):
// an exact match of the three flagged joints first, else those within
// `tolerance` on each, narrowed joint by joint to the closest. Returns the
// winning candidate index, or -1 when none lies within the tolerance.
int SelectByFlags(const std::vector<int>& indices, const std::vector<ConfData>& confs, const ConfData& conf,
                  const int (&flagged_joints)[3], double tolerance);

// Judges every candidate's flags with the solver's ConfJudge over its first
// `joints` angles, in order, into `flags` (where ConfJudge declines, the
// previous candidate's flags stand) and lists in `indices` the candidates of
// the requested cfx that admit(angles) accepts. admit is asked about
// candidates of the requested cfx only.
template <typename Solver, typename Admit>
void FlagCandidates(Solver& solver, const KDL::Frame& target, const std::vector<AnglesData>& candidates,
                    unsigned int joints, unsigned int cfx, Admit&& admit, std::vector<ConfData>& flags,
                    std::vector<int>& indices) {
    flags.reserve(candidates.size());
    ConfData scratch{};
    KDL::JntArray q(joints);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const double* angles = candidates[k].angles;
        for (unsigned int i = 0; i < joints; ++i) q(i) = angles[i];
        solver.ConfJudge(q, target, scratch);
        flags.push_back(scratch);
        if (scratch.cfx == cfx && admit(angles)) indices.push_back(static_cast<int>(k));
    }
}

// The first `joints` angles of a candidate into q.
void CopyJoints(const AnglesData& candidate, unsigned int joints, KDL::JntArray& q);

}  // namespace closed_form
}  // namespace Model
