#pragma once
// The model library's description of one robot arm: link dimensions, chain,
// joint models and dynamic parameter sets, with every solver the library
// offers for that arm created once at construction and owned here.
//
// Callers reach the kinematics solvers through the public solver members and
// the dynamics through the accessors. A model keeps references into its own
// chain, so it is neither copied nor moved. One model serves one thread at a
// time: its solvers keep per-call work data.
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayacc.hpp>

#include <memory>
#include <vector>

#include "modelling/dynamics/chaindynparam_payload.h"
#include "modelling/dynamics/chainidsolver_rne_payload.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/joint_model/joint_model.h"
#include "modelling/kinematics/chainfksolveracc_recursive.h"
#include "modelling/kinematics/chainiksolveracc_pinv_givens.h"
#include "modelling/kinematics/chainiksolverpos_analytical.h"
#include "modelling/kinematics/chainiksolvervel_min_norm.h"
#include "modelling/mechanical_unit.h"

namespace Model {

// Interface shared by the arm descriptions.
class MechUnitModel {
public:
    MechUnitModel() = default;
    virtual ~MechUnitModel() = default;
    MechUnitModel(const MechUnitModel&) = delete;
    MechUnitModel& operator=(const MechUnitModel&) = delete;

    virtual int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& out) = 0;
    virtual unsigned GetJointNum() = 0;
    // Stores the flag; 1.
    virtual int SetDynamicsEnable(bool enable);
    virtual int SetJointJerk(unsigned index, double jerk) = 0;
    virtual bool IsJntPosWithinLimits(const KDL::JntArray& j_pos_in, unsigned& index, double margin) = 0;
    virtual bool IsJntVelWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) = 0;
    virtual bool IsJntAccWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) = 0;
    virtual bool IsJntTrqWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) = 0;
    virtual std::vector<Model::JointModel>& GetMechUnitJoints() = 0;
    virtual std::vector<double>& GetDhParam() = 0;
    virtual std::vector<double>& GetLinearDynParam() = 0;
    virtual std::vector<double>& GetLinearDynParamWf() = 0;
    virtual std::vector<double>& GetLinearDynParamNf() = 0;
    virtual double GetMaxLoad() = 0;
    virtual bool IsNearSingularity(const KDL::JntArray& q, double angle_eps) = 0;
    virtual bool IsSingular(const KDL::JntArray& q) = 0;
    virtual Model::LinearInverseDynamicSolver* GetIdSolverLinear() = 0;
    virtual Model::ChainIdSolver_RNE* GetIdSolver() = 0;
    virtual Model::LinearInverseDynamicSolver* GetIdSolverLinearSelf() = 0;
    virtual Model::ChainDynParam* GetDynParam() = 0;
    virtual KDL::Vector& GetGravity() = 0;
    virtual Model::RobDimensions& GetRobDimensions() = 0;
    virtual int GetGravityTrq(const KDL::JntArray& q, std::vector<double>& grav_ffw, const LoadInertia& load) = 0;
    virtual int GetGravityTrq(const KDL::JntArray& q, KDL::JntArray& grav_ffw, const LoadInertia& load) = 0;
    virtual std::vector<double>& GetLoadCoefs() = 0;
    virtual int SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot, const KDL::Frame& tool,
                                  KDL::FrameVel& tool_out, KDL::FrameVel& flange_out, KDL::FrameVel& segment2_out) = 0;
    virtual void SetAverageDynParamEnable(const std::vector<double>& params) = 0;
    virtual int GetJointMotionType(const unsigned& index) = 0;
    virtual bool TheRobotIsIndustrialRobot();
    // Only the KV seven-joint arms take these; 1.
    virtual int SetKV7IKSolverPara(unsigned mode, double value1, double value2);
    virtual int SetJntSoftLimit(KDL::JntArray lower, KDL::JntArray upper);
    virtual int EnableJntSoftLimit();
    virtual int DisableJntSoftLimit();

    // Not read by any computation; kept for the caller.
    bool m_dynamics_enable = false;
};

