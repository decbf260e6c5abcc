#include "modelling/robot_model/robot_model.h"

#include "modelling/kinematics/chainiksolverpos_ur.h"
#include "modelling/model_log.h"

#include <iterator>

#include <cmath>

namespace Model {

namespace {

// Offsets closer to zero than this are treated as absent.
bool NearZero(double x) { return -0.001 < x && x < 0.001; }

// DH index <- dimension index, per arm type.
struct DhEntry {
    std::size_t dh;
    std::size_t dim;
};

}  // namespace

// ---- MechUnitModel defaults ----

int MechUnitModel::SetDynamicsEnable(bool enable) {
    m_dynamics_enable = enable;
    return 1;
}

bool MechUnitModel::TheRobotIsIndustrialRobot() { return false; }

int MechUnitModel::SetKV7IKSolverPara(unsigned, double, double) { return 1; }

int MechUnitModel::SetJntSoftLimit(KDL::JntArray, KDL::JntArray) { return 1; }

int MechUnitModel::EnableJntSoftLimit() { return 1; }

int MechUnitModel::DisableJntSoftLimit() { return 1; }

// ---- RobotModel ----

RobotModel::RobotModel(const Model::RobDimensions& dims, const KDL::Vector& gravity, const std::vector<double>& wf,
                       const std::vector<double>& nf, const std::vector<double>& load_coefs, double max_load,
                       const KDL::Chain& chain, const std::vector<Model::JointModel>& joints, Model::MechUnitType type,
                       bool dynamics_enable)
    : m_chain(chain),
      m_mech_unit_type(type),
      m_rob_dimensions(dims),
      m_gravity(gravity),
      m_robot_joints(joints),
      m_linear_dyn_param(wf),
      m_linear_dyn_param_wf(wf),
      m_linear_dyn_param_nf(nf),
      m_load_coefs(load_coefs),
      m_max_load(max_load) {
    m_dynamics_enable = dynamics_enable;
    m_joint_num = m_chain.getNrOfJoints();
    const unsigned models = static_cast<unsigned>(m_robot_joints.size());
    m_consistent = models == m_joint_num;
    if (!m_consistent) {
        MODEL_LOG_ERROR("joint models=" << models << " != chain joints=" << m_joint_num << '\n');
    }

    // Limits per chain joint; a joint without a joint model gets a zero band,
    // so every limit test on it fails.
    KDL::JntArray q_min(m_joint_num), q_max(m_joint_num);
    m_jnt_limit_lower.resize(m_joint_num);
    m_jnt_limit_upper.resize(m_joint_num);
    m_jnt_trq_limit.resize(m_joint_num);
    for (unsigned i = 0; i < m_joint_num && i < models; ++i) {
        const JointKinematicLimits& l = m_robot_joints[i].m_limits;
        q_min(i) = l.soft_lower_pos;
        q_max(i) = l.soft_upper_pos;
        m_jnt_limit_lower.q(i) = l.soft_lower_pos;
        m_jnt_limit_lower.qdot(i) = -l.max_vel;
        m_jnt_limit_lower.qdotdot(i) = -l.max_acc;
        m_jnt_limit_upper.q(i) = l.soft_upper_pos;
        m_jnt_limit_upper.qdot(i) = l.max_vel;
        m_jnt_limit_upper.qdotdot(i) = l.max_acc;
        m_jnt_trq_limit(i) = m_robot_joints[i].m_effort.m_rated_trq;
    }

    m_fk_pos_solver = std::make_unique<KDL::ChainFkSolverPos_recursive>(m_chain);
    m_fk_vel_solver = std::make_unique<KDL::ChainFkSolverVel_recursive>(m_chain);
    m_fk_acc_solver = std::make_unique<KDL::ChainFkSolverAcc_recursive>(m_chain);
    m_jac_solver = std::make_unique<KDL::ChainJntToJacSolver>(m_chain);
    m_jac_dot_solver = std::make_unique<KDL::ChainJntToJacDotSolver>(m_chain);

    m_dh_param.assign(2 * static_cast<std::size_t>(m_joint_num), 0.0);
    RobDimensionToDH(m_rob_dimensions, m_dh_param);

    if (m_consistent) CreateIkSolver(q_min, q_max);

    m_ik_vel_solver = std::make_unique<Model::ChainIkSolverVelMinNorm>(m_chain);
    m_ik_acc_solver = std::make_unique<KDL::ChainIkSolverAcc_pinv_givens>(m_chain);
    m_id_solver = std::make_unique<Model::ChainIdSolver_RNE>(m_chain, m_gravity);
    m_id_solver_linear =
        std::make_unique<LinearInverseDynamicSolver>(models, wf, nf, m_dh_param, load_coefs, max_load, m_gravity, type);
    m_dyn_param = std::make_unique<Model::ChainDynParam>(m_chain, m_gravity);
    m_id_solver_linear_self =
        std::make_unique<LinearInverseDynamicSolver>(models, wf, nf, m_dh_param, load_coefs, max_load, m_gravity, type);

    ComputeSingularAngles();
}

// Members go in reverse declaration order: the inverse kinematics solver
// before the forward solver it borrows, every solver before the chain.
RobotModel::~RobotModel() = default;

void RobotModel::RobDimensionToDH(Model::RobDimensions dims, std::vector<double>& dh) {
    // Each row puts the lengths where the regressor of its family reads them
    // (kin index <- dimension index). The spherical-wrist regressor wants a1,
    // a2, a3 at 0..2 and the forearm and tool lengths at 9 and 11; the UR
    // regressor a2, a3 at 1, 2 and d4, d5, d6 at 9..11; the KV regressor (both
    // parameter sets) the upper arm at 1, its sideways offset at 7 and d4, d5,
    // d6 at 9..11. The shoulder height at 6 enters no torque.
    static const DhEntry kSerial6s[] = {{0, 3}, {1, 8}, {2, 11}, {6, 5}, {11, 15}};
    static const DhEntry kUr6[] = {{1, 8}, {2, 11}, {6, 5}, {10, 17}, {11, 18}};
    static const DhEntry kVelmo6[] = {{1, 8}, {6, 5}, {9, 11}, {11, 17}};
    static const DhEntry kVelmo7[] = {{7, 5}, {9, 8}, {11, 14}, {13, 20}};
    static const DhEntry kKv[] = {{1, 8}, {6, 5}, {7, 7}, {9, 11}, {10, 13}, {11, 17}};

    auto write = [&dh, &dims](const DhEntry* first, const DhEntry* last) {
        for (const DhEntry* e = first; e != last; ++e) {
            if (e->dh < dh.size()) dh[e->dh] = dims[e->dim];
        }
    };
    auto write_value = [&dh](std::size_t index, double value) {
        if (index < dh.size()) dh[index] = value;
    };
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
            write(std::begin(kSerial6s), std::end(kSerial6s));
            write_value(9, dims[9] + dims[12]);
            break;
        case MechUnitType::UR6:
            write(std::begin(kUr6), std::end(kUr6));
            write_value(9, ChainIkSolverPos_UR::WristOffset(dims));
            break;
        case MechUnitType::Velmo6:
            write(std::begin(kVelmo6), std::end(kVelmo6));
            break;
        case MechUnitType::Velmo7:
            write(std::begin(kVelmo7), std::end(kVelmo7));
            break;
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV:
            write(std::begin(kKv), std::end(kKv));
            break;
        default:
            break;
    }
}

