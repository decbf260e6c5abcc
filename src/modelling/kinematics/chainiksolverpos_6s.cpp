/*
 * Solves a six-joint arm in closed form by splitting it at the wrist centre: joints 1 to 3 place
 * that point, joints 4 to 6 then supply the remaining rotation. InverseKinematics lists the
 * candidates, and both solving entry points choose from that list. NearestSolution picks by
 * distance to a seed and restores the seed's turns, while CartToJntWithConf first moves joints 1,
 * 4 and 6 into the requested turns and then picks by configuration flags. Both write the caller's
 * joints as their last step, so a failed call leaves them as they were.
 */
#include "modelling/kinematics/chainiksolverpos_6s.h"

#include "modelling/kinematics/closed_form_ik.h"
#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>
#include <kdl/frames_io.hpp>

#include <cmath>

namespace Model {

namespace {

using closed_form::kSingularWrist;
using closed_form::WrapSnap;

constexpr unsigned int k6sJoints = 6;
// Two joint-1 sides times two elbows times two wrists.
constexpr std::size_t kMaxSolutions = 8;
// Joint numbers count from 1 here, while the angles arrays count from 0.
constexpr int kFlaggedJoints[3] = {1, 4, 6};

struct Geometry {
    double a1, d1, a2, a3, d4, d6;
};

// The initialiser is positional and has to follow the member order of Geometry. d4 is a sum:
// entries of 0.3 and 0.1 give a forearm length of 0.4.
Geometry GeometryOf(const RobDimensions& d) { return Geometry{d[3], d[5], d[8], d[11], d[9] + d[12], d[15]}; }

// Flange pose -> wrist frame: the tool axis becomes the first column and the
// origin moves back to the wrist centre.
KDL::Frame WristFrame(const KDL::Frame& flange, double d6) {
    const KDL::Vector tool_axis = flange.M.UnitZ();
    return KDL::Frame(flange.M * KDL::Rotation::RotY(KDL::PI / 2.0).Inverse(), flange.p - d6 * tool_axis);
}

// Wrist joints from the sine and cosine of joint 1 and of the forearm pitch
// q2 + q3. Column k of the wrist rotation, expressed in the forearm frame
// Rz(q1) Ry(q2 + q3), has x (joint-4 axis) b, y (joint-2 axis) v and z a.
void WristJoints(double c1, double s1, double s23, double c23, const KDL::Frame& wrist, double& q4, double& q5,
                 double& q6) {
    double a[3];
    double b[3];
    double v[3];
    for (int col = 0; col < 3; ++col) {
        const double r0 = wrist.M(0, col);
        const double r1 = wrist.M(1, col);
        const double r2 = wrist.M(2, col);
        const double u = c1 * r0 + s1 * r1;
        v[col] = c1 * r1 - s1 * r0;
        a[col] = s23 * u + c23 * r2;
        b[col] = c23 * u - s23 * r2;
    }
    // The first column of Rx(q4) Ry(q5) Rx(q6) is (cos q5, sin q4 sin q5, -cos q4 sin q5), so v[0]
    // and -a[0] are the sine and cosine of q4, both scaled by sin q5. Taking that scale as
    // positive selects the wrist with q5 in [0, pi].
    q4 = std::atan2(v[0], -a[0]);
    const double norm4 = std::hypot(v[0], a[0]);
    // With sin q5 at zero both inputs vanish and q4 is arbitrary. Sine and cosine then come from
    // the value atan2 returned, which avoids a division by zero and keeps q5 and q6 consistent
    // with that q4.
    const double c4 = norm4 > 0.0 ? -a[0] / norm4 : std::cos(q4);
    const double s4 = norm4 > 0.0 ? v[0] / norm4 : std::sin(q4);
    q5 = std::atan2(s4 * v[0] - c4 * a[0], b[0]);
    // Undoing q4 on the second and third columns leaves the plain sine and cosine of q6. Nothing
    // is divided by sin q5, so this also holds when joint 5 is straight.
    q6 = std::atan2(-c4 * v[2] - s4 * a[2], c4 * v[1] + s4 * a[1]);
}

}  // namespace

ChainIkSolverPos_6s::ChainIkSolverPos_6s(const Model::RobDimensions& dims, const KDL::JntArray& q_min,
                                         const KDL::JntArray& q_max) {
    _configureClosedForm(dims, q_min, q_max, k6sJoints);
}

ChainIkSolverPos_6s::~ChainIkSolverPos_6s() = default;

int ChainIkSolverPos_6s::CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) {
    return NearestSolution(q_init, target.frame, q_out);
}

