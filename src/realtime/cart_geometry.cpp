/*
 * Reads the angle and axis out of a rotation matrix, and finds the centre of the circle through
 * three points. Both functions sort out the degenerate input before they divide by anything small.
 */
#include "realtime/cart_geometry.h"

#include <cmath>

#include <Eigen/Geometry>

#include "tanduSDK/exception.h"

namespace qorvex {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTooClose = 1e-10;

void requireApart(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const char* which) {
    if ((a - b).norm() < kTooClose) {
        throw RealtimeParameterException(internal::getExceptionStr(27) + which);
    }
}

// A zero vector comes back unchanged instead of being divided by its length.
Eigen::Vector3d unitOrZero(const Eigen::Vector3d& v) {
    const double squared = v.squaredNorm();
    return squared > 0 ? Eigen::Vector3d(v / std::sqrt(squared)) : v;
}

}  // namespace

double getRotAngle(const Eigen::Matrix<double, 3, 3>& r, Eigen::Matrix<double, 3, 1>& axis, double eps) {
    // The trace of a rotation is 1 + 2 cos(angle), so c is the cosine: a quarter turn about z has
    // trace 1 and gives c = 0.
    const double c = (r(0, 0) + r(1, 1) + r(2, 2) - 1) / 2;
    // Near zero the cosine is about 1 - angle²/2, so this compares the angle with eps: for eps
    // 0.01 the bound is 0.99995.
    if (c > 1 - eps * eps / 2) {
        axis = Eigen::Vector3d::UnitZ();
        return 0;
    }
    if (c < eps * eps / 2 - 1) {
        // A half turn: the axis from the diagonal, its signs from the
        // off-diagonal entries.
        double x = std::sqrt((r(0, 0) + 1) / 2);
        double y = std::sqrt((r(1, 1) + 1) / 2);
        const double z = std::sqrt((r(2, 2) + 1) / 2);
        // At a half turn r(0, 2) is 2xz and r(2, 1) is 2yz, so with z kept non-negative they give
        // the signs of x and y. If z is 0 both are 0, and r(0, 1) = 2xy settles the relative sign
        // below.
        if (r(0, 2) < 0) x = -x;
        if (r(2, 1) < 0) y = -y;
        if (x * y * r(0, 1) < 0) x = -x;
        axis = Eigen::Vector3d(x, y, z);
        return kPi;
    }
    // These differences are 2 sin(angle) times the axis, so n / 2 is the sine that atan2 needs.
    const Eigen::Vector3d w(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
    const double n = w.norm();
    axis = n > 0 ? Eigen::Vector3d(w / n) : Eigen::Vector3d::UnitZ();
    return std::atan2(n / 2, c);
}

void getCentre(const Eigen::Matrix<double, 3, 1>& start, const Eigen::Matrix<double, 3, 1>& target,
               const Eigen::Matrix<double, 3, 1>& aux, Eigen::Matrix<double, 3, 1>& centre) {
    requireApart(start, target, " start&target");
    requireApart(start, aux, " start&aux");
    requireApart(target, aux, " target&aux");
    const Eigen::Vector3d k1 = target - start;
    const Eigen::Vector3d k2 = aux - start;
    const Eigen::Vector3d normal = k1.cross(k2);
    if (normal.norm() < kTooClose) throw RealtimeParameterException(internal::getExceptionStr(28));
    // The perpendicular bisectors of the chords start-target and start-aux,
    // within the plane; the centre is where they meet.
    const Eigen::Vector3d d1 = unitOrZero(k1.cross(normal));
    const Eigen::Vector3d d2 = unitOrZero(k2.cross(normal));
    const Eigen::Vector3d m1 = (start + target) / 2;
    const Eigen::Vector3d w = (target - aux) / 2;  // first midpoint minus the second
    const double a = d1.dot(d1);
    const double b = d1.dot(d2);
    const double c = d2.dot(d2);
    const double p = d1.dot(w);
    const double q = d2.dot(w);
    // d1 and d2 have unit length, so u is the squared sine of the angle between the two chords.
    const double u = a * c - b * b;
    if (std::abs(u) <= kTooClose) throw RealtimeParameterException(internal::getExceptionStr(29));
    // For (0,0,0), (2,0,0) and (0,2,0): d1 is (0,-1,0), m1 is (1,0,0), b is 0, and p, c and u are
    // 1. The factor is -1 and the centre (1,1,0).
    centre = m1 + ((b * q - c * p) / u) * d1;
}

}  // namespace qorvex
