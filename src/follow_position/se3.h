#pragma once

// Rigid motions as a unit quaternion and a translation, with the exponential
// and logarithm between them and six-component twists (translation first).
// Near the identity the closed forms divide by the rotation angle, so below
// a squared angle of 1e-20 they give way to their Taylor expansions.

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace qorvex::internal::se3 {

using Twist = Eigen::Matrix<double, 6, 1>;
using Pose = Eigen::Transform<double, 3, Eigen::Isometry>;

// Squared angle (or squared norm of a quaternion's vector part) below which
// the expansions are used.
inline constexpr double kSmallSquared = 1e-20;

// [v]x, so that skew(v) * u = v x u.
Eigen::Matrix3d skew(const Eigen::Vector3d& v);

struct Rigid {
    Eigen::Quaterniond rotation = Eigen::Quaterniond::Identity();  // unit
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();

    // The rotation block is read as it stands (no orthonormality test) and
    // its quaternion normalised.
    static Rigid fromPose(const Pose& pose);
    Pose toPose() const;

    Rigid operator*(const Rigid& other) const;
    Rigid inverse() const;

    static Rigid exp(const Twist& twist);
    // Rotation part: the rotation vector with its angle in [-pi, pi];
    // translation part: the translation times the inverse left Jacobian.
    Twist log() const;
};

// A pose from a homogeneous 4x4 matrix stored row by row (the local model's
// array form), all 16 entries as given.
Pose poseFromRowMajor(const double* values);

// Rotation vector of a unit quaternion, the shorter way round.
Eigen::Vector3d logRotation(const Eigen::Quaterniond& q, double* angle = nullptr);
Eigen::Quaterniond expRotation(const Eigen::Vector3d& omega, double* angle = nullptr);

}  // namespace qorvex::internal::se3
