/*
 * Converts rigid motions between matrix, quaternion-plus-translation and twist form, and composes
 * and inverts them. Rigid::exp and Rigid::log mirror each other: each gets the rotation and its
 * angle from expRotation or logRotation, then passes the translation through the left Jacobian or
 * its inverse, built from skew. Nothing is kept between calls. The rotations must be unit
 * quaternions, so the steps that could lose unit length normalise again.
 */
#include "follow_position/se3.h"

#include <cmath>

namespace qorvex::internal::se3 {

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return m;
}

Pose poseFromRowMajor(const double* values) {
    Pose pose;
    // Eigen stores column by column by default; without RowMajor the rotation would arrive
    // transposed and the translation in the bottom row.
    pose.matrix() = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(values);
    return pose;
}

Eigen::Quaterniond expRotation(const Eigen::Vector3d& omega, double* angle) {
    const double thetaSq = omega.squaredNorm();
    const double theta = std::sqrt(thetaSq);
    double real = 0.0;
    double imag = 0.0;
    // At a zero rotation the closed form of imag would be 0 / 0; the series gives its limit 0.5.
    if (thetaSq < kSmallSquared) {
        const double thetaPow4 = thetaSq * thetaSq;
        real = 1.0 - thetaSq / 8.0 + thetaPow4 / 384.0;
        imag = 0.5 - thetaSq / 48.0 + thetaPow4 / 3840.0;
    } else {
        real = std::cos(0.5 * theta);
        imag = std::sin(0.5 * theta) / theta;
    }
    if (angle != nullptr) *angle = theta;
    Eigen::Quaterniond q(real, imag * omega.x(), imag * omega.y(), imag * omega.z());
    q.normalize();
    return q;
}

// atan(n / w), not atan2, makes q and -q give the same vector. With w = -0.5 and n = 0.866 the
// angle is 2 atan(-1.732) = -120 degrees about the flipped axis, the same turn as +120 degrees
// from w = 0.5.
Eigen::Vector3d logRotation(const Eigen::Quaterniond& q, double* angle) {
    const Eigen::Vector3d vec = q.vec();
    const double squaredN = vec.squaredNorm();
    const double w = q.w();
    double twoAtanNbyWbyN = 0.0;  // 2 atan(n / w) / n
    if (squaredN < kSmallSquared) {
        // w is +-1 here: a unit quaternion with a vanishing vector part.
        twoAtanNbyWbyN = 2.0 / w - (2.0 / 3.0) * squaredN / (w * w * w);
    } else {
        const double n = std::sqrt(squaredN);
        // Keeps n / w from dividing by zero; w = 0 itself takes the negative sign.
        if (std::abs(w) < 1e-10) {
            // Half a turn: either sign of the axis is the shorter way.
            twoAtanNbyWbyN = (w > 0.0 ? EIGEN_PI : -EIGEN_PI) / n;
        } else {
            twoAtanNbyWbyN = 2.0 * std::atan(n / w) / n;
        }
    }
    if (angle != nullptr) *angle = twoAtanNbyWbyN * std::sqrt(squaredN);
    return twoAtanNbyWbyN * vec;
}

Rigid Rigid::fromPose(const Pose& pose) {
    Rigid r;
    r.rotation = Eigen::Quaterniond(Eigen::Matrix3d(pose.linear()));
    r.rotation.normalize();
    r.translation = pose.translation();
    return r;
}

Pose Rigid::toPose() const {
    Pose pose = Pose::Identity();
    pose.linear() = rotation.toRotationMatrix();
    pose.translation() = translation;
    return pose;
}

// Applies `other` first, then this motion. A quarter turn about z with translation (1, 0, 0),
// times a pure shift (1, 0, 0), gives translation (1, 1, 0).
Rigid Rigid::operator*(const Rigid& other) const {
    Rigid r;
    r.rotation = (rotation * other.rotation).normalized();
    r.translation = translation + rotation * other.translation;
    return r;
}

// The conjugate is the inverse only for a unit quaternion. The translation is turned by the
// rotation already inverted, so that one is set first.
Rigid Rigid::inverse() const {
    Rigid r;
    r.rotation = rotation.conjugate();
    r.translation = -(r.rotation * translation);
    return r;
}

// The translation follows the arc of a constant twist: (1, 0, 0) with a quarter turn about z ends
// at about (0.637, 0.637, 0).
Rigid Rigid::exp(const Twist& twist) {
    const Eigen::Vector3d upsilon = twist.head<3>();
    const Eigen::Vector3d omega = twist.tail<3>();
    double theta = 0.0;
    Rigid r;
    r.rotation = expRotation(omega, &theta);
    const Eigen::Matrix3d omegaHat = skew(omega);
    const Eigen::Matrix3d omegaHatSq = omegaHat * omegaHat;
    Eigen::Matrix3d leftJacobian = Eigen::Matrix3d::Identity();
    if (theta * theta < kSmallSquared) {
        leftJacobian += 0.5 * omegaHat + (1.0 / 6.0) * omegaHatSq;
    } else {
        // 1 - cos as 2 sin^2(theta / 2): no cancellation at small angles.
        const double halfSin = std::sin(0.5 * theta);
        const double thetaSq = theta * theta;
        leftJacobian += (2.0 * halfSin * halfSin / thetaSq) * omegaHat +
                        ((theta - std::sin(theta)) / (thetaSq * theta)) * omegaHatSq;
    }
    r.translation = leftJacobian * upsilon;
    return r;
}

Twist Rigid::log() const {
    double theta = 0.0;
    const Eigen::Vector3d omega = logRotation(rotation, &theta);
    const Eigen::Matrix3d omegaHat = skew(omega);
    const Eigen::Matrix3d omegaHatSq = omegaHat * omegaHat;
    Eigen::Matrix3d inverseLeftJacobian = Eigen::Matrix3d::Identity() - 0.5 * omegaHat;
    if (theta * theta < kSmallSquared) {
        inverseLeftJacobian += (1.0 / 12.0) * omegaHatSq;
    } else {
        // theta may be negative here, which changes nothing: the expression is even in it. At half
        // a turn the cosine vanishes and the factor stays finite, 1 / pi^2.
        const double halfTheta = 0.5 * theta;
        inverseLeftJacobian +=
            (1.0 - 0.5 * theta * std::cos(halfTheta) / std::sin(halfTheta)) / (theta * theta) * omegaHatSq;
    }
    Twist out;
    out.head<3>() = inverseLeftJacobian * translation;
    out.tail<3>() = omega;
    return out;
}

}  // namespace qorvex::internal::se3