int ChainIkSolverPos_6s::InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) {
    const Geometry g = GeometryOf(m_rob_dimensions);
    const double l_squared = g.d4 * g.d4 + g.a3 * g.a3;
    // Without an upper arm or a forearm the arm has no reach to speak of.
    if (g.a2 == 0.0 || l_squared == 0.0) return -2;

    if (!IsRigidPose(target)) return -2;
    const KDL::Frame wrist = WristFrame(target, g.d6);
    const KDL::Vector& w = wrist.p;
    // On the base z axis the direction to the wrist centre is undefined, and so is joint 1.
    if (std::fabs(w.y()) < 1e-10 && std::fabs(w.x()) < 1e-10) {
        MODEL_LOG_ERROR("wrist,singular");
        MODEL_LOG_ERROR("wrist=" << wrist);
        MODEL_LOG_ERROR("FLan=" << target);
        return -1;
    }

    // Joint 1 either faces the wrist centre or is turned half a turn away, with the arm reaching
    // over backwards. A wrist centre at x = y = 1 gives pi/4 and -3 pi/4.
    const double q1_candidates[2] = {WrapSnap(std::atan2(w.y(), w.x())), WrapSnap(std::atan2(-w.y(), -w.x()))};
    double c1[2];
    double s1[2];
    double k[2];
    double t[2];
    for (int c = 0; c < 2; ++c) {
        c1[c] = std::cos(q1_candidates[c]);
        s1[c] = std::sin(q1_candidates[c]);
        // k is the forearm's component along the upper arm, from the law of cosines on the
        // distance between joint 2 and the wrist centre. t is the square of the component across
        // it. With a2 = 0.4, d4 = 0.5, a3 = 0 and a squared distance of 0.41, k is 0 and t is
        // 0.25, so the two roots are 0.5 and -0.5 and q3 becomes 0 or -pi.
        k[c] = (w.x() * w.x() + w.y() * w.y() + w.z() * w.z() + g.a1 * g.a1 + g.d1 * g.d1 - g.d4 * g.d4 - g.a3 * g.a3 -
                g.a2 * g.a2 - 2.0 * g.a1 * w.x() * c1[c] - 2.0 * g.a1 * w.y() * s1[c] - 2.0 * g.d1 * w.z()) /
               (2.0 * g.a2);
        t[c] = l_squared - k[c] * k[c];
    }
    // t falls to zero when the arm is fully stretched or folded, and that posture already counts
    // as out of reach. A single failing side is merely skipped in the loop below, which leaves
    // four solutions instead of eight.
    if (t[0] <= 0.0 && t[1] <= 0.0) {
        MODEL_LOG_ERROR("求解K均小于等于0,temp[0]=" << t[0] << " temp[1]=" << t[1]);
        MODEL_LOG_ERROR("wrist=" << wrist);
        MODEL_LOG_ERROR("FLan=" << target);
        return -2;
    }

    solutions.reserve(solutions.size() + kMaxSolutions);
    const double phi0 = std::atan2(g.a3, g.d4);
    const double h = w.z() - g.d1;
    for (int c = 0; c < 2; ++c) {
        if (t[c] <= 0.0) continue;
        const double q1 = q1_candidates[c];
        const double s = std::sqrt(t[c]);
        const double r = w.x() * c1[c] + w.y() * s1[c] - g.a1;
        for (double root : {s, -s}) {
            const double q3 = phi0 - std::atan2(k[c], root);
            // K = L sin(phi0 - q3) and root = L cos(phi0 - q3), with
            // (sin phi0, cos phi0) = (a3, d4) / L, give q3's sine and cosine.
            const double s3 = (g.a3 * root - g.d4 * k[c]) / l_squared;
            const double c3 = (g.d4 * root + g.a3 * k[c]) / l_squared;
            // (a, b) is the offset from joint 2 to the wrist centre seen in the forearm frame, and
            // (r, h) is the same offset in the vertical plane of the arm. The angle between the
            // two is q2 + q3.
            const double a = g.d4 - g.a2 * s3;
            const double b = g.a3 + g.a2 * c3;
            // q2 + q3 is the forearm's pitch; its sine and cosine follow from the
            // same two terms without further trigonometry.
            const double pitch_y = b * r - a * h;
            const double pitch_x = b * h + a * r;
            const double q2 = std::atan2(pitch_y, pitch_x) - q3;
            const double norm = std::hypot(pitch_x, pitch_y);
            // The norm is zero when the wrist centre coincides with joint 2; the angles already
            // computed then stand in for the quotient.
            const double s23 = norm > 0.0 ? pitch_y / norm : std::sin(q2 + q3);
            const double c23 = norm > 0.0 ? pitch_x / norm : std::cos(q2 + q3);
            double q4 = 0.0;
            double q5 = 0.0;
            double q6 = 0.0;
            WristJoints(c1[c], s1[c], s23, c23, wrist, q4, q5, q6);
            // Turning joint 4 by half a turn, mirroring joint 5 and turning joint 6 by half a turn
            // gives the same wrist rotation.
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
    // This counts entries that were in the list beforehand too, so the callers here pass an empty
    // one.
    return static_cast<int>(solutions.size());
}

double ChainIkSolverPos_6s::Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5, double& q6,
                                         const KDL::Frame& wrist) {
    const double s23 = std::cos(q2) * std::sin(q3) + std::sin(q2) * std::cos(q3);
    const double c23 = std::cos(q2) * std::cos(q3) - std::sin(q2) * std::sin(q3);
    WristJoints(std::cos(q1), std::sin(q1), s23, c23, wrist, q4, q5, q6);
    return q6;
}

int ChainIkSolverPos_6s::ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) {
    if (q.rows() < k6sJoints) return -1;
    double a[k6sJoints];
    for (unsigned int i = 0; i < k6sJoints; ++i) a[i] = q(i);
    // The divisor is slightly more than a full turn so that joint 6 at exactly 2 pi keeps its
    // value instead of dropping to 0. An angle of 7.0 becomes about 0.717.
    a[5] = std::fmod(q(5), 2.0 * KDL::PI + 1e-8);
    if (std::fabs(a[4]) < kSingularWrist) return -1;
    for (double& angle : a) angle = closed_form::Snap(angle);
    const double b1 = closed_form::Wrap(a[0]);
    const double b3 = closed_form::Wrap(a[2]);
    const double b5 = closed_form::Wrap(a[4]);

    const Geometry g = GeometryOf(m_rob_dimensions);
    const KDL::Vector w = target.p - g.d6 * target.M.UnitZ();
    const double reach = w.x() * std::cos(b1) + w.y() * std::sin(b1);
    // For positive d4 this is the joint-3 angle at which the forearm lines up with the upper arm,
    // the border between the two elbow solutions. With a3 = 0 it is -pi/2.
    const double elbow_threshold = -std::atan2(g.d4, g.a3);

    // The cfx tests use wrapped angles, while the quarter-turn indices below take the unwrapped
    // ones because they also tell turns apart. Wrist centre behind, elbow not below the threshold
    // and joint 5 negative give 4 + 0 + 1 = 5.
    conf.cfx = (reach < 0.0 ? 4U : 0U) + (b3 < elbow_threshold ? 2U : 0U) + (b5 < 0.0 ? 1U : 0U);
    conf.cf1 = closed_form::QuarterTurnIndex(a[0]);
    conf.cf4 = closed_form::QuarterTurnIndex(a[3]);
    conf.cf6 = closed_form::QuarterTurnIndex(a[5]);
    return 0;
}

