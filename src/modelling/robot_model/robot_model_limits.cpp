// Joint limit tests, soft limits, joint motion types and the speed-monitoring
// velocity kinematics of the robot model.
#include "modelling/robot_model/robot_model.h"

#include "modelling/model_log.h"

#include <kdl/jntarrayvel.hpp>

namespace Model {

namespace {

// Every value strictly inside [lo(i) + margin, hi(i) - margin]; the first
// joint outside goes to index.
template <typename Lower, typename Upper>
bool WithinBand(const KDL::JntArray& values, unsigned joints, Lower lo, Upper hi, unsigned& index, double margin) {
    // The caller guarantees that values holds at least `joints` entries. With limits -1 and 1 and
    // a margin of 0.1, 0.85 passes while 0.95 fails. A zero band (both limits 0) rejects even 0,
    // because the comparisons include the edge. When every joint passes, index keeps its old
    // value.
    for (unsigned i = 0; i < joints; ++i) {
        if (values(i) <= lo(i) + margin || values(i) >= hi(i) - margin) {
            index = i;
            return false;
        }
    }
    return true;
}

}  // namespace

bool RobotModel::IsJntPosWithinLimits(const KDL::JntArray& j_pos_in, unsigned& index, double margin) {
    if (!HasOneValuePerJoint(j_pos_in)) {
        MODEL_LOG_ERROR("j_pos_in.rows() != m_joint_num" << '\n');
        return false;
    }
    // The position band is the one last written by ApplyPositionLimits, or by the constructor
    // before that, so the answer changes with EnableJntSoftLimit and DisableJntSoftLimit.
    return WithinBand(
        j_pos_in, m_joint_num, [this](unsigned i) { return m_jnt_limit_lower.q(i); },
        [this](unsigned i) { return m_jnt_limit_upper.q(i); }, index, margin);
}

bool RobotModel::IsJntVelWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) {
    if (!HasOneValuePerJoint(values)) return false;
    // The band is -max_vel to max_vel as the constructor read it from the joint models; switching
    // the soft limits does not alter it.
    return WithinBand(
        values, m_joint_num, [this](unsigned i) { return m_jnt_limit_lower.qdot(i); },
        [this](unsigned i) { return m_jnt_limit_upper.qdot(i); }, index, margin);
}

bool RobotModel::IsJntAccWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) {
    if (!HasOneValuePerJoint(values)) return false;
    return WithinBand(
        values, m_joint_num, [this](unsigned i) { return m_jnt_limit_lower.qdotdot(i); },
        [this](unsigned i) { return m_jnt_limit_upper.qdotdot(i); }, index, margin);
}

bool RobotModel::IsJntTrqWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) {
    if (!HasOneValuePerJoint(values)) return false;
    // The rated torque serves both directions, so a rating of 50 with a margin of 5 accepts
    // torques strictly between -45 and 45.
    return WithinBand(
        values, m_jnt_trq_limit.rows(), [this](unsigned i) { return -m_jnt_trq_limit(i); },
        [this](unsigned i) { return m_jnt_trq_limit(i); }, index, margin);
}

// Only the joint models change here. The limit tests and the inverse kinematics solver go on using
// the previous band until EnableJntSoftLimit copies the new values over. Entries beyond the number
// of joint models are ignored.
int RobotModel::SetJntSoftLimit(KDL::JntArray lower, KDL::JntArray upper) {
    const std::size_t joints = m_robot_joints.size();
    if (lower.rows() < joints || upper.rows() < joints) {
        MODEL_LOG_ERROR("SetJntSoftLimit Failed, lower.rows()=" << lower.rows() << " upper.rows()=" << upper.rows()
                                                                << '\n');
        return 0;
    }
    for (std::size_t i = 0; i < joints; ++i) {
        JointModel& joint = m_robot_joints[i];
        // The upper limit goes first, and a refusal there skips the lower one. If the lower one is
        // refused, this joint has already taken its new upper limit.
        if (!joint.SetSoftUpperPos(upper(static_cast<unsigned>(i))) ||
            !joint.SetSoftLowerPos(lower(static_cast<unsigned>(i)))) {
            MODEL_LOG_ERROR("SetJntSoftLimit Failed, failed asix index is " << i << ", (i from 1 ~ " << joints + 1
                                                                            << ")" << '\n');
            return 0;
        }
    }
    return 1;
}

