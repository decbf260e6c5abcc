#pragma once
// Joint-space inertia matrix with a payload merged into the chain's last
// segment. Extends KDL's dynamics-parameter solver, whose own operations
// stay available.
#include <kdl/articulatedbodyinertia.hpp>
#include <kdl/chain.hpp>
#include <kdl/chaindynparam.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>
#include <kdl/rigidbodyinertia.hpp>

#include <Eigen/StdVector>
#include <vector>

namespace Model {

class ChainDynParam : public KDL::ChainDynParam {
public:
    // Like KDL's solver, keeps a reference: the chain must outlive it.
    ChainDynParam(const KDL::Chain& chain, KDL::Vector grav);

    using KDL::ChainDynParam::JntToMass;
    // 0, or -1 (H untouched) when q does not have the chain's joint count or H
    // is not nj x nj. The result is symmetric.
    virtual int JntToMass(const KDL::JntArray& q, const KDL::RigidBodyInertia& payload, KDL::JntSpaceInertiaMatrix& H);

    void updateInternalDataStructures() override;

private:
    const KDL::Chain& m_chain;
    std::vector<KDL::Frame> m_X;
    std::vector<KDL::Twist> m_S;
    std::vector<KDL::ArticulatedBodyInertia, Eigen::aligned_allocator<KDL::ArticulatedBodyInertia>> m_Ic;
};

}  // namespace Model