int ChainIkSolverPos_6s::NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) {
    if (q_init.rows() < k6sJoints || q_out.rows() < k6sJoints || !AllFinite(q_init, k6sJoints)) return -3;
    // Candidates lie within one turn, so the seed is reduced to the same range and its whole turns
    // are set aside until the choice is made.
    const closed_form::SeedTurns seed = closed_form::SplitSeed(q_init, k6sJoints);

    std::vector<AnglesData> solutions;
    const int m = InverseKinematics(target, solutions);
    if (m < 1) {
        MODEL_LOG_ERROR("SolutionsNum <= 0,SolutionsNum=" << m);
        return m < 0 ? m : -3;
    }

    const AnglesData& nearest = solutions[closed_form::NearestCandidate(solutions, seed, k6sJoints)];

    KDL::JntArray result(k6sJoints);
    // An index below six names the joint whose change was refused; six means that result is
    // complete.
    const unsigned int i = closed_form::KeepSeedTurns(nearest, seed, k6sJoints, m_max_joint_step, &result(0));
    if (i < k6sJoints) {
        MODEL_LOG_ERROR("tempQ=" << std::fabs(nearest.angles[i] - seed.wrapped[i])
                                 << " Nearest[i]=" << nearest.angles[i] << " InitJointPoseTemp[i]=" << seed.wrapped[i]);
        return -3;
    }
    // Limits apply to the angles with their turns restored. Just the nearest candidate is tested,
    // so -2 does not mean that the other candidates break a limit as well.
    if (!CheckAngleIsInLimit(result)) return -2;
    for (unsigned int i = 0; i < k6sJoints; ++i) q_out(i) = result(i);
    return 0;
}

