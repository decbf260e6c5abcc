/*
 * Solves the arm directly with the law of cosines: InverseKinematics turns a target into one
 * candidate per elbow side, and the other solving methods choose between them. NearestSolution, to
 * which CartToJnt forwards, chooses by distance to a seed, while CartToJntWithConf chooses by
 * flags of the kind ConfJudge derives. Both start from a fresh candidate list and write q_out
 * last, so a failed call leaves it alone. Joint numbers passed as an argument count from 1,
 * whereas array indices count from 0.
 */
#include "modelling/kinematics/chainiksolverpos_jq.h"

#include "modelling/kinematics/closed_form_ik.h"

#include <kdl/utilities/utility.h>

#include <algorithm>
#include <cmath>

namespace Model {

namespace {

using closed_form::WrapSnap;

constexpr unsigned int kJqJoints = 4;
// Joint 3 is left out because it slides and so has no quarter turn to flag.
constexpr int kJqFlaggedJoints[3] = {1, 2, 4};
constexpr double kBoundary = 1e-10;

// Stretched (0) or folded (+-pi) elbow.
bool ElbowOnBoundary(double q2) { return std::fabs(q2) < kBoundary || std::fabs(std::fabs(q2) - KDL::PI) < kBoundary; }

bool IsFlaggedJoint(int joint) { return joint == 1 || joint == 2 || joint == 4; }

}  // namespace

ChainIkSolverPos_JQ::ChainIkSolverPos_JQ(const Model::RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max) {
    _configureClosedForm(dims, q_min, q_max, kJqJoints);
}

ChainIkSolverPos_JQ::~ChainIkSolverPos_JQ() = default;

int ChainIkSolverPos_JQ::CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) {
    return NearestSolution(q_init, target.frame, q_out);
}

int ChainIkSolverPos_JQ::InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) {
    const double l1 = m_rob_dimensions[3];
    const double l2 = m_rob_dimensions[6];
    const double z0 = m_rob_dimensions[5] + m_rob_dimensions[8] + m_rob_dimensions[11];
    // Without both links the arm has no elbow to solve for.
    if (l1 == 0.0 || l2 == 0.0 || !IsRigidPose(target)) return -2;

    const double x = target.p.x();
    const double y = target.p.y();
    const double rho_squared = x * x + y * y;
    // The 1e-10 slack, on squared lengths, admits targets that miss the reach limits only by
    // rounding. The clamp below then keeps the cosine within [-1, 1], since acos would give NaN
    // outside it.
    if (rho_squared - 1e-10 > (l1 + l2) * (l1 + l2) || (l1 - l2) * (l1 - l2) > rho_squared + 1e-10) {
        return -2;
    }
    const double c2 = std::min(1.0, std::max(-1.0, (rho_squared - l1 * l1 - l2 * l2) / (2.0 * l1 * l2)));
    // On the joint 1 axis x and y vanish, so joint 1 has no defined angle. Only links of nearly
    // equal length get this far.
    if (std::fabs(y) < 1e-10 && std::fabs(x) < 1e-10) return -1;

    const double q2 = std::acos(c2);
    const double s2 = std::sin(q2);
    const double k1 = l1 + l2 * std::cos(q2);
    // With l1 = l2 = 1 and a target at x = y = 1, c2 is 0 and q2 is 90 degrees. q1a is then
    // atan2(0, 2) = 0, and q1b, which flips the sign of s2, is atan2(2, 0) = 90 degrees.
    const double q1a = std::atan2(k1 * y - l2 * s2 * x, l2 * s2 * y + k1 * x);
    const double q1b = std::atan2(k1 * y + l2 * s2 * x, -l2 * s2 * y + k1 * x);
    const double phi = std::atan2(target.M(1, 0), target.M(0, 0));
    const double q3 = target.p.z() - z0;

    AnglesData positive;
    positive.angles[0] = WrapSnap(q1a);
    positive.angles[1] = WrapSnap(q2);
    positive.angles[2] = q3;
    // Joints 1, 2 and 4 add up to the tool heading phi, so joint 4 takes what the other two leave.
    // The negative candidate adds q2 because its elbow angle is -q2.
    positive.angles[3] = WrapSnap(phi - q1a - q2);
    AnglesData negative;
    negative.angles[0] = WrapSnap(q1b);
    negative.angles[1] = WrapSnap(-q2);
    negative.angles[2] = q3;
    negative.angles[3] = WrapSnap(phi - q1b + q2);
    solutions.reserve(solutions.size() + 2);
    solutions.push_back(positive);
    solutions.push_back(negative);
    return static_cast<int>(solutions.size());
}

