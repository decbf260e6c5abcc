/*
 * Solves a six-joint arm whose last three axes meet in one point. The wrist centre is found by
 * stepping back from the target along the tool axis; it fixes joints 1 to 3, and the orientation
 * left over fixes joints 4 to 6. Two shoulder, two elbow and two wrist choices give eight
 * candidates, which NearestSolution compares with a seed and CartToJntWithConf with configuration
 * flags. Both refuse singular results and joints outside their limits, and write q_out only after
 * those checks. The four lengths set in the constructor are shared by the solver and ConfJudge.
 */
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"

#include "modelling/kinematics/closed_form_ik.h"
#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>
#include <kdl/frames_io.hpp>

#include <algorithm>
#include <cmath>

namespace Model {

namespace {

using closed_form::WrapSnap;

constexpr unsigned int kVelmo6Joints = 6;
constexpr int kVelmo6FlaggedJoints[3] = {1, 4, 6};
// Half a degree.
constexpr double kSingularBand = 0.008726646259971648;

// Absorbs rounding before acos, which returns NaN for an argument even slightly beyond 1.
double Clamp(double x) { return std::min(1.0, std::max(-1.0, x)); }

// Wrist joints (z-y-z angles of the wrist rotation seen from the forearm)
// from the sine and cosine of joint 1 and of the forearm pitch q2 + q3. The
// forearm frame Rz(q1) Ry(q2 + q3) has z axis u (joint 4), x axis v and y
// axis n (joints 2 and 3).
void Velmo6WristJoints(double c1, double s1, double s23, double c23, const KDL::Frame& wrist, double& q4, double& q5,
                       double& q6) {
    const KDL::Vector u(c1 * s23, s1 * s23, c23);
    const KDL::Vector v(c1 * c23, s1 * c23, -s23);
    const KDL::Vector n(-s1, c1, 0.0);
    const KDL::Vector x_f = wrist.M.UnitX();
    const KDL::Vector y_f = wrist.M.UnitY();
    const KDL::Vector z_f = wrist.M.UnitZ();
    const double n_z = KDL::dot(n, z_f);
    // n_z and v_z are the tool axis's components across the forearm. Their length is sin q5 and
    // their direction is q4.
    const double v_z = KDL::dot(v, z_f);
    // q5 from its sine and cosine: acos of a cosine near 1 loses half the
    // digits. Near a straight wrist q4 and q6 each come from vanishing terms
    // but their sum does not: q6 takes what the sum leaves.
    q5 = std::atan2(std::hypot(n_z, v_z), KDL::dot(u, z_f));
    q4 = std::atan2(n_z, v_z);
    if (q5 < closed_form::kSumBand) {
        // With q5 near 0 joints 4 and 6 turn about the same line, and this angle is q4 + q6. If it
        // is 50 degrees and q4 came out as 20, q6 becomes 30.
        const double sum = std::atan2(KDL::dot(n, x_f) - KDL::dot(v, y_f), KDL::dot(v, x_f) + KDL::dot(n, y_f));
        q6 = closed_form::Wrap(sum - q4);
    } else {
        q6 = std::atan2(KDL::dot(u, y_f), -KDL::dot(u, x_f));
    }
}

}  // namespace

ChainIkSolverPos_VELMO_6::ChainIkSolverPos_VELMO_6(const Model::RobDimensions& dims, const KDL::JntArray& q_min,
                                                   const KDL::JntArray& q_max)
    : m_d1(dims[2] + dims[5]), m_l23(dims[8]), m_l35(dims[11] + dims[14]), m_d6(dims[17] + dims[20]) {
    _configureClosedForm(dims, q_min, q_max, kVelmo6Joints);
}

ChainIkSolverPos_VELMO_6::~ChainIkSolverPos_VELMO_6() = default;

int ChainIkSolverPos_VELMO_6::CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target,
                                        KDL::JntArray& q_out) {
    return NearestSolution(q_init, target.frame, q_out);
}

bool ChainIkSolverPos_VELMO_6::SetJntLimit(KDL::JntArray q_min, KDL::JntArray q_max) {
    // Both arrays must have exactly six rows; otherwise the limits already stored stay in force.
    if (q_min.rows() != kVelmo6Joints || q_max.rows() != kVelmo6Joints) return false;
    m_min_joint = std::move(q_min);
    m_max_joint = std::move(q_max);
    return true;
}

