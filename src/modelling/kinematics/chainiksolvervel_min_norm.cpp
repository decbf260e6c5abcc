/*
 * Maps a tip twist to joint velocities by building the Jacobian at q and applying its
 * pseudo-inverse, reusing buffers sized once from the chain.
 */
#include "modelling/kinematics/chainiksolvervel_min_norm.h"

namespace Model {

// The Jacobian solver refers to the chain it is given, so it gets the member copy, which must be
// declared first.
ChainIkSolverVelMinNorm::ChainIkSolverVelMinNorm(const KDL::Chain& chain)
    : m_chain(chain),
      m_jac_solver(m_chain),
      m_jacobian(m_chain.getNrOfJoints()),
      m_pseudo_inverse(m_chain.getNrOfJoints(), JacobianPseudoInverse::Start::Fresh),
      m_result(m_chain.getNrOfJoints()),
      m_twist(Eigen::Matrix<double, 6, 1>::Zero()) {}

int ChainIkSolverVelMinNorm::CartToJnt(const KDL::JntArray& q, const KDL::Twist& v, KDL::JntArray& qdot) {
    const unsigned int nj = m_chain.getNrOfJoints();
    if (q.rows() != nj || qdot.rows() != nj) return -1;
    if (m_jac_solver.JntToJac(q, m_jacobian) < 0) return -1;
    for (int i = 0; i < 6; ++i) m_twist(i) = v(i);
    m_pseudo_inverse.Solve(m_jacobian, m_twist, m_result);
    for (unsigned int i = 0; i < nj; ++i) qdot(i) = m_result(i);
    return 0;
}

}  // namespace Model
