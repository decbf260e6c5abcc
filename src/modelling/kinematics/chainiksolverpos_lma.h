#pragma once
// Numeric inverse kinematics by a damped least-squares (Levenberg-Marquardt)
// iteration on the weighted pose error, for six-joint arms without a closed
// form. Each joint comes back in the turn of its seed.
#include <Eigen/Core>
#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <vector>

#include "modelling/kinematics/chainiksolverpos_analytical.h"
#include "modelling/mechanical_unit.h"

namespace Model {

class ChainIkSolverPos_LMA : public ChainIkSolverPosAnalytical {
public:
    // Largest joint count the iteration handles (working data lives on the
    // stack).
    static constexpr unsigned int kMaxJoints = 8;

    // The chain is referenced, not copied: it must outlive the solver.
    ChainIkSolverPos_LMA(const KDL::Chain& chain, const Model::RobDimensions& dims, const KDL::JntArray& q_min,
                         const KDL::JntArray& q_max, const Eigen::Matrix<double, 6, 1>& weights, double eps,
                         int maxiter, double eps_joints);
    // Weights (1, 1, 1, 0.01, 0.01, 0.01).
    ChainIkSolverPos_LMA(const KDL::Chain& chain, const Model::RobDimensions& dims, const KDL::JntArray& q_min,
                         const KDL::JntArray& q_max, double eps, int maxiter, double eps_joints);
    ~ChainIkSolverPos_LMA() override;

    // Six joints. 0 solved within the limits; -2 not converged; -4/-5 a joint
    // would move between a quarter and a half turn from its (wrapped) seed;
    // -6 outside the limits; -8 singular solution; -12 a non-finite seed or a
    // target that is no rigid pose (IsRigidPose); -13 chain changed; -14 seed or output of the wrong size. out is
    // written only on 0.
    int CartToJnt(const KDL::JntArray& seed, const GeneralizedFrame& target, KDL::JntArray& out) override;
    // As CartToJnt with seven times the iterations and the result wrapped into
    // [-pi, pi] instead of the seed's turn; codes 0, -2, -6, -8, -12, -13, -14.
    int CartToJntNearest(const KDL::JntArray& seed, const GeneralizedFrame& target, KDL::JntArray& out) override;
    // The iteration itself: 0, -2, -8, -12, -13 or -14; out written only on 0.
    int Solve_Jnt(const KDL::JntArray& seed, const GeneralizedFrame& target, KDL::JntArray& out, int maxiter) const;

    bool SetInitPara(unsigned maxiter, double eps, double eps_joints) override;
    // No closed form: appends nothing.
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    bool ImplementsCartToJnt() const override { return true; }
    virtual const char* strError(int code) const;

    // Forward position with each joint's root and tip frame (resized to one
    // per joint), and the end's Jacobian from them (6 x joints).
    void compute_fwdpos(const Eigen::VectorXd& q, KDL::Frame& end, std::vector<KDL::Frame>& roots,
                        std::vector<KDL::Frame>& tips) const;
    void compute_jacobian(const Eigen::VectorXd& q, const KDL::Frame& end, const std::vector<KDL::Frame>& roots,
                          const std::vector<KDL::Frame>& tips, Eigen::MatrixXd& jac) const;
    // Prints the singular values of the Jacobian at q to standard output.
    void display_jac(const KDL::JntArray& q) const;
    // Takes the chain's joint count again after the chain was changed.
    void updateInternalDataStructures();

private:
    using JointVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxJoints, 1>;
    using Jacobian6 = Eigen::Matrix<double, 6, Eigen::Dynamic, 0, 6, kMaxJoints>;

    // The iteration on stack storage; sizes already checked.
    int _iterate(const JointVector& seed, const KDL::Frame& goal, JointVector& out, int maxiter) const;
    // Joint-limit test of the six outputs; the first offender's index or -1.
    int _firstOutsideLimits(const JointVector& q) const;
    // End frame and its unweighted Jacobian at q.
    void _kinematics(const JointVector& q, KDL::Frame& end, Jacobian6* jac) const;
    // Weighted error twist of q towards target; returns its norm.
    double _weightedError(const JointVector& q, const KDL::Frame& target, Eigen::Matrix<double, 6, 1>& e) const;
    void _logJointDump(const KDL::JntArray& seed, const double* mapped, const int* turns, bool with_turns,
                       const JointVector& solved, const JointVector& out) const;

    const KDL::Chain& m_chain;
    KDL::JntArray m_q_min;
    KDL::JntArray m_q_max;
    Eigen::Matrix<double, 6, 6> m_weights;
    double m_eps;
    int m_max_iter;
    double m_eps_joints;
    unsigned int m_num_joints;
};

}  // namespace Model