int ChainIkSolverPos_VELMO_6::InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) {
    // Without both links there is no elbow to solve for.
    if (!(m_l23 > 0.0) || !(m_l35 > 0.0) || !IsRigidPose(target)) return -2;

    const KDL::Vector w = target.p - m_d6 * target.M.UnitZ();
    // With the wrist centre on the axis of joint 1, any q1 would fit. Returning here also keeps
    // rho, a divisor below, above zero.
    if (std::fabs(w.x()) < 1e-11 && std::fabs(w.y()) < 1e-11) {
        MODEL_LOG_ERROR("px=" << w.x() << " py=" << w.y());
        return -1;
    }
    const double h = w.z() - m_d1;
    // Squared distance from shoulder to wrist centre. With links 0.4 and 0.3 it has to lie between
    // 0.01 and 0.49.
    const double k = w.x() * w.x() + w.y() * w.y() + h * h;
    const double stretched = m_l23 + m_l35;
    const double folded = m_l23 - m_l35;
    // The folded arm cannot reach nearer than |l23 - l35|; solving such a
    // target as a folded elbow would return joints that miss it.
    if (k > stretched * stretched || k < folded * folded) {
        MODEL_LOG_ERROR("目标点超出运动范围,l23=" << m_l23 << " l35=" << m_l35 << " d25=" << std::sqrt(k) << "\n"
                                                  << " FLan=" << target);
        return -2;
    }

    // Law of cosines; within the range tested above, the clamp has only rounding to remove. Links
    // 0.4 and 0.3 with k = 0.25 give c3 = 0 and elbows of plus and minus 90 degrees.
    const double c3 = Clamp((k - m_l23 * m_l23 - m_l35 * m_l35) / (2.0 * m_l23 * m_l35));
    const double elbows[2] = {std::acos(c3), -std::acos(c3)};
    const double shoulders[2] = {std::atan2(w.y(), w.x()), std::atan2(-w.y(), -w.x())};
    const KDL::Frame wrist(target.M, w);

    // A successful call appends eight entries, even where some coincide, as the two elbows do for
    // a stretched arm. The value returned is the size of the whole list, earlier entries included.
    solutions.reserve(solutions.size() + 8);
    // Joint 1 points at the wrist centre or away from it.
    const double rho = std::hypot(w.x(), w.y());
    for (int side = 0; side < 2; ++side) {
        const double q1 = shoulders[side];
        const double sign = side == 0 ? 1.0 : -1.0;
        const double c1 = sign * w.x() / rho;
        const double s1 = sign * w.y() / rho;
        // Distance of the wrist centre along the direction joint 1 faces: rho for the first side,
        // -rho for the second.
        const double r = w.x() * c1 + w.y() * s1;
        for (double q3 : elbows) {
            // cos q3 is c3 itself; sin q3 carries the elbow's sign.
            const double s3 = (q3 < 0.0 ? -1.0 : 1.0) * std::sqrt(1.0 - c3 * c3);
            // a and b are the wrist centre's position along and across the first link, with the
            // elbow bent by q3.
            const double a = m_l23 + m_l35 * c3;
            const double b = m_l35 * s3;
            // Solves r = a sin q2 + b cos q2 and h = a cos q2 - b sin q2, up to a common factor
            // that atan2 ignores. For a = 0.4, b = 0.3, r = 0.5, h = 0 the terms are 0.2 and 0.15,
            // so q2 is about 53.13 degrees.
            const double pitch_y = a * r - b * h;
            const double pitch_x = b * r + a * h;
            const double q2 = std::atan2(pitch_y, pitch_x);
            const double norm = std::hypot(pitch_x, pitch_y);
            // Dividing by the length gives the sine and cosine of q2 without evaluating them from
            // the angle again.
            const double s2 = norm > 0.0 ? pitch_y / norm : std::sin(q2);
            const double c2 = norm > 0.0 ? pitch_x / norm : std::cos(q2);
            double q4 = 0.0;
            double q5 = 0.0;
            double q6 = 0.0;
            // The third and fourth arguments are the sine and cosine of q2 + q3 by the addition
            // formulas.
            Velmo6WristJoints(c1, s1, c2 * s3 + s2 * c3, c2 * c3 - s2 * s3, wrist, q4, q5, q6);
            // Turning joints 4 and 6 by half a turn and negating joint 5 gives the same
            // orientation, so each arm posture has two wrists. The sums can pass pi and are
            // wrapped below.
            const double wrists[2][3] = {{q4, q5, q6}, {q4 + KDL::PI, -q5, q6 + KDL::PI}};
            for (const auto& wrist_joints : wrists) {
                AnglesData solution;
                solution.angles[0] = WrapSnap(q1);
                solution.angles[1] = WrapSnap(q2);
                solution.angles[2] = WrapSnap(q3);
                solution.angles[3] = WrapSnap(wrist_joints[0]);
                solution.angles[4] = WrapSnap(wrist_joints[1]);
                solution.angles[5] = WrapSnap(wrist_joints[2]);
                solutions.push_back(solution);
            }
        }
    }
    return static_cast<int>(solutions.size());
}

