#pragma once

// The follower's own forward position and Jacobian solvers over a copy of its
// model's chain. The model's solvers keep working data between calls, and the
// application may use its model while the loop runs: sharing them would let
// the two threads write the same scratch data.

#include <array>

#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>

namespace qorvex::internal::follow {

template <unsigned short N>
class FollowerKinematics {
public:
    explicit FollowerKinematics(const KDL::Chain& chain);
    FollowerKinematics(const FollowerKinematics&) = delete;  // the solvers refer to chain_
    FollowerKinematics& operator=(const FollowerKinematics&) = delete;

    // Flange pose in the base frame, a 4x4 homogeneous matrix row by row, as
    // VelmoModel<N>::getCartPose(q, SegmentFrame::flange) gives it.
    void flangePose(const std::array<double, N>& q, std::array<double, 16>& pose);
    // Flange Jacobian in the base frame, reference point the flange origin,
    // as VelmoModel<N>::jacobian(q, SegmentFrame::flange) gives it.
    void flangeJacobian(const std::array<double, N>& q, Eigen::Matrix<double, 6, N>& jacobian);

private:
    KDL::Chain chain_;
    KDL::ChainFkSolverPos_recursive fk_;
    KDL::ChainJntToJacSolver jac_;
    KDL::JntArray q_{N};
    KDL::Jacobian jacobian_{N};
};

extern template class FollowerKinematics<5>;
extern template class FollowerKinematics<6>;
extern template class FollowerKinematics<7>;

}  // namespace qorvex::internal::follow
