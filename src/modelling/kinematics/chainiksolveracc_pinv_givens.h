#pragma once
// Inverse acceleration kinematics: qdd = J+ (a - Jdot qdot), the
// pseudo-inverse taken from a Givens-rotation SVD that reuses the previous
// call's singular vectors as its starting point.
#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarrayvel.hpp>

namespace KDL {

class ChainIkSolverAcc_pinv_givens {
public:
    explicit ChainIkSolverAcc_pinv_givens(const Chain& chain);

    // 1 on success (qdotdot written). -1 when q, qdot or qdotdot do not have
    // the chain's joint count, or a Jacobian solver fails; qdotdot is then
    // untouched. Singular postures give the minimum-norm solution.
    int CartToJnt(const JntArrayVel& q_in, Twist a, JntArray& qdotdot);

private:
    Chain chain;
    ChainJntToJacSolver jac_solver;
    ChainJntToJacDotSolver jacdot_solver;
    Jacobian jacobian;
    bool use_transpose;
    bool alternate_sweep;
    unsigned int rows_m;
    unsigned int cols_n;
    Eigen::MatrixXd a_matrix;
    Eigen::MatrixXd u_matrix;
    Eigen::MatrixXd v_matrix;
    Eigen::MatrixXd b_work;
    Eigen::VectorXd singular_values;
    Eigen::VectorXd projected_rhs;
    Eigen::VectorXd scaled_rhs;
    Eigen::VectorXd joint_result;
    Eigen::Matrix<double, 6, 1> cartesian_rhs;
};

}  // namespace KDL