bool ChainIkSolverPos_VELMO_6::Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5, double& q6,
                                            const KDL::Frame& wrist) const {
    // Gives the same wrist angles as InverseKinematics for joints 1 to 3 passed as angles; the
    // result is true for any input.
    const double s23 = std::cos(q2) * std::sin(q3) + std::sin(q2) * std::cos(q3);
    const double c23 = std::cos(q2) * std::cos(q3) - std::sin(q2) * std::sin(q3);
    Velmo6WristJoints(std::cos(q1), std::sin(q1), s23, c23, wrist, q4, q5, q6);
    return true;
}

int ChainIkSolverPos_VELMO_6::ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) {
    if (q.rows() < kVelmo6Joints) return -1;
    double b[kVelmo6Joints];
    for (unsigned int i = 0; i < kVelmo6Joints; ++i) b[i] = q(i);
    // The divisor is slightly more than a turn, so a joint 6 at exactly 2 pi keeps that value and
    // isn't folded to 0.
    b[5] = std::fmod(q(5), 2.0 * KDL::PI + 1e-8);
    for (double& angle : b) angle = closed_form::Snap(angle);
    // The branch bits need angles within one turn, while cf1 and cf4 are taken from values that
    // keep their turns.
    const double c1 = closed_form::Wrap(b[0]);
    const double c3 = closed_form::Wrap(b[2]);
    const double c5 = closed_form::Wrap(b[4]);

    const KDL::Vector w = target.p - m_d6 * target.M.UnitZ();
    const double reach = w.x() * std::cos(c1) + w.y() * std::sin(c1);
    // The three bits mirror the three two-way choices in InverseKinematics. With q1 = 0, w.x =
    // -0.2, q3 = -90 and q5 = 30 degrees, cfx is 4 + 2 + 0 = 6. A value of exactly 0 leaves its
    // bit clear.
    conf.cfx = (reach < 0.0 ? 4U : 0U) + (c3 < 0.0 ? 2U : 0U) + (c5 < 0.0 ? 1U : 0U);
    conf.cf1 = closed_form::QuarterTurnIndex(b[0]);
    conf.cf4 = closed_form::QuarterTurnIndex(b[3]);
    conf.cf6 = closed_form::QuarterTurnIndex(b[5]);
    return 0;
}

bool ChainIkSolverPos_VELMO_6::IsSingular(const double* q) const {
    // Joint 3 near 0 means a stretched arm, joint 5 near 0 a straight wrist; either one is enough.
    return (-kSingularBand < q[2] && q[2] < kSingularBand) || (-kSingularBand < q[4] && q[4] < kSingularBand);
}

bool ChainIkSolverPos_VELMO_6::IsSingular(const KDL::JntArray& q) const {
    // An array that is too short counts as singular, which makes NearestSolution refuse it as a
    // seed.
    if (q.rows() < kVelmo6Joints) return true;
    const double joints[kVelmo6Joints] = {q(0), q(1), q(2), q(3), q(4), q(5)};
    return IsSingular(joints);
}

bool ChainIkSolverPos_VELMO_6::IsInRange(const double* q, unsigned int& joint) const {
    // Stops at the first joint that fails and reports its zero-based index; a joint with no stored
    // limit fails too. On success the caller's index isn't written.
    for (unsigned int i = 0; i < kVelmo6Joints; ++i) {
        if (!LimitsCover(i + 1)) {
            joint = i;
            return false;
        }
        if (!WithinLimitBand(q[i], m_min_joint(i) - closed_form::kLimitMargin,
                             m_max_joint(i) + closed_form::kLimitMargin)) {
            MODEL_LOG_ERROR("ik is not in range"
                            << " i=" << i << " q(i)=" << q[i] * KDL::rad2deg << " m_max_joint(i)="
                            << m_max_joint(i) * KDL::rad2deg << " m_min_joint(i)=" << m_min_joint(i) * KDL::rad2deg);
            joint = i;
            return false;
        }
    }
    return true;
}

