/*
 * Converts poses between three forms: six numbers (x, y, z, rx, ry, rz), a row-major 4x4 array of
 * 16 doubles, and Eigen matrices. The rotation of a pose is Rz * Ry * Rx throughout, and the array
 * form sits in the middle: the file-local helpers pass through it in both directions, so the
 * layout is fixed in a few functions. The toolset conversions at the end chain such transforms and
 * read the product back as a pose. Nothing here keeps state.
 */
#include "tanduSDK/utils.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>
#include <Eigen/LU>

namespace qorvex {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Just below pi/2: from here on the pitch is treated as gimbal lock, where
// roll and yaw can no longer be told apart.
constexpr double kSingularPitch = 1.5707963267938965;

// Takes the angles in the order of the product, z first, while a pose stores them x first. Applied
// to a vector, the turn about X acts first and the one about Z last.
Eigen::Matrix3d rotationZyx(double rz, double ry, double rx) {
    const Eigen::Quaterniond rotation = Eigen::AngleAxisd(rz, Eigen::Vector3d::UnitZ()) *
                                        Eigen::AngleAxisd(ry, Eigen::Vector3d::UnitY()) *
                                        Eigen::AngleAxisd(rx, Eigen::Vector3d::UnitX());
    return rotation.toRotationMatrix();
}

Eigen::Matrix4d transformOf(const std::array<double, 6>& pose) {
    std::array<double, 16> matrix{};
    Utils::postureToTransArray(pose, matrix);
    Eigen::Matrix4d transform;
    Utils::arrayToTransMatrix_all(matrix, transform);
    return transform;
}

std::array<double, 6> poseOf(const Eigen::Matrix4d& transform) {
    std::array<double, 16> matrix{};
    Utils::transMatrixToArray_all(transform, matrix);
    std::array<double, 6> pose{};
    Utils::transArrayToPosture(matrix, pose);
    return pose;
}

// The order matters: rpy[0] lands in pose[3], which postureToTransArray reads as the turn about X.
std::array<double, 6> poseOf(const Frame& frame) {
    return {frame.trans[0], frame.trans[1], frame.trans[2], frame.rpy[0], frame.rpy[1], frame.rpy[2]};
}

}  // namespace

double Utils::degToRad(double degrees) { return degrees * kRadiansPerDegree; }

std::vector<double> Utils::degToRad(const std::vector<double>& degrees) {
    std::vector<double> radians;
    radians.reserve(degrees.size());
    for (double value : degrees) radians.push_back(degToRad(value));
    return radians;
}

// Dividing before multiplying makes kPi come out as exactly 180.
double Utils::radToDeg(double radians) { return radians / kPi * 180.0; }

std::vector<double> Utils::radToDeg(const std::vector<double>& radians) {
    std::vector<double> degrees;
    degrees.reserve(radians.size());
    for (double value : radians) degrees.push_back(radToDeg(value));
    return degrees;
}

void Utils::postureToTransArray(const std::array<double, 6>& pose, std::array<double, 16>& matrix) {
    const Eigen::Matrix3d rotation = rotationZyx(pose[5], pose[4], pose[3]);
    transMatrixToArray(rotation, Eigen::Vector3d(pose[0], pose[1], pose[2]), matrix);
}

// Inverse of postureToTransArray for the rotation, though not for the numbers: the square root is
// never negative, so ry stays within -90 to 90 degrees, and a pose with a larger pitch comes back
// as an equivalent one.
void Utils::transArrayToPosture(const std::array<double, 16>& m, std::array<double, 6>& pose) {
    pose[0] = m[3];
    pose[1] = m[7];
    pose[2] = m[11];
    const double ry = std::atan2(-m[8], std::sqrt(m[0] * m[0] + m[4] * m[4]));
    pose[4] = ry;
    // At the lock only one combination of rx and rz is left in the matrix, so rx is set to 0 and
    // rz takes the whole turn. With ry at 90 degrees, rx = 0.3 and rz = 0.5 come back as rx = 0
    // and rz = 0.2.
    if (std::abs(ry) > kSingularPitch) {
        pose[3] = 0.0;
        pose[5] = std::atan2(-m[1], m[5]);
    } else {
        pose[3] = std::atan2(m[9], m[10]);
        pose[5] = std::atan2(m[4], m[0]);
    }
}

// Reads the upper three rows only. The copy goes element by element because Eigen stores its
// matrices by column by default, so a raw memory copy would transpose them.
void Utils::arrayToTransMatrix(const std::array<double, 16>& matrix, Eigen::Matrix3d& rotation,
                               Eigen::Vector3d& translation) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation(r, c) = matrix[4 * r + c];
        translation(r) = matrix[4 * r + 3];
    }
}