// Both arrays must have the same length, since only lower's size bounds the loop. The model's own
// band is written before the solver is asked, so it is already in force when the solver answers 0.
int RobotModel::ApplyPositionLimits(const KDL::JntArray& lower, const KDL::JntArray& upper) {
    for (unsigned i = 0; i < lower.rows() && i < m_joint_num; ++i) {
        m_jnt_limit_lower.q(i) = lower(i);
        m_jnt_limit_upper.q(i) = upper(i);
    }
    if (!m_ik_pos_solver) return 1;
    return m_ik_pos_solver->SetJntLimit(lower, upper) ? 1 : 0;
}

int RobotModel::EnableJntSoftLimit() {
    const unsigned joints = static_cast<unsigned>(m_robot_joints.size());
    KDL::JntArray lower(joints), upper(joints);
    for (unsigned i = 0; i < joints; ++i) {
        lower(i) = m_robot_joints[i].m_limits.soft_lower_pos;
        upper(i) = m_robot_joints[i].m_limits.soft_upper_pos;
    }
    // The constructor applies the soft limits as well, so this call is needed after
    // SetJntSoftLimit or to undo DisableJntSoftLimit.
    return ApplyPositionLimits(lower, upper);
}

int RobotModel::DisableJntSoftLimit() {
    // Ten times the allowed range: wide enough never to bind, still finite.
    const unsigned joints = static_cast<unsigned>(m_robot_joints.size());
    KDL::JntArray lower(joints), upper(joints);
    for (unsigned i = 0; i < joints; ++i) {
        // An allowed range of -3 to 3 becomes -30 to 30. The soft limits stored in the joint
        // models stay as they are, which lets EnableJntSoftLimit bring them back.
        lower(i) = 10.0 * m_robot_joints[i].m_limits.min_pos_allowed;
        upper(i) = 10.0 * m_robot_joints[i].m_limits.max_pos_allowed;
    }
    return ApplyPositionLimits(lower, upper);
}

int RobotModel::GetJointMotionType(const unsigned& index) {
    if (index >= m_joint_num) return 0;
    const int type = static_cast<int>(m_mech_unit_type);
    // Linear joints are the first one of arm type 11 and the third one of JQ; indexes count from
    // 0.
    if ((type == 11 && index == 0) || (m_mech_unit_type == MechUnitType::JQ && index == 2)) return 1;
    return 2;
}

int RobotModel::SetJointJerk(unsigned index, double jerk) {
    // The bound is the number of joint models, not of chain joints, because the value is stored in
    // the joint model.
    if (index >= m_robot_joints.size()) return 0;
    m_robot_joints[index].m_limits.max_jerk = jerk;
    return 1;
}

int RobotModel::SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot, const KDL::Frame& tool,
                                  KDL::FrameVel& tool_out, KDL::FrameVel& flange_out, KDL::FrameVel& segment2_out) {
    const KDL::JntArrayVel state(q, qdot);
    m_fk_vel_solver->JntToCart(state, flange_out, -1);

    const KDL::Rotation& r = flange_out.M.R;
    const KDL::Vector& w = flange_out.M.w;
    // The tool position is given in the flange frame, so it is turned into base axes before being
    // added to the flange position.
    const KDL::Vector offset = r * tool.p;
    // Flange and tool are one rigid body: they share the angular velocity w, and the tool point
    // gains w x offset (KDL's * on two vectors is the cross product). With w = (0, 0, 2) and
    // offset = (0.5, 0, 0) the gain is (0, 1, 0).
    tool_out = KDL::FrameVel(KDL::RotationVel(r * tool.M, w),
                             KDL::VectorVel(flange_out.p.p + offset, flange_out.p.v + w * offset));

    m_fk_vel_solver->JntToCart(state, segment2_out, 2);
    return 0;
}

}  // namespace Model
