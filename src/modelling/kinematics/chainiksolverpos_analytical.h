#pragma once
// Common interface of the model library's inverse kinematics solvers.
//
// The robot model owns exactly one solver of this family and reaches it only
// through this base. Closed-form solvers produce every candidate with
// InverseKinematics and choose among them; the shared choice rules (folding a
// candidate into the limits, nearest candidate, limit check) live here.
#include "modelling/kinematics/interval.h"
#include "modelling/mechanical_unit.h"

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <functional>
#include <string>
#include <vector>

// Target of an inverse kinematics request: the flange pose in the base frame,
// and for a 7-axis arm the arm angle (every other solver ignores psi).
struct GeneralizedFrame {
    KDL::Frame frame;
    double psi = 0.0;
};

// Configuration of a joint position. Each solver's ConfJudge defines the bits
// of cfx and fills the quarter-turn indices (floor of angle / quarter turn) of
// the joints it uses; the others are left as they were.
struct ConfData {
    unsigned int cfx = 0;
    int cf1 = 0;
    int cf2 = 0;
    int cf3 = 0;
    int cf4 = 0;
    int cf5 = 0;
    int cf6 = 0;
    int cf7 = 0;
};

namespace Model {

// Whether v lies in [lower, upper]. Written so that a NaN joint or limit
// fails: every solver's limit test goes through here, so none can pass a
// non-finite joint as a solution.
inline bool WithinLimitBand(double v, double lower, double upper) { return lower <= v && v <= upper; }

// Whether every entry of the first `joints` joints is finite. The solvers
// refuse other seeds up front: an infinite seed still picks some candidate.
bool AllFinite(const KDL::JntArray& q, unsigned int joints);
// Whether a target is a pose of a rigid body: a finite position and a proper
// rotation (the library's one rotation test). Every solver refuses other
// targets before solving: each family reads only some rotation entries, so
// a scaled or skewed block, or a NaN in an entry it does not read, would
// still give a "success" far from the target.
bool IsRigidPose(const KDL::Frame& pose);

class ChainIkSolverPosAnalytical {
public:
    // One closed-form candidate, joint 1 first; solvers with fewer joints fill
    // the leading entries.
    struct AnglesData {
        double angles[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    };

    ChainIkSolverPosAnalytical();
    virtual ~ChainIkSolverPosAnalytical();

    ChainIkSolverPosAnalytical(const ChainIkSolverPosAnalytical&) = delete;
    ChainIkSolverPosAnalytical& operator=(const ChainIkSolverPosAnalytical&) = delete;

    // Solution near q_init. The default means "this arm has no inverse
    // kinematics": -1, q_out untouched. See ImplementsCartToJnt.
    virtual int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out);
    // Solution with the given configuration flags. Default -100.
    virtual int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out);
    // Candidate of InverseKinematics nearest to q_init once folded into the
    // limits: 0 and q_out = the folded candidate; -1 no candidate (or q_init /
    // q_out hold fewer than the solver's joints); -2 no candidate fits the
    // limits. q_out is written only on success.
    virtual int CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out);
    // Configuration flags of q reaching pose. Default 0, conf untouched.
    virtual int ConfJudge(const KDL::JntArray& q, const KDL::Frame& pose, ConfData& conf);
    // Arm angle of q (7-axis arm only). Default 0, psi untouched.
    virtual int GetCurPsi(const KDL::JntArray& q, double& psi);
    // Feasible arm-angle interval around q (7-axis arm only). Default: nothing.
    virtual void GetCurFeasiblePsiRegion(const KDL::JntArray& q, Model::Interval& region);
    // Replaces the joint limits where the solver allows it. Default: true,
    // nothing stored.
    virtual bool SetJntLimit(KDL::JntArray lower, KDL::JntArray upper);
    // Limit callback, called with the 0-based index of a joint found outside
    // its limits. An empty function is accepted and simply never called.
    virtual void SetCallBack(std::function<void(unsigned)> callback);
    // Default: true, nothing stored.
    virtual bool SetInitPara(unsigned mode, double value1, double value2);
    // Folds q_out into the limits (at most one turn per joint) and, where the
    // limits allow, toward q_init. True when every joint ends strictly inside
    // its limits (margin 1e-10); q_out is changed only then.
    virtual bool SolveNearestAngle(const KDL::JntArray& q_init, KDL::JntArray& q_out);
    // Appends every closed-form solution of target to solutions; returns the
    // list's size or a negative code.
    virtual int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) = 0;
    // True when every joint of OutJointPose lies within the limits (margin
    // 1e-10). Otherwise the first violation is logged and described in
    // m_error_text. A joint without a stored limit counts as a violation.
    virtual bool CheckAngleIsInLimit(const KDL::JntArray& OutJointPose);
    // Default -100.
    virtual int NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out);

    // False while CartToJnt is the default above; the robot model's callers use
    // it to tell an arm without inverse kinematics from a failed solve.
    virtual bool ImplementsCartToJnt() const { return false; }

    // Text of the last limit violation found by CheckAngleIsInLimit.
    const std::string& ErrorText() const { return m_error_text; }

protected:
    // What the closed-form solvers of 4 and 6 joints set up alike: the arm's
    // record and limits, an 80 degree step limit and a flag tolerance of 3.
    void _configureClosedForm(const RobDimensions& dims, const KDL::JntArray& q_min, const KDL::JntArray& q_max,
                              unsigned int joints);
    // Calls the limit callback unless it is empty.
    void NotifyJointOutOfLimit(unsigned joint) const;
    // True when both limit arrays hold at least `joints` entries.
    bool LimitsCover(unsigned int joints) const;

    Model::RobDimensions m_rob_dimensions{};
    KDL::JntArray m_min_joint;
    KDL::JntArray m_max_joint;
    int m_joint_num = 0;
    double m_max_joint_step = 0.0;
    double m_conf_flag_tolerance = 0.0;
    std::function<void(unsigned)> m_callback;
    std::string m_error_text;
};

}  // namespace Model
