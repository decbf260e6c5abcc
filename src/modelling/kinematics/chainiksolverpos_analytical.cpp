/*
 * Holds what closed-form inverse kinematics solvers share: picking a candidate, folding it into
 * the joint limits and checking those limits, plus placeholder defaults for the optional queries.
 * A derived solver stores its limits and joint count through _configureClosedForm, which has to
 * happen first because a joint without stored limits is rejected. CartToJntNearest then takes
 * candidates from the derived InverseKinematics, passes each through SolveNearestAngle and keeps
 * the one with the smallest summed joint travel. CheckAngleIsInLimit only tests a position and
 * never folds it.
 */
#include "modelling/kinematics/chainiksolverpos_analytical.h"

#include "checks/rotation_check.h"
#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>

#include <cmath>
#include <utility>

namespace Model {

namespace {

// In radians; it absorbs rounding so that a joint computed right at its limit is still accepted.
constexpr double kLimitMargin = 1e-10;

// The margin widens the range outward, so a value equal to a limit passes. A NaN fails both
// comparisons.
bool StrictlyInside(double v, double lower, double upper) {
    return lower - kLimitMargin < v && v < upper + kLimitMargin;
}

}  // namespace

bool IsRigidPose(const KDL::Frame& pose) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(pose.p(i))) return false;
    }
    return qorvex::internal::isProperRotation(pose.M.data, 3);
}

// Stops at the shorter of the two lengths, so a short array is not reported here; callers must
// check the size themselves.
bool AllFinite(const KDL::JntArray& q, unsigned int joints) {
    for (unsigned int i = 0; i < joints && i < q.rows(); ++i) {
        if (!std::isfinite(q(i))) return false;
    }
    return true;
}

// Starts with a callback that does nothing, so there is a valid target before SetCallBack is used.
ChainIkSolverPosAnalytical::ChainIkSolverPosAnalytical() : m_callback([](unsigned) {}) {}

ChainIkSolverPosAnalytical::~ChainIkSolverPosAnalytical() = default;

void ChainIkSolverPosAnalytical::_configureClosedForm(const RobDimensions& dims, const KDL::JntArray& q_min,
                                                      const KDL::JntArray& q_max, unsigned int joints) {
    m_rob_dimensions = dims;
    m_min_joint = q_min;
    m_max_joint = q_max;
    m_joint_num = static_cast<int>(joints);
    m_max_joint_step = 80.0 * KDL::deg2rad;
    m_conf_flag_tolerance = 3.0;
}

int ChainIkSolverPosAnalytical::CartToJnt(const KDL::JntArray&, const GeneralizedFrame&, KDL::JntArray&) { return -1; }

int ChainIkSolverPosAnalytical::CartToJntWithConf(const GeneralizedFrame&, const ConfData&, KDL::JntArray&) {
    return -100;
}

int ChainIkSolverPosAnalytical::CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target,
                                                 KDL::JntArray& q_out) {
    // A negative count becomes zero here; cast directly, it would turn into a huge unsigned
    // number.
    const unsigned int joints = m_joint_num > 0 ? static_cast<unsigned int>(m_joint_num) : 0U;
    if (q_init.rows() < joints || q_out.rows() < joints) {
        MODEL_LOG_ERROR("轴数错误，q_init=" << q_init.rows() << " q_out=" << q_out.rows());
        return -1;
    }

    if (!AllFinite(q_init, joints)) return -1;
    std::vector<AnglesData> solutions;
    InverseKinematics(target.frame, solutions);
    if (solutions.empty()) {
        MODEL_LOG_ERROR("逆解无解");
        return -1;
    }

    // Trimmed to the solver's joints because SolveNearestAngle demands equal sizes, while q_init
    // may be longer.
    KDL::JntArray seed(joints);
    for (unsigned int j = 0; j < joints; ++j) seed(j) = q_init(j);

    double best_distance = 100000.0;
    std::size_t index_min = 100;
    KDL::JntArray best(joints);
    KDL::JntArray work(joints);
    for (std::size_t k = 0; k < solutions.size(); ++k) {
        // A candidate holds six angles, so the second bound prevents reading past them.
        for (unsigned int j = 0; j < joints && j < 6; ++j) work(j) = solutions[k].angles[j];
        // Folding comes before measuring, since a raw angle can be a full turn away from an
        // equivalent one. With limits of ±3.5, seed 3.0 and candidate -3.0 differ by 6.0, but the
        // folded 3.283 differs by only 0.283.
        if (!SolveNearestAngle(seed, work)) continue;
        double distance = 0.0;
        for (unsigned int j = 0; j < joints; ++j) distance += std::fabs(work(j) - seed(j));
        // The strict comparison keeps the earlier candidate on a tie.
        if (best_distance > distance) {
            best_distance = distance;
            index_min = k;
            best = work;
        }
    }
    if (index_min >= solutions.size()) {
        MODEL_LOG_ERROR("未获取到最近解"
                        << " index_min=" << index_min << " Solutions.size=" << solutions.size());
        return -2;
    }
    // The folded copy is the one that was ranked and limit-checked, so it is
    // the one handed out: near the seed and inside the limits.
    for (unsigned int j = 0; j < joints; ++j) q_out(j) = best(j);
    return 0;
}

