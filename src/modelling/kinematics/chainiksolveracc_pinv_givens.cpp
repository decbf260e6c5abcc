#include "modelling/kinematics/chainiksolveracc_pinv_givens.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KDL {
namespace {

// One-sided Jacobi (Givens) SVD of A (m x n, m >= n) warm-started from the
// previous right singular vectors V: B = A V is rotated column pair by
// column pair until all columns are orthogonal to working precision, then
// S = column norms and U = normalised columns. KDL's svd_eigen_Macie loops
// forever once a pair holds an exactly zero column (a Jacobian with a zero
// row, e.g. a stretched arm), so pairs with a zero column are skipped and
// the sweeps are capped. Only the first n columns of U are meaningful; the
// callers use no others. `reverse` alternates the pair order between calls.
void GivensSvd(const Eigen::MatrixXd& a, Eigen::MatrixXd& u, Eigen::VectorXd& s, Eigen::MatrixXd& v, Eigen::MatrixXd& b,
               bool reverse) {
    const Eigen::Index n = a.cols();
    b.noalias() = a * v;
    constexpr int kMaxSweeps = 64;
    constexpr double kOrthogonal = 1e-30;  // (cos of the column angle)^2
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (Eigen::Index pi = 0; pi < n; ++pi) {
            for (Eigen::Index pj = pi + 1; pj < n; ++pj) {
                const Eigen::Index i = reverse ? n - 1 - pj : pi;
                const Eigen::Index j = reverse ? n - 1 - pi : pj;
                const double p = b.col(i).dot(b.col(j));
                const double qi = b.col(i).squaredNorm();
                const double qj = b.col(j).squaredNorm();
                if (qi == 0.0 || qj == 0.0 || p * p <= kOrthogonal * qi * qj) continue;
                rotated = true;
                const double zeta = (qj - qi) / (2.0 * p);
                const double t = (zeta >= 0.0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = c * t;
                for (Eigen::Index k = 0; k < b.rows(); ++k) {
                    const double bi = b(k, i), bj = b(k, j);
                    b(k, i) = c * bi - sn * bj;
                    b(k, j) = sn * bi + c * bj;
                }
                for (Eigen::Index k = 0; k < v.rows(); ++k) {
                    const double vi = v(k, i), vj = v(k, j);
                    v(k, i) = c * vi - sn * vj;
                    v(k, j) = sn * vi + c * vj;
                }
            }
        }
        if (!rotated) break;
    }
    for (Eigen::Index i = 0; i < n; ++i) {
        s(i) = b.col(i).norm();
        if (s(i) > 0.0) {
            u.col(i) = b.col(i) / s(i);
        } else {
            u.col(i).setZero();
        }
    }
}

}  // namespace

ChainIkSolverAcc_pinv_givens::ChainIkSolverAcc_pinv_givens(const Chain& chain_in)
    : chain(chain_in),
      jac_solver(chain),
      jacdot_solver(chain),
      jacobian(chain.getNrOfJoints()),
      use_transpose(chain.getNrOfJoints() > 6),
      alternate_sweep(true),
      rows_m(std::max(6u, chain.getNrOfJoints())),
      cols_n(std::min(6u, chain.getNrOfJoints())),
      a_matrix(rows_m, cols_n),
      u_matrix(Eigen::MatrixXd::Identity(rows_m, rows_m)),
      v_matrix(Eigen::MatrixXd::Identity(cols_n, cols_n)),
      b_work(rows_m, cols_n),
      singular_values(cols_n),
      projected_rhs(Eigen::VectorXd::Zero(6)),
      scaled_rhs(Eigen::VectorXd::Zero(chain.getNrOfJoints())),
      joint_result(chain.getNrOfJoints()),
      cartesian_rhs(Eigen::Matrix<double, 6, 1>::Zero()) {}

int ChainIkSolverAcc_pinv_givens::CartToJnt(const JntArrayVel& q_in, Twist a, JntArray& qdotdot) {
    const unsigned int nj = chain.getNrOfJoints();
    if (q_in.q.rows() != nj || q_in.qdot.rows() != nj || qdotdot.rows() != nj) return -1;

    alternate_sweep = !alternate_sweep;
    if (jac_solver.JntToJac(q_in.q, jacobian, -1) < 0) return -1;
    Twist jdot_qdot;
    if (jacdot_solver.JntToJacDot(q_in, jdot_qdot, -1) < 0) return -1;
    for (int i = 0; i < 6; ++i) cartesian_rhs(i) = a(i) - jdot_qdot(i);

    for (unsigned int i = 0; i < rows_m; ++i)
        for (unsigned int j = 0; j < cols_n; ++j) a_matrix(i, j) = use_transpose ? jacobian(j, i) : jacobian(i, j);

    GivensSvd(a_matrix, u_matrix, singular_values, v_matrix, b_work, alternate_sweep);

    // Singular values at rounding level are zero: a singular posture drops
    // those directions instead of dividing by noise.
    const double rank_floor =
        singular_values.maxCoeff() * static_cast<double>(rows_m) * std::numeric_limits<double>::epsilon();
    const Eigen::MatrixXd& left = use_transpose ? v_matrix : u_matrix;
    const Eigen::MatrixXd& right = use_transpose ? u_matrix : v_matrix;
    if (projected_rhs.size() != left.cols()) projected_rhs.resize(left.cols());
    projected_rhs.noalias() = left.transpose() * cartesian_rhs;
    for (unsigned int i = 0; i < cols_n; ++i)
        scaled_rhs(i) = singular_values(i) <= rank_floor ? 0.0 : projected_rhs(i) / singular_values(i);
    if (joint_result.size() != right.rows()) joint_result.resize(right.rows());
    joint_result.noalias() = right * scaled_rhs;

    for (unsigned int i = 0; i < nj; ++i) qdotdot(i) = joint_result(i);
    return 1;
}

}  // namespace KDL