int ChainIkSolverPos_JQ::ConfJudge(const KDL::JntArray& q, const KDL::Frame&, ConfData& conf) {
    // A straight or folded elbow belongs to neither side, so cfx would depend on rounding there.
    if (q.rows() < kJqJoints || ElbowOnBoundary(q(1))) return -1;
    const double a1 = closed_form::Snap(q(0));
    const double a2 = closed_form::Snap(q(1));
    conf.cfx = closed_form::Wrap(a2) < 0.0 ? 1U : 0U;
    conf.cf1 = closed_form::QuarterTurnIndex(a1);
    conf.cf2 = closed_form::QuarterTurnIndex(a2);
    conf.cf4 = closed_form::QuarterTurnIndex(q(3));
    return 0;
}

int ChainIkSolverPos_JQ::NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) {
    if (q_init.rows() < kJqJoints || q_out.rows() < kJqJoints || !AllFinite(q_init, kJqJoints)) return -1;
    const closed_form::SeedTurns seed = closed_form::SplitSeed(q_init, 2);

    std::vector<AnglesData> solutions;
    if (InverseKinematics(target, solutions) < 1) return -1;

    const AnglesData& nearest = solutions[closed_form::NearestCandidate(solutions, seed, 2)];

    // Built apart from q_out so that the turn and limit checks can still fail without leaving a
    // partial answer.
    KDL::JntArray result(kJqJoints);
    if (closed_form::KeepSeedTurns(nearest, seed, 2, m_max_joint_step, &result(0)) < 2) return -1;
    result(2) = nearest.angles[2];
    // Joint 4 keeps the candidate's own angle; the seed's turns are carried over for joints 1 and
    // 2 only.
    result(3) = nearest.angles[3];
    if (!CheckAngleIsInLimit(result)) return -2;
    for (unsigned int i = 0; i < kJqJoints; ++i) q_out(i) = result(i);
    return 0;
}

int ChainIkSolverPos_JQ::CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) {
    if (q_out.rows() < kJqJoints) return -1;
    std::vector<AnglesData> solutions;
    if (InverseKinematics(target.frame, solutions) < 1) return -1;
    // Turns are moved first, so that limits and flags are judged on the angles that would be
    // returned.
    for (AnglesData& candidate : solutions) {
        for (int joint : kJqFlaggedJoints) InitConfAngleProcess(conf, joint, candidate);
    }

    // Both candidates share |q2|: on the boundary neither has a defined elbow
    // side.
    const auto on_boundary = [](const AnglesData& c) { return ElbowOnBoundary(c.angles[1]); };
    if (std::any_of(solutions.begin(), solutions.end(), on_boundary)) return -1;

    // When LimitsCover fails, the predicate below is false for each candidate, whatever its
    // angles.
    const bool limits_known = LimitsCover(kJqJoints);
    std::vector<ConfData> flags;
    std::vector<int> indices;
    closed_form::FlagCandidates(
        *this, target.frame, solutions, kJqJoints, conf.cfx,
        [&](const double* angles) {
            return limits_known && closed_form::WithinLimits(m_min_joint, m_max_joint, angles, kJqJoints);
        },
        flags, indices);
    if (indices.empty()) return -1;

    const int winner = closed_form::SelectByFlags(indices, flags, conf, kJqFlaggedJoints, m_conf_flag_tolerance);
    if (winner < 0) return -1;
    closed_form::CopyJoints(solutions[static_cast<std::size_t>(winner)], kJqJoints, q_out);
    return 0;
}

void ChainIkSolverPos_JQ::InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles) {
    if (!IsFlaggedJoint(joint)) return;
    closed_form::MoveJointIntoFlagTurn(conf, joint, angles);
}

int ChainIkSolverPos_JQ::ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                          const ConfData& conf, int joint, std::vector<int>& out) {
    if (!IsFlaggedJoint(joint)) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

int ChainIkSolverPos_JQ::ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                             const ConfData& conf, int joint, std::vector<int>& out) {
    if (joint < 1 || joint > 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

}  // namespace Model
