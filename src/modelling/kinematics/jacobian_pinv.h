#pragma once
// Minimum-norm least-squares solution x = J+ b of a chain's 6 x n Jacobian,
// the pseudo-inverse taken from a one-sided Jacobi (Givens rotation) SVD run
// until every column pair is orthogonal to working precision.
//
// A Fresh solver starts every decomposition from the identity: its answer
// depends on J and b alone, bit for bit. A Warm one starts from the previous
// call's right singular vectors and alternates the sweep order between calls;
// converged, its answer equals the fresh one to rounding, in fewer sweeps
// when consecutive Jacobians are close. One solver serves one call at a time.
#include <Eigen/Core>
#include <kdl/jacobian.hpp>

namespace Model {

class JacobianPseudoInverse {
public:
    enum class Start { Fresh, Warm };

    JacobianPseudoInverse(unsigned int joints, Start start);

    // x (resized to the joint count) = J+ b; singular values at rounding
    // level contribute nothing. J must have the joint count of construction.
    void Solve(const KDL::Jacobian& jacobian, const Eigen::Matrix<double, 6, 1>& b, Eigen::VectorXd& x);

private:
    Start m_start;
    bool m_reverse = true;
    // J for up to six joints, its transpose for more: the SVD wants rows >= columns.
    bool m_transpose;
    Eigen::MatrixXd m_a;
    Eigen::MatrixXd m_u;
    Eigen::MatrixXd m_v;
    Eigen::MatrixXd m_b;
    Eigen::VectorXd m_s;
    Eigen::VectorXd m_projected;
    Eigen::VectorXd m_scaled;
};

}  // namespace Model
