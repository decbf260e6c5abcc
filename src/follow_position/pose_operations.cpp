// The pose follower's pose distance, twist transform, Jacobian frame change
// and damped pseudo-inverse. None keeps state or allocates.

#include <Eigen/SVD>

#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"

namespace qorvex {

using internal::se3::Rigid;

template <unsigned short N>
int FollowPosition<N>::Impl::posePairDistance(const Pose& a, const Pose& b, double& distance) {
    // a's frame, not the base frame: the translational part of the logarithm
    // depends on where the relative motion is expressed.
    const Rigid relative = Rigid::fromPose(a).inverse() * Rigid::fromPose(b);
    distance = relative.log().norm();
    return 0;
}

template <unsigned short N>
void FollowPosition<N>::Impl::fMe2fTVe(const Pose& M, Eigen::Matrix<double, 6, 6>& V) {
    const Eigen::Matrix3d R = M.linear();
    V.setZero();
    V.template topLeftCorner<3, 3>() = R;
    V.template topRightCorner<3, 3>() = internal::se3::skew(M.translation()) * R;
    V.template bottomRightCorner<3, 3>() = R;
}

template <unsigned short N>
void FollowPosition<N>::Impl::bJf2fJf(const Jacobian& Jb, const Pose& F, Jacobian& Jf) {
    // Only the frame of the rows changes; the reference point stays the
    // flange origin, so F's translation plays no part.
    const Eigen::Matrix3d Rt = F.linear().transpose();
    Jf.template topRows<3>() = Rt * Jb.template topRows<3>();
    Jf.template bottomRows<3>() = Rt * Jb.template bottomRows<3>();
}

template <unsigned short N>
void FollowPosition<N>::Impl::jacobInverse(const Jacobian& J, Eigen::Matrix<double, N, 6>& Jp) {
    // An absolute threshold on the unscaled Jacobian: near a singular posture
    // a weak direction is not inverted (that would ask for huge speeds) but
    // damped, its gain falling from 1 / threshold to 0 with its singular
    // value. Dropping it instead left the arm resting short of targets it
    // could reach, wherever its path came near a singular posture.
    const Eigen::JacobiSVD<Jacobian> svd(J, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const auto& sigma = svd.singularValues();
    Eigen::Matrix<double, N, 6> sigmaInverse = Eigen::Matrix<double, N, 6>::Zero();
    for (Eigen::Index k = 0; k < sigma.size(); ++k) {
        sigmaInverse(k, k) = sigma(k) > kDampedBelow ? 1.0 / sigma(k) : sigma(k) / (kDampedBelow * kDampedBelow);
    }
    Jp = svd.matrixV() * sigmaInverse * svd.matrixU().transpose();
}

#define TANDU_FOLLOW_POSE_OPERATIONS(N)                                                         \
    template int FollowPosition<N>::Impl::posePairDistance(const Pose&, const Pose&, double&);  \
    template void FollowPosition<N>::Impl::fMe2fTVe(const Pose&, Eigen::Matrix<double, 6, 6>&); \
    template void FollowPosition<N>::Impl::bJf2fJf(const Jacobian&, const Pose&, Jacobian&);    \
    template void FollowPosition<N>::Impl::jacobInverse(const Jacobian&, Eigen::Matrix<double, N, 6>&);
TANDU_FOLLOW_POSE_OPERATIONS(5)
TANDU_FOLLOW_POSE_OPERATIONS(6)
TANDU_FOLLOW_POSE_OPERATIONS(7)
#undef TANDU_FOLLOW_POSE_OPERATIONS

}  // namespace qorvex