class RobotModel : public MechUnitModel {
public:
    // One joint model per joint of the chain. When their counts differ the
    // model is inconsistent (IsConsistent() false, logged): it has no inverse
    // kinematics solver, and joints without a joint model have zero limits.
    RobotModel(const Model::RobDimensions& dims, const KDL::Vector& gravity, const std::vector<double>& wf,
               const std::vector<double>& nf, const std::vector<double>& load_coefs, double max_load,
               const KDL::Chain& chain, const std::vector<Model::JointModel>& joints, Model::MechUnitType type,
               bool dynamics_enable);
    ~RobotModel() override;

    // ---- construction data ----

    // Writes the DH entries of this model's arm type from dims into dh; other
    // entries, and entries beyond dh's size, are left alone.
    void RobDimensionToDH(Model::RobDimensions dims, std::vector<double>& dh);
    bool IsConsistent() const { return m_consistent; }
    double GetSingularAngle1() const { return m_singular_angle_1; }
    double GetSingularAngle2() const { return m_singular_angle_2; }
    const KDL::JntArrayAcc& GetJntLimitLower() const { return m_jnt_limit_lower; }
    const KDL::JntArrayAcc& GetJntLimitUpper() const { return m_jnt_limit_upper; }

    // ---- accessors ----

    // Flange pose of q: the forward solver's status (0 success), or -1 (out
    // untouched) when q does not have one value per joint model.
    int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& out) override;
    unsigned GetJointNum() override;
    std::vector<Model::JointModel>& GetMechUnitJoints() override { return m_robot_joints; }
    std::vector<double>& GetDhParam() override { return m_dh_param; }
    std::vector<double>& GetLinearDynParam() override { return m_linear_dyn_param; }
    std::vector<double>& GetLinearDynParamWf() override { return m_linear_dyn_param_wf; }
    std::vector<double>& GetLinearDynParamNf() override { return m_linear_dyn_param_nf; }
    std::vector<double>& GetLoadCoefs() override { return m_load_coefs; }
    double GetMaxLoad() override { return m_max_load; }
    KDL::Vector& GetGravity() override { return m_gravity; }
    Model::RobDimensions& GetRobDimensions() override { return m_rob_dimensions; }
    Model::ChainIdSolver_RNE* GetIdSolver() override { return m_id_solver.get(); }
    Model::ChainDynParam* GetDynParam() override { return m_dyn_param.get(); }
    Model::LinearInverseDynamicSolver* GetIdSolverLinear() override { return m_id_solver_linear.get(); }
    Model::LinearInverseDynamicSolver* GetIdSolverLinearSelf() override { return m_id_solver_linear_self.get(); }
    bool TheRobotIsIndustrialRobot() override;
    // Has no effect.
    void SetAverageDynParamEnable(const std::vector<double>& params) override;
    // Changes nothing (logged); 0.
    int SetKV7IKSolverPara(unsigned mode, double value1, double value2) override;

    // ---- limits ----

    // True when every joint lies strictly inside its limits narrowed by
    // margin; otherwise false and the first joint outside in index. False
    // without touching index when the array does not hold one value per joint.
    bool IsJntPosWithinLimits(const KDL::JntArray& j_pos_in, unsigned& index, double margin) override;
    bool IsJntVelWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) override;
    bool IsJntAccWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) override;
    bool IsJntTrqWithinLimits(const KDL::JntArray& values, unsigned& index, double margin) override;
    // Stores the soft limits in the joint models (applied by
    // EnableJntSoftLimit): 1, or 0 at the first joint refusing one (joints
    // before it keep their new limits) or when an array is too short.
    int SetJntSoftLimit(KDL::JntArray lower, KDL::JntArray upper) override;
    // Position limits of the model and of the inverse kinematics solver from
    // the soft limits (enable) or from ten times the allowed range (disable):
    // the solver's acceptance (1 or 0), or 1 without a solver.
    int EnableJntSoftLimit() override;
    int DisableJntSoftLimit() override;
    // 0 for an index beyond the joints, 1 for a linear joint, 2 for a rotary one.
    int GetJointMotionType(const unsigned& index) override;
    int SetJointJerk(unsigned index, double jerk) override;
    // Velocity kinematics of the flange, of a tool on it and of the frame after
    // the first two segments; 0.
    int SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot, const KDL::Frame& tool,
                          KDL::FrameVel& tool_out, KDL::FrameVel& flange_out, KDL::FrameVel& segment2_out) override;

    // ---- singularity and gravity ----

    // By arm type with fixed tolerances; an array without one value per joint
    // counts as singular.
    bool IsSingular(const KDL::JntArray& q) override;
    // The same with the caller's tolerance (wrist-centre test unchanged); an
    // array without one value per joint counts as near a singularity.
    bool IsNearSingularity(const KDL::JntArray& q, double angle_eps) override;
    // Torques holding the arm and the payload still: 0, or -1 (output
    // untouched, logged) when q and the output do not hold one value per joint
    // model.
    int GetGravityTrq(const KDL::JntArray& q, std::vector<double>& grav_ffw, const LoadInertia& load) override;
    int GetGravityTrq(const KDL::JntArray& q, KDL::JntArray& grav_ffw, const LoadInertia& load) override;

    // The chain comes first: every solver below refers to it.
    KDL::Chain m_chain;
    KDL::JntArrayAcc m_jnt_limit_lower;
    KDL::JntArrayAcc m_jnt_limit_upper;
    KDL::JntArray m_jnt_trq_limit;
    std::unique_ptr<KDL::ChainFkSolverPos_recursive> m_fk_pos_solver;
    std::unique_ptr<KDL::ChainFkSolverVel_recursive> m_fk_vel_solver;
    std::unique_ptr<KDL::ChainFkSolverAcc_recursive> m_fk_acc_solver;
    std::unique_ptr<KDL::ChainJntToJacSolver> m_jac_solver;
    std::unique_ptr<KDL::ChainJntToJacDotSolver> m_jac_dot_solver;
    // Empty for arm types without inverse kinematics. May borrow
    // m_fk_pos_solver, so it is declared (and destroyed) after it.
    std::unique_ptr<Model::ChainIkSolverPosAnalytical> m_ik_pos_solver;
    unsigned m_joint_num = 0;
    Model::MechUnitType m_mech_unit_type;
    Model::RobDimensions m_rob_dimensions;
    KDL::Vector m_gravity;
    std::unique_ptr<Model::ChainIkSolverVelMinNorm> m_ik_vel_solver;
    std::unique_ptr<KDL::ChainIkSolverAcc_pinv_givens> m_ik_acc_solver;
    std::unique_ptr<Model::ChainIdSolver_RNE> m_id_solver;
    std::unique_ptr<Model::ChainDynParam> m_dyn_param;
    std::unique_ptr<Model::LinearInverseDynamicSolver> m_id_solver_linear;
    std::unique_ptr<Model::LinearInverseDynamicSolver> m_id_solver_linear_self;
    std::vector<Model::JointModel> m_robot_joints;
    double m_singular_angle_1 = 0.0;
    double m_singular_angle_2 = 0.0;
    std::vector<double> m_dh_param;
    std::vector<double> m_linear_dyn_param;
    std::vector<double> m_linear_dyn_param_wf;
    std::vector<double> m_linear_dyn_param_nf;
    std::vector<double> m_load_coefs;
    double m_max_load = 0.0;

private:
    void CreateIkSolver(const KDL::JntArray& q_min, const KDL::JntArray& q_max);
    void ComputeSingularAngles();
    // Applies position limits to the model and the inverse kinematics solver.
    int ApplyPositionLimits(const KDL::JntArray& lower, const KDL::JntArray& upper);
    // Pose after the first `segments` segments lies on the base z axis.
    bool WristCentreOnBaseAxis(const KDL::JntArray& q, int segments, bool log);
    bool HasOneValuePerJoint(const KDL::JntArray& q) const { return q.rows() == m_joint_num; }

    bool m_consistent = true;
};

}  // namespace Model