void RobotModel::ComputeSingularAngles() {
    const RobDimensions& d = m_rob_dimensions;
    const int type = static_cast<int>(m_mech_unit_type);
    if (type == 14 || type == 15) {
        m_singular_angle_1 = NearZero(d[8]) ? 0.0 : -std::atan2(d[6], d[8]);
    } else {
        m_singular_angle_1 = NearZero(d[11]) ? 0.0 : std::atan2(d[9] + d[12], d[11]);
    }
    m_singular_angle_2 = NearZero(d[9]) ? 1.5707963267948966 : std::atan2(d[11] + d[12], -d[9]);
}

int RobotModel::GetFlanInBase(const KDL::JntArray& q, KDL::Frame& out) {
    if (q.rows() != m_robot_joints.size()) return -1;
    return m_fk_pos_solver->JntToCart(q, out, -1);
}

unsigned RobotModel::GetJointNum() { return m_chain.getNrOfJoints(); }

bool RobotModel::TheRobotIsIndustrialRobot() {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
        case MechUnitType::Velmo6:
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV:
            return false;
        default:
            return true;
    }
}

void RobotModel::SetAverageDynParamEnable(const std::vector<double>&) {}

int RobotModel::SetKV7IKSolverPara(unsigned, double, double) {
    MODEL_LOG_ERROR("当前机型不是Velmo KV系列" << '\n');
    return 0;
}

}  // namespace Model
