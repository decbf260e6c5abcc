#pragma once
// Inverse velocity kinematics: qdot = J+ v, the minimum-norm joint velocity
// of a twist of the chain's tip (base frame, tip as reference point).
//
// Every call decomposes its Jacobian afresh and to convergence, so the
// answer depends on q and v alone: the same question gives the same joint
// velocities whatever was asked before, for six joints and for seven.
#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>

#include "modelling/kinematics/jacobian_pinv.h"

namespace Model {

class ChainIkSolverVelMinNorm {
public:
    explicit ChainIkSolverVelMinNorm(const KDL::Chain& chain);

    // 0 on success (qdot written); -1 when q or qdot do not have the chain's
    // joint count or the Jacobian solver fails, qdot then untouched.
    // Directions a singular posture cannot move in contribute nothing.
    int CartToJnt(const KDL::JntArray& q, const KDL::Twist& v, KDL::JntArray& qdot);

private:
    KDL::Chain m_chain;
    KDL::ChainJntToJacSolver m_jac_solver;
    KDL::Jacobian m_jacobian;
    JacobianPseudoInverse m_pseudo_inverse;
    Eigen::VectorXd m_result;
    Eigen::Matrix<double, 6, 1> m_twist;
};

}  // namespace Model
