#include "modelling/kinematics/jacobian_pinv.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Model {
namespace {

// One-sided Jacobi SVD of A (m x n, m >= n) from the right singular vectors
// in V: B = A V is rotated column pair by column pair until all columns are
// orthogonal to working precision, then S = column norms and U = normalised
// columns. Pairs holding an exactly zero column are skipped (a Jacobian with
// a zero row, e.g. a stretched arm, would otherwise rotate forever) and the
// sweeps are capped. Only the first n columns of U are meaningful.
// `reverse` runs the pairs in the opposite order.
void JacobiSvd(const Eigen::MatrixXd& a, Eigen::MatrixXd& u, Eigen::VectorXd& s, Eigen::MatrixXd& v, Eigen::MatrixXd& b,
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

JacobianPseudoInverse::JacobianPseudoInverse(unsigned int joints, Start start)
    : m_start(start),
      m_transpose(joints > 6),
      m_a(std::max(6u, joints), std::min(6u, joints)),
      m_u(Eigen::MatrixXd::Identity(m_a.rows(), m_a.rows())),
      m_v(Eigen::MatrixXd::Identity(m_a.cols(), m_a.cols())),
      m_b(m_a.rows(), m_a.cols()),
      m_s(m_a.cols()),
      m_projected(Eigen::VectorXd::Zero(m_a.cols())),
      m_scaled(Eigen::VectorXd::Zero(m_a.cols())) {}

void JacobianPseudoInverse::Solve(const KDL::Jacobian& jacobian, const Eigen::Matrix<double, 6, 1>& b,
                                  Eigen::VectorXd& x) {
    if (m_transpose) {
        m_a = jacobian.data.transpose();
    } else {
        m_a = jacobian.data;
    }
    if (m_start == Start::Fresh) {
        m_v.setIdentity();
    } else {
        m_reverse = !m_reverse;
    }
    JacobiSvd(m_a, m_u, m_s, m_v, m_b, m_start == Start::Warm && m_reverse);

    // Singular values at rounding level are zero: a singular posture drops
    // those directions instead of dividing by noise.
    const Eigen::Index columns = m_a.cols();
    const double rank_floor = m_s.maxCoeff() * static_cast<double>(m_a.rows()) * std::numeric_limits<double>::epsilon();
    // J = U S V^T (J itself) or V S U^T (J transposed).
    const Eigen::MatrixXd& left = m_transpose ? m_v : m_u;
    const Eigen::MatrixXd& right = m_transpose ? m_u : m_v;
    m_projected.noalias() = left.leftCols(columns).transpose() * b;
    for (Eigen::Index i = 0; i < columns; ++i) m_scaled(i) = m_s(i) <= rank_floor ? 0.0 : m_projected(i) / m_s(i);
    x.noalias() = right.leftCols(columns) * m_scaled;
}

}  // namespace Model