int ChainIkSolverPos_6s::CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) {
    if (q_out.rows() < k6sJoints) return -1;
    std::vector<AnglesData> solutions;
    const int m = InverseKinematics(target.frame, solutions);
    if (m < 1) {
        MODEL_LOG_ERROR("SolutionsNum <= 0,SolutionsNum=" << m);
        return -1;
    }
    // This has to precede the flag and limit tests below, because moving a joint by a turn changes
    // the outcome of both.
    for (AnglesData& candidate : solutions) {
        for (int joint : kFlaggedJoints) InitConfAngleProcess(conf, joint, candidate);
    }

    const bool limits_known = LimitsCover(k6sJoints);
    std::vector<ConfData> flags;
    std::vector<int> indices;
    closed_form::FlagCandidates(
        *this, target.frame, solutions, k6sJoints, conf.cfx,
        [&](const double* angles) {
            // Without known limits each candidate is refused and the call ends in -1. A nearly
            // straight joint 5 is refused as well, matching ConfJudge, which gives no flags there.
            return limits_known && !(std::fabs(angles[4]) < kSingularWrist) &&
                   closed_form::WithinLimits(m_min_joint, m_max_joint, angles, k6sJoints);
        },
        flags, indices);
    if (indices.empty()) {
        MODEL_LOG_ERROR("CfxIndex.size()== 0");
        MODEL_LOG_ERROR("OutputResult < 1,OutputResult=" << -1);
        return -1;
    }

    // The value returned indexes solutions directly, not the shortened indices list.
    const int winner = closed_form::SelectByFlags(indices, flags, conf, kFlaggedJoints, m_conf_flag_tolerance);
    if (winner < 0) {
        MODEL_LOG_ERROR("OutputResult < 1,OutputResult=" << 0);
        return -1;
    }
    closed_form::CopyJoints(solutions[static_cast<std::size_t>(winner)], k6sJoints, q_out);
    return 0;
}

void ChainIkSolverPos_6s::InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles) {
    if (joint != 1 && joint != 4 && joint != 6) return;
    closed_form::MoveJointIntoFlagTurn(conf, joint, angles);
}

int ChainIkSolverPos_6s::ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                          const ConfData& conf, int joint, std::vector<int>& out) {
    // Any other joint number leaves out as it is and reports its present size.
    if (joint != 1 && joint != 4 && joint != 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

int ChainIkSolverPos_6s::ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                                             const ConfData& conf, int joint, std::vector<int>& out) {
    if (joint < 1 || joint > 6) return static_cast<int>(out.size());
    return closed_form::ExpandByFlag(candidates, confs, conf, joint, out);
}

}  // namespace Model