int ChainIkSolverPosAnalytical::ConfJudge(const KDL::JntArray&, const KDL::Frame&, ConfData&) { return 0; }

int ChainIkSolverPosAnalytical::GetCurPsi(const KDL::JntArray&, double&) { return 0; }

void ChainIkSolverPosAnalytical::GetCurFeasiblePsiRegion(const KDL::JntArray&, Model::Interval&) {}

bool ChainIkSolverPosAnalytical::SetJntLimit(KDL::JntArray, KDL::JntArray) { return true; }

// The previous callback ends up in the by-value parameter and is destroyed on return.
void ChainIkSolverPosAnalytical::SetCallBack(std::function<void(unsigned)> callback) { m_callback.swap(callback); }

bool ChainIkSolverPosAnalytical::SetInitPara(unsigned, double, double) { return true; }

bool ChainIkSolverPosAnalytical::SolveNearestAngle(const KDL::JntArray& q_init, KDL::JntArray& q_out) {
    if (q_init.rows() != q_out.rows()) {
        MODEL_LOG_ERROR("轴数错误，q_init=" << q_init.rows() << " q_out=" << q_out.rows());
        return false;
    }
    if (!LimitsCover(q_out.rows())) return false;

    // Works on a copy because a later joint can still fail after earlier ones have been folded.
    KDL::JntArray folded = q_out;
    for (unsigned int i = 0; i < folded.rows(); ++i) {
        const double lower = m_min_joint(i);
        const double upper = m_max_joint(i);
        double v = folded(i);
        // First brings the joint into its limits by a single turn. With limits of ±3.14, 4.0
        // becomes -2.283 and passes, while 10.0 becomes 3.717 and rejects the whole candidate.
        if (v > upper + kLimitMargin) {
            v -= 2.0 * KDL::PI;
        } else if (v < lower - kLimitMargin) {
            v += 2.0 * KDL::PI;
        }
        if (!StrictlyInside(v, lower, upper)) return false;
        folded(i) = v;

        // Then looks for the equivalent angle closer to the seed, which exists only when the two
        // are more than half a turn apart.
        const double d = v - q_init(i);
        double w = v;
        if (d > KDL::PI) {
            w = v - 2.0 * KDL::PI;
        } else if (d < -KDL::PI) {
            w = v + 2.0 * KDL::PI;
        } else {
            continue;
        }
        // If the shifted angle breaks a limit, the in-limit value stored above stays, so this step
        // never causes a failure.
        if (StrictlyInside(w, lower, upper)) folded(i) = w;
    }
    q_out = folded;
    return true;
}

bool ChainIkSolverPosAnalytical::CheckAngleIsInLimit(const KDL::JntArray& OutJointPose) {
    for (unsigned int i = 0; i < OutJointPose.rows(); ++i) {
        // Turns the index into a count, so both limit arrays are known to reach joint i before
        // they are read.
        if (!LimitsCover(i + 1)) {
            MODEL_LOG_ERROR("i=" << i << " has no joint limit, limits=" << m_min_joint.rows());
            m_error_text = "第" + std::to_string(i + 1) + "轴超出运动范围, ";
            return false;
        }
        const double v = OutJointPose(i);
        if (!WithinLimitBand(v, m_min_joint(i) - kLimitMargin, m_max_joint(i) + kLimitMargin)) {
            MODEL_LOG_ERROR("i=" << i << " min_joint(i)=" << m_min_joint(i) * KDL::rad2deg << " max_joint(i)="
                                 << m_max_joint(i) * KDL::rad2deg << " OutJointPose(i)=" << v * KDL::rad2deg);
            // The text counts joints from 1, the log from 0. A later successful check does not
            // clear it, so go by the return value first.
            m_error_text = "第" + std::to_string(i + 1) + "轴超出运动范围, ";
            return false;
        }
    }
    return true;
}

int ChainIkSolverPosAnalytical::NearestSolution(const KDL::JntArray&, const KDL::Frame&, KDL::JntArray&) {
    return -100;
}

void ChainIkSolverPosAnalytical::NotifyJointOutOfLimit(unsigned joint) const {
    // SetCallBack may have stored an empty function, and calling one throws
    // std::bad_function_call.
    if (m_callback) m_callback(joint);
}

bool ChainIkSolverPosAnalytical::LimitsCover(unsigned int joints) const {
    return m_min_joint.rows() >= joints && m_max_joint.rows() >= joints;
}

}  // namespace Model
