/*
 * Builds the joint-space inertia matrix by the composite-rigid-body method. A pass from root to
 * tip stores poses, unit-speed joint twists and segment inertias; a pass back sums the inertias
 * and projects the resulting wrenches onto the joint axes. The passes share member buffers, so one
 * object must not run two calls at once.
 */
#include "modelling/dynamics/chaindynparam_payload.h"

namespace Model {

ChainDynParam::ChainDynParam(const KDL::Chain& chain, KDL::Vector grav)
    : KDL::ChainDynParam(chain, grav), m_chain(chain) {
    updateInternalDataStructures();
}

void ChainDynParam::updateInternalDataStructures() {
    KDL::ChainDynParam::updateInternalDataStructures();
    const unsigned int ns = m_chain.getNrOfSegments();
    m_X.resize(ns);
    m_S.resize(ns);
    m_Ic.resize(ns);
}

int ChainDynParam::JntToMass(const KDL::JntArray& q, const KDL::RigidBodyInertia& payload,
                             KDL::JntSpaceInertiaMatrix& H) {
    const unsigned int nj = m_chain.getNrOfJoints();
    const unsigned int ns = m_chain.getNrOfSegments();
    if (q.rows() != nj || H.rows() != nj || H.columns() != nj) return -1;
    // The chain is held by reference, so segments may have been added since the buffers were
    // sized.
    if (m_X.size() != ns) updateInternalDataStructures();
    if (ns == 0) return 0;

    unsigned int k = 0;
    for (unsigned int i = 0; i < ns; ++i) {
        const KDL::Segment& segment = m_chain.getSegment(i);
        m_Ic[i] = i + 1 == ns ? KDL::ArticulatedBodyInertia(segment.getInertia() + payload)
                              : KDL::ArticulatedBodyInertia(segment.getInertia());
        const double q_ = segment.getJoint().getType() == KDL::Joint::Fixed ? 0.0 : q(k++);
        m_X[i] = segment.pose(q_);
        m_S[i] = m_X[i].M.Inverse(segment.twist(q_, 1.0));
    }

    auto movable = [this](int i) { return m_chain.getSegment(i).getJoint().getType() != KDL::Joint::Fixed; };
    int row = static_cast<int>(nj) - 1;
    for (int i = static_cast<int>(ns) - 1; i >= 0; --i) {
        // Done before the fixed-joint skip below, so the inertia of a fixed segment still reaches
        // its parent.
        if (i > 0) m_Ic[i - 1] = m_Ic[i - 1] + m_X[i] * m_Ic[i];
        KDL::Wrench F = m_Ic[i] * m_S[i];
        if (!movable(i)) continue;
        H(row, row) = KDL::dot(m_S[i], F);
        int col = row;
        for (int l = i; l > 0;) {
            // Carries the wrench one segment nearer the root, into the frame in which the next
            // twist is expressed.
            F = m_X[l] * F;
            --l;
            if (movable(l)) {
                --col;
                H(row, col) = KDL::dot(F, m_S[l]);
                H(col, row) = H(row, col);
            }
        }
        --row;
    }
    return 0;
}

}  // namespace Model
