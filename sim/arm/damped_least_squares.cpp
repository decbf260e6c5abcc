#include "sim/arm/damped_least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>

namespace tandu::sim {

namespace {

constexpr double kConverged = 1e-10;  // norm of the pose error, m and rad
constexpr int kMostSteps = 400;
// Damping of the first step, and past which a growing one means no step
// lowers the error any more: a stall.
constexpr double kFirstDamping = 1e-3;
constexpr double kStalledDamping = 1e8;
// The largest joint change of one step, rad: a long way is taken in several
// steps, each from an up-to-date Jacobian.
constexpr double kLongestStep = 0.3;

using Twist = Eigen::Matrix<double, 6, 1>;

// The twist taking the flange at `q` to `target`, in the base frame. The
// turn is computed from a quaternion, exact for the smallest angles (KDL's
// rotation vector calls angles below 1e-6 rad none).
Twist poseError(KDL::ChainFkSolverPos_recursive& fk, const KDL::JntArray& q, const KDL::Frame& target) {
    KDL::Frame at;
    fk.JntToCart(q, at);
    using Rotation = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
    const Rotation turn = Eigen::Map<const Rotation>(target.M.data) * Eigen::Map<const Rotation>(at.M.data).transpose();
    Eigen::Quaterniond quaternion(turn);
    if (quaternion.w() < 0) quaternion.coeffs() = -quaternion.coeffs();
    const double sine = quaternion.vec().norm();
    const double angle = 2.0 * std::atan2(sine, quaternion.w());
    const Eigen::Vector3d rotation =
        sine > 0.0 ? Eigen::Vector3d(quaternion.vec() * (angle / sine)) : Eigen::Vector3d::Zero();
    Twist e;
    e << target.p.x() - at.p.x(), target.p.y() - at.p.y(), target.p.z() - at.p.z(), rotation;
    return e;
}

// Joints held at a bound of `within` that `dq` would take past it.
std::vector<bool> heldAtBound(const KDL::JntArray& q, const Eigen::VectorXd& dq, const JointRanges& within) {
    std::vector<bool> held(q.rows(), false);
    for (unsigned i = 0; i < q.rows() && i < within.lower.size(); ++i) {
        held[i] = (q(i) <= within.lower[i] && dq(i) < 0) || (q(i) >= within.upper[i] && dq(i) > 0);
    }
    return held;
}

void clampInto(KDL::JntArray& q, const JointRanges& within) {
    for (unsigned i = 0; i < q.rows() && i < within.lower.size(); ++i) {
        q(i) = std::clamp(q(i), within.lower[i], within.upper[i]);
    }
}

Eigen::VectorXd dampedStep(const Eigen::MatrixXd& J, const Twist& error, double damping) {
    Eigen::MatrixXd normal = J.transpose() * J;
    normal.diagonal().array() += damping;
    return normal.ldlt().solve(J.transpose() * error);
}

}  // namespace

double dampedLeastSquares(const KDL::Chain& chain, const KDL::Frame& target, const KDL::JntArray& from,
                          KDL::JntArray& out, const JointRanges* within, bool positionOnly) {
    const double unsolved = std::numeric_limits<double>::infinity();
    const unsigned n = chain.getNrOfJoints();
    if (n == 0 || from.rows() != n) return unsolved;
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::ChainJntToJacSolver jacobianOf(chain);
    KDL::Jacobian jacobian(n);
    KDL::JntArray q = from;
    if (within) clampInto(q, *within);
    KDL::JntArray next(n);
    const auto errorAt = [&](const KDL::JntArray& at) {
        Twist e = poseError(fk, at, target);
        if (positionOnly) e.tail<3>().setZero();
        return e;
    };
    Twist error = errorAt(q);
    if (!error.allFinite()) return unsolved;
    double damping = kFirstDamping;
    for (int step = 0; step < kMostSteps && error.norm() > kConverged && damping <= kStalledDamping; ++step) {
        if (jacobianOf.JntToJac(q, jacobian) < 0) return unsolved;
        Eigen::MatrixXd J = jacobian.data;
        if (positionOnly) J.bottomRows(3).setZero();
        Eigen::VectorXd dq = dampedStep(J, error, damping);
        if (within) {
            const std::vector<bool> held = heldAtBound(q, dq, *within);
            if (std::find(held.begin(), held.end(), true) != held.end()) {
                for (unsigned i = 0; i < n; ++i) {
                    if (held[i]) J.col(i).setZero();
                }
                dq = dampedStep(J, error, damping);
            }
        }
        const double largest = dq.cwiseAbs().maxCoeff();
        if (!std::isfinite(largest)) return unsolved;
        if (largest > kLongestStep) dq *= kLongestStep / largest;
        next.data = q.data + dq;
        if (within) clampInto(next, *within);
        const Twist nextError = errorAt(next);
        if (nextError.norm() < error.norm()) {
            q = next;
            error = nextError;
            damping = std::max(damping / 10.0, 1e-12);
        } else {
            damping *= 10.0;
        }
    }
    out = q;
    return error.norm();
}

}  // namespace tandu::sim
