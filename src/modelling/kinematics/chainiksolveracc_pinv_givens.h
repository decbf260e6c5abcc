#pragma once
// Inverse acceleration kinematics: qdd = J+ (a - Jdot qdot), the
// pseudo-inverse taken from a Givens-rotation SVD that reuses the previous
// call's singular vectors as its starting point.
#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarrayvel.hpp>

#include "modelling/kinematics/jacobian_pinv.h"

namespace KDL {

class ChainIkSolverAcc_pinv_givens {
public:
    explicit ChainIkSolverAcc_pinv_givens(const Chain& chain);

    // 1 on success (qdotdot written). -1 when q, qdot or qdotdot do not have
    // the chain's joint count, or a Jacobian solver fails; qdotdot is then
    // untouched. Singular postures give the minimum-norm solution.
    int CartToJnt(const JntArrayVel& q_in, Twist a, JntArray& qdotdot);

private:
    Chain chain;
    ChainJntToJacSolver jac_solver;
    ChainJntToJacDotSolver jacdot_solver;
    Jacobian jacobian;
    Model::JacobianPseudoInverse pseudo_inverse;
    Eigen::VectorXd joint_result;
    Eigen::Matrix<double, 6, 1> cartesian_rhs;
};

}  // namespace KDL
