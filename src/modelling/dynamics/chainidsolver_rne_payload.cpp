/*
 * Computes joint torques in two passes: velocities, accelerations and net wrenches go from root to
 * tip, then wrenches are summed from tip to root and projected onto the joint axes. Each segment's
 * quantities are expressed in its own tip frame. The buffers are members, so calls on one object
 * must not overlap.
 */
#include "modelling/dynamics/chainidsolver_rne_payload.h"

namespace Model {

// Starting the base with acceleration -grav brings the weight in through the acceleration
// recursion: with grav (0, 0, -9.81) the base accelerates at +9.81 along z, and no separate weight
// term is needed.
ChainIdSolver_RNE::ChainIdSolver_RNE(const KDL::Chain& chain, KDL::Vector grav)
    : KDL::ChainIdSolver_RNE(chain, grav), m_chain(chain), m_ag(-grav, KDL::Vector::Zero()) {
    updateInternalDataStructures();
}

void ChainIdSolver_RNE::updateInternalDataStructures() {
    KDL::ChainIdSolver_RNE::updateInternalDataStructures();
    const unsigned int ns = m_chain.getNrOfSegments();
    m_X.resize(ns);
    m_S.resize(ns);
    m_v.resize(ns);
    m_a.resize(ns);
    m_f.resize(ns);
}

int ChainIdSolver_RNE::CartToJnt(const KDL::JntArray& q, const KDL::JntArray& q_dot, const KDL::JntArray& q_dotdot,
                                 const KDL::RigidBodyInertia& payload, KDL::JntArray& torques) {
    const unsigned int nj = m_chain.getNrOfJoints();
    const unsigned int ns = m_chain.getNrOfSegments();
    if (q.rows() != nj || q_dot.rows() != nj || q_dotdot.rows() != nj || torques.rows() != nj) {
        error = -1;
        return -1;
    }
    if (m_X.size() != ns) updateInternalDataStructures();
    if (ns == 0) {
        error = 0;
        return 0;
    }

    unsigned int j = 0;
    for (unsigned int i = 0; i < ns; ++i) {
        const KDL::Segment& segment = m_chain.getSegment(i);
        double q_ = 0.0, qd_ = 0.0, qdd_ = 0.0;
        if (segment.getJoint().getType() != KDL::Joint::Fixed) {
            q_ = q(j);
            qd_ = q_dot(j);
            qdd_ = q_dotdot(j);
            ++j;
        }
        m_X[i] = segment.pose(q_);
        const KDL::Twist vj = m_X[i].M.Inverse(segment.twist(q_, qd_));
        // Taken at unit speed rather than from vj, so the axis is known even when the joint is at
        // rest.
        m_S[i] = m_X[i].M.Inverse(segment.twist(q_, 1.0));
        if (i == 0) {
            m_v[i] = vj;
            m_a[i] = m_X[i].Inverse(m_ag) + m_S[i] * qdd_ + m_v[i] * vj;
        } else {
            m_v[i] = m_X[i].Inverse(m_v[i - 1]) + vj;
            m_a[i] = m_X[i].Inverse(m_a[i - 1]) + m_S[i] * qdd_ + m_v[i] * vj;
        }
        const KDL::RigidBodyInertia inertia = i + 1 == ns ? segment.getInertia() + payload : segment.getInertia();
        m_f[i] = inertia * m_a[i] + m_v[i] * (inertia * m_v[i]);
    }

    int k = static_cast<int>(nj) - 1;
    for (int i = static_cast<int>(ns) - 1; i >= 0; --i) {
        if (m_chain.getSegment(i).getJoint().getType() != KDL::Joint::Fixed) {
            torques(k) = KDL::dot(m_S[i], m_f[i]);
            --k;
        }
        // Runs for fixed segments too, so each wrench already holds all loads further out when its
        // own turn comes.
        if (i > 0) m_f[i - 1] = m_f[i - 1] + m_X[i] * m_f[i];
    }
    error = 0;
    return 0;
}

}  // namespace Model