void Utils::arrayToTransMatrix_all(const std::array<double, 16>& matrix, Eigen::Matrix4d& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out(r, c) = matrix[4 * r + c];
    }
}

void Utils::transMatrixToArray(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                               std::array<double, 16>& out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[4 * r + c] = rotation(r, c);
        out[4 * r + 3] = translation(r);
    }
    // The bottom row makes the array a homogeneous transform, so products and inverses of it stay
    // valid.
    out[12] = 0.0;
    out[13] = 0.0;
    out[14] = 0.0;
    out[15] = 1.0;
}

void Utils::transMatrixToArray_all(const Eigen::Matrix4d& matrix, std::array<double, 16>& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[4 * r + c] = matrix(r, c);
    }
}

// The angles come as (z, y, x), the reverse of their order in a pose.
void Utils::eulerToMatrix(const Eigen::Vector3d& angles, Eigen::Matrix3d& rotation) {
    rotation = rotationZyx(angles[0], angles[1], angles[2]);
}

std::array<double, 3> Utils::quaternionToEuler(double w, double x, double y, double z) {
    // An unnormalised quaternion would scale the matrix and skew the angles.
    // Divided by its largest component first, its squared norm can neither
    // underflow nor overflow, which normalized() alone would leave unscaled.
    const double largest = std::max({std::fabs(w), std::fabs(x), std::fabs(y), std::fabs(z)});
    Eigen::Quaterniond q(w, x, y, z);
    // With all components zero the division is skipped, as 0/0 would fill the quaternion with NaN.
    if (largest > 0.0) q.coeffs() /= largest;
    const Eigen::Matrix3d r = q.normalized().toRotationMatrix();
    double a = std::atan2(r(1, 0), r(0, 0));
    const double c2 = std::sqrt(r(2, 2) * r(2, 2) + r(2, 1) * r(2, 1));
    double b = 0.0;
    // Keeps the z angle within 0 to 180 degrees by switching to the other set of angles for the
    // same rotation. A turn of (10, 20, -30) degrees about x, y and z is thus returned as (-170,
    // 160, 150), unlike transArrayToPosture, which limits the pitch instead.
    if (a < 0.0) {
        a += kPi;
        b = std::atan2(-r(2, 0), -c2);
    } else {
        b = std::atan2(-r(2, 0), c2);
    }
    const double s = std::sin(a);
    const double c = std::cos(a);
    // Takes the turn a back out of the matrix before reading the x angle, so g fits whichever a
    // was chosen above.
    const double g = std::atan2(s * r(0, 2) - c * r(1, 2), c * r(1, 1) - s * r(0, 1));
    return {g, b, a};
}

void Utils::toolsetCalcPos(const Toolset& toolset, std::array<double, 16>& refMatrix,
                           std::array<double, 16>& endMatrix) {
    postureToTransArray(poseOf(toolset.end), endMatrix);
    postureToTransArray(poseOf(toolset.ref), refMatrix);
}

// Solves base * flange * end = ref * endInRef for the flange. With plain shifts of base x = 1, ref
// x = 3, end z = 0.1 and endInRef x = 0.5, the flange is at x = 2.5, z = -0.1.
std::array<double, 6> Utils::EndInRefToFlanInBase(const std::array<double, 6>& baseInWorld, const Toolset& toolset,
                                                  const std::array<double, 6>& endInRef) {
    const Eigen::Matrix4d base = transformOf(baseInWorld);
    const Eigen::Matrix4d ref = transformOf(poseOf(toolset.ref));
    const Eigen::Matrix4d end = transformOf(poseOf(toolset.end));
    const Eigen::Matrix4d flange = base.inverse() * ref * transformOf(endInRef) * end.inverse();
    return poseOf(flange);
}

// Solves the same equation for endInRef, so it undoes EndInRefToFlanInBase, up to the choice of
// angles made in transArrayToPosture.
std::array<double, 6> Utils::FlanInBaseToEndInRef(const std::array<double, 6>& baseInWorld, const Toolset& toolset,
                                                  std::array<double, 6> flanInBase) {
    const Eigen::Matrix4d base = transformOf(baseInWorld);
    const Eigen::Matrix4d ref = transformOf(poseOf(toolset.ref));
    const Eigen::Matrix4d end = transformOf(poseOf(toolset.end));
    const Eigen::Matrix4d endInRef = ref.inverse() * base * transformOf(flanInBase) * end;
    return poseOf(endInRef);
}

}  // namespace qorvex
