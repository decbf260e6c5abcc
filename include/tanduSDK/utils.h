#pragma once

// Static pose and unit conversions for applications that work with poses
// outside the controller. This is the one public header that names Eigen
// types: an application that includes it needs Eigen 3 on its include path
// (find_package(Eigen3) and Eigen3::Eigen); the library itself links nothing
// of Eigen.
//
// Conventions:
// - A pose is [X, Y, Z, Rx, Ry, Rz]: the translation (any length unit) and
//   Euler angles in radians with R = Rz(Rz) * Ry(Ry) * Rx(Rx), all about the
//   fixed axes (X first).
// - A matrix array holds a 4x4 homogeneous transform row by row: element
//   (r, c) at index 4r + c; rotation at 0-2, 4-6, 8-10, translation at 3, 7,
//   11. Functions that build one write 0, 0, 0, 1 to indices 12 to 15.
//
// None of these functions fails, logs or keeps state; all may be called from
// any thread.

#include <array>
#include <vector>

#include <Eigen/Core>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

/// The conversions, as static functions (see the top of this file).
class TANDU_API Utils {
public:
    /// degrees * 0.017453292519943295.
    static double degToRad(double degrees);
    /// Each element converted; the argument is left as it is.
    static std::vector<double> degToRad(const std::vector<double>& degrees);
    /// radians / 3.141592653589793 * 180, so that pi gives exactly 180.
    static double radToDeg(double radians);
    /// Each element converted; the argument is left as it is.
    static std::vector<double> radToDeg(const std::vector<double>& radians);

    /// The matrix array of a pose.
    static void postureToTransArray(const std::array<double, 6>& pose, std::array<double, 16>& matrix);

    /// The pose of a matrix array whose rotation part is a rotation matrix.
    /// Rx and Rz lie in [-pi, pi], Ry in [-pi/2, pi/2]. Within about 1e-12 of
    /// Ry = +-pi/2 (gimbal lock) Rx is 0 and Rz carries the whole rotation
    /// about the vertical. Indices 12 to 15 are not read.
    static void transArrayToPosture(const std::array<double, 16>& matrix, std::array<double, 6>& pose);

    /// Rotation and translation of a matrix array; indices 12 to 15 ignored.
    static void arrayToTransMatrix(const std::array<double, 16>& matrix, Eigen::Matrix3d& rotation,
                                   Eigen::Vector3d& translation);
    /// All 16 elements, the last row copied as it is.
    static void arrayToTransMatrix_all(const std::array<double, 16>& matrix, Eigen::Matrix4d& out);
    /// The matrix array of a rotation and a translation (last row 0, 0, 0, 1).
    static void transMatrixToArray(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                                   std::array<double, 16>& out);
    /// All 16 elements as they are.
    static void transMatrixToArray_all(const Eigen::Matrix4d& matrix, std::array<double, 16>& out);

    /// Rz(angles[0]) * Ry(angles[1]) * Rx(angles[2]): note the order
    /// [about Z, about Y, about X], the reverse of a pose's.
    static void eulerToMatrix(const Eigen::Vector3d& angles, Eigen::Matrix3d& rotation);

    /// [Rx, Ry, Rz] of the rotation of the quaternion w + xi + yj + zk, which
    /// is normalised first (the zero quaternion counts as no rotation). Rz lies
    /// in [0, pi]; a negative Rz is shifted by pi, and Rx and Ry then take the
    /// equivalent angles of magnitude up to pi.
    static std::array<double, 3> quaternionToEuler(double w, double x, double y, double z);

    /// Matrix arrays of the toolset's reference frame (`ref`, relative to the
    /// world) and of its tool end (`end`, relative to the flange), each from
    /// its `trans` and `rpy`; `pos` and `load` are not read.
    static void toolsetCalcPos(const Toolset& toolset, std::array<double, 16>& refMatrix,
                               std::array<double, 16>& endMatrix);

    /// The flange pose in the robot's base frame that puts the tool end at
    /// `endInRef` (a pose in the toolset's reference frame). `baseInWorld` is
    /// the base frame's pose in the world.
    static std::array<double, 6> EndInRefToFlanInBase(const std::array<double, 6>& baseInWorld, const Toolset& toolset,
                                                      const std::array<double, 6>& endInRef);

    /// The tool end pose in the toolset's reference frame for the flange pose
    /// `flanInBase` in the base frame: the inverse of EndInRefToFlanInBase
    /// away from gimbal lock.
    static std::array<double, 6> FlanInBaseToEndInRef(const std::array<double, 6>& baseInWorld, const Toolset& toolset,
                                                      std::array<double, 6> flanInBase);
};

}  // namespace qorvex