bool ChainIkSolverPos_VELMO_6::IsInRange(const KDL::JntArray& q, unsigned int& joint) const {
    if (q.rows() < kVelmo6Joints) {
        // The index reported is that of the first joint the array lacks.
        joint = q.rows();
        return false;
    }
    const double joints[kVelmo6Joints] = {q(0), q(1), q(2), q(3), q(4), q(5)};
    return IsInRange(joints, joint);
}

int ChainIkSolverPos_VELMO_6::NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target,
                                              KDL::JntArray& q_out) {
    if (q_out.rows() < kVelmo6Joints || !AllFinite(q_init, kVelmo6Joints) || IsSingular(q_init)) return -1;
    const closed_form::SeedTurns seed = closed_form::SplitSeed(q_init, kVelmo6Joints);

    std::vector<AnglesData> solutions;
    if (InverseKinematics(target, solutions) < 1) return -1;

    const AnglesData& nearest = solutions[closed_form::NearestCandidate(solutions, seed, kVelmo6Joints)];

    KDL::JntArray result(kVelmo6Joints);
    // An index below six names the joint that could not be kept in the seed's turn; six means that
    // the result is complete.
    const unsigned int i = closed_form::KeepSeedTurns(nearest, seed, kVelmo6Joints, m_max_joint_step, &result(0));
    if (i < kVelmo6Joints) {
        // The code tells where the seed of that joint stood: 200 degrees gives -3, -200 gives -4,
        // and a value within half a turn of zero gives -5.
        if (q_init(i) > KDL::PI) return -3;
        if (q_init(i) < -KDL::PI) return -4;
        return -5;
    }
    // The seed passed this test before solving, but the solution can still land in the half-degree
    // band.
    if (IsSingular(result)) return -1;
    if (!CheckAngleIsInLimit(result)) return -2;
    for (unsigned int i = 0; i < kVelmo6Joints; ++i) q_out(i) = result(i);
    return 0;
}

int ChainIkSolverPos_VELMO_6::CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target,
                                               KDL::JntArray& q_out) {
    const int code = ChainIkSolverPosAnalytical::CartToJntNearest(q_init, target, q_out);
    // The code is tested first, so q_out is read only after a successful solve. A wrist bent far
    // enough keeps the base class's result.
    if (code != 0 || !(std::fabs(q_out(4)) < closed_form::kSingularMiddleJoint)) return code;
    // A straight wrist fixes only q4 + q6: the candidates split it arbitrarily.
    closed_form::HoldSeedAcrossSingularPair(q_out(4), q_init(3), q_init(5), {m_min_joint(3), m_max_joint(3)},
                                            {m_min_joint(5), m_max_joint(5)}, q_out(3), q_out(5));
    return 0;
}

int ChainIkSolverPos_VELMO_6::CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf,
                                                KDL::JntArray& q_out) {
    if (q_out.rows() < kVelmo6Joints) return -1;
    std::vector<AnglesData> solutions;
    if (InverseKinematics(target.frame, solutions) < 1) return -1;
    for (AnglesData& candidate : solutions) {
        // Flags and limits depend on the turn a joint is in, so the turns are set before the
        // candidates are judged.
        for (int joint : kVelmo6FlaggedJoints) InitConfAngleProcess(conf, joint, candidate);
    }

    std::vector<ConfData> flags;
    std::vector<int> indices;
    closed_form::FlagCandidates(
        *this, target.frame, solutions, kVelmo6Joints, conf.cfx,
        [&](const double* angles) {
            unsigned int joint = 0;
            // The singularity test runs first, so a singular candidate does not also log a range
            // error. The joint index is needed for the call and then dropped.
            return !IsSingular(angles) && IsInRange(angles, joint);
        },
        flags, indices);
    if (indices.empty()) return -2;

    const int winner = closed_form::SelectByFlags(indices, flags, conf, kVelmo6FlaggedJoints, m_conf_flag_tolerance);
    // Candidates passed the checks, but none was selected by its flags; -2 above means that none
    // passed at all.
    if (winner < 0) return -3;
    closed_form::CopyJoints(solutions[static_cast<std::size_t>(winner)], kVelmo6Joints, q_out);
    return 0;
}

void ChainIkSolverPos_VELMO_6::InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles) {
    // Joints without a flag of their own keep their angle.
    if (joint != 1 && joint != 4 && joint != 6) return;
    closed_form::MoveJointIntoFlagTurn(conf, joint, angles);
}

int ChainIkSolverPos_VELMO_6::ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                               const ConfData& conf, int joint, std::vector<int>& out) {
    // For another joint the list stays as it is, and its present size is the result.
    if (joint != 1 && joint != 4 && joint != 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

}  // namespace Model
