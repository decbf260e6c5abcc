// The inverse kinematics solver of each arm type.
#include "modelling/robot_model/robot_model.h"

#include "modelling/kinematics/chainiksolverpos_6s.h"
#include "modelling/kinematics/chainiksolverpos_7dof.h"
#include "modelling/kinematics/chainiksolverpos_jq.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"
#include "modelling/kinematics/chainiksolverpos_ur.h"
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"

namespace Model {

// Called by the constructor only when joint models and chain joints agree in number, with q_min
// and q_max holding the soft limits of that moment; later limits reach the solver through
// ApplyPositionLimits. An arm type without a case here leaves m_ik_pos_solver empty, so users of
// that member must test it first.
void RobotModel::CreateIkSolver(const KDL::JntArray& q_min, const KDL::JntArray& q_max) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
            m_ik_pos_solver = std::make_unique<ChainIkSolverPos_6s>(m_rob_dimensions, q_min, q_max);
            break;
        case MechUnitType::UR6:
            m_ik_pos_solver = std::make_unique<ChainIkSolverPos_UR>(m_rob_dimensions, q_min, q_max);
            break;
        case MechUnitType::JQ:
            m_ik_pos_solver = std::make_unique<ChainIkSolverPos_JQ>(m_rob_dimensions, q_min, q_max);
            break;
        case MechUnitType::Velmo7:
            // The arm-angle solver reads seven-joint arrays throughout.
            if (m_joint_num == 7) {
                // The solver gets a raw pointer while the model keeps ownership, so
                // m_fk_pos_solver has to be created before this call and must not be replaced
                // while the inverse solver lives.
                m_ik_pos_solver = std::make_unique<ChainIkSolverPos_7dof>("ikpos_7dof", m_fk_pos_solver.get(), q_min,
                                                                          q_max, m_rob_dimensions);
            }
            break;
        case MechUnitType::Velmo6:
            m_ik_pos_solver = std::make_unique<ChainIkSolverPos_VELMO_6>(m_rob_dimensions, q_min, q_max);
            break;
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            Eigen::Matrix<double, 6, 1> weights;
            // The first three components weigh ten times as much as the last three (1.0 against
            // 0.1).
            weights << 1.0, 1.0, 1.0, 0.1, 0.1, 0.1;
            m_ik_pos_solver = std::make_unique<ChainIkSolverPos_LMA>(m_chain, m_rob_dimensions, q_min, q_max, weights,
                                                                     1e-7, 20, 1e-15);
            break;
        }
        default:
            break;
    }
}

}  // namespace Model
