/*
 * Turns a wanted tip acceleration into joint accelerations. The part already produced by the
 * present joint velocities is subtracted first, and the rest goes through the pseudo-inverse of
 * the Jacobian. Buffers and the warm start live in the object, so calls on one instance must not
 * overlap.
 */
#include "modelling/kinematics/chainiksolveracc_pinv_givens.h"

namespace KDL {

// The solvers are built from the stored copy, so chain has to stay declared before them.
ChainIkSolverAcc_pinv_givens::ChainIkSolverAcc_pinv_givens(const Chain& chain_in)
    : chain(chain_in),
      jac_solver(chain),
      jacdot_solver(chain),
      jacobian(chain.getNrOfJoints()),
      pseudo_inverse(chain.getNrOfJoints(), Model::JacobianPseudoInverse::Start::Warm),
      joint_result(chain.getNrOfJoints()),
      cartesian_rhs(Eigen::Matrix<double, 6, 1>::Zero()) {}

int ChainIkSolverAcc_pinv_givens::CartToJnt(const JntArrayVel& q_in, Twist a, JntArray& qdotdot) {
    const unsigned int nj = chain.getNrOfJoints();
    if (q_in.q.rows() != nj || q_in.qdot.rows() != nj || qdotdot.rows() != nj) return -1;

    if (jac_solver.JntToJac(q_in.q, jacobian, -1) < 0) return -1;
    Twist jdot_qdot;
    if (jacdot_solver.JntToJacDot(q_in, jdot_qdot, -1) < 0) return -1;
    for (int i = 0; i < 6; ++i) cartesian_rhs(i) = a(i) - jdot_qdot(i);

    pseudo_inverse.Solve(jacobian, cartesian_rhs, joint_result);
    for (unsigned int i = 0; i < nj; ++i) qdotdot(i) = joint_result(i);
    return 1;
}

}  // namespace KDL
