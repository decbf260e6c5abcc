#pragma once
// Recursive Newton-Euler inverse dynamics with a payload merged into the
// chain's last segment. Extends KDL's solver, whose own overloads stay
// available.
#include <kdl/chain.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/rigidbodyinertia.hpp>

#include <vector>

namespace Model {

class ChainIdSolver_RNE : public KDL::ChainIdSolver_RNE {
public:
    // Like KDL's solver, keeps a reference: the chain must outlive it.
    ChainIdSolver_RNE(const KDL::Chain& chain, KDL::Vector grav);

    using KDL::ChainIdSolver_RNE::CartToJnt;
    // Payload: mass, first moment and rotational inertia in the last
    // segment's tip frame about its origin. No external wrenches. 0, or -1
    // (torques untouched) when an array does not have the chain's joint count.
    int CartToJnt(const KDL::JntArray& q, const KDL::JntArray& q_dot, const KDL::JntArray& q_dotdot,
                  const KDL::RigidBodyInertia& payload, KDL::JntArray& torques);

    void updateInternalDataStructures() override;

private:
    const KDL::Chain& m_chain;
    std::vector<KDL::Frame> m_X;
    std::vector<KDL::Twist> m_S;
    std::vector<KDL::Twist> m_v;
    std::vector<KDL::Twist> m_a;
    std::vector<KDL::Wrench> m_f;
    KDL::Twist m_ag;
};

}  // namespace Model
