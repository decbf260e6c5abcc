/*
 * Computes flange pose and Jacobian for given joints with KDL solvers built over one chain. Both
 * methods first load the joints into the shared q_, so neither depends on an earlier call, but two
 * threads must not use one object at once.
 */
#include "follow_position/follower_kinematics.h"

#include <kdl/frames.hpp>

#include "modelling/conversions.h"

namespace qorvex::internal::follow {

template <unsigned short N>
FollowerKinematics<N>::FollowerKinematics(const KDL::Chain& chain) : chain_(chain), fk_(chain_), jac_(chain_) {}

template <unsigned short N>
void FollowerKinematics<N>::flangePose(const std::array<double, N>& q, std::array<double, 16>& pose) {
    for (unsigned i = 0; i < N; ++i) q_.data[i] = q[i];
    KDL::Frame frame;
    fk_.JntToCart(q_, frame);
    ConvertArrayFrame(pose, frame);
}

template <unsigned short N>
void FollowerKinematics<N>::flangeJacobian(const std::array<double, N>& q, Eigen::Matrix<double, 6, N>& jacobian) {
    for (unsigned i = 0; i < N; ++i) q_.data[i] = q[i];
    jacobian_.data.setZero();
    jac_.JntToJac(q_, jacobian_);
    // Copied into the caller's fixed 6 by N matrix, with KDL's linear rows above the angular ones.
    jacobian = jacobian_.data;
}

template class FollowerKinematics<5>;
template class FollowerKinematics<6>;
template class FollowerKinematics<7>;

}  // namespace qorvex::internal::follow
