#pragma once
// Closed-form inverse kinematics of the seven-joint Velmo arm, parametrised by
// the arm angle.
//
// Geometry: a shoulder of joints 1-3 with intersecting axes, an elbow joint 4
// and a wrist of joints 5-7 with intersecting axes:
//   T(q) = Tr(0,0,d_bs) Rz(q1) Rx(-pi/2) Rz(q2) Rx(pi/2) Rz(q3) Tr(0,0,d_se)
//          Rx(-pi/2) Rz(q4) Rx(pi/2) Rz(q5) Tr(0,0,d_ew)
//          Rx(-pi/2) Rz(q6) Rx(pi/2) Rz(q7) Tr(0,0,d_wf)
// with d_bs = d[5], d_se = d[8], d_ew = d[14], d_wf = d[20] of the dimension
// record. The pose fixes the elbow angle q4; the remaining freedom is the arm
// angle psi, the rotation of the arm plane about the shoulder-wrist line
// measured from a reference arm with q3 = 0. Joints 2 and 6 are
// acos(a sin psi + b cos psi + c), joints 1, 3, 5, 7 atan2 of two such terms;
// the coefficients depend only on the pose and the configuration.
//
// One solver serves one thread at a time: it drives the borrowed forward
// kinematics solver and keeps work arrays, so a solve allocates nothing.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

#include <kdl/chainfksolver.hpp>

#include <string>
#include <vector>

namespace Model {

// Configuration of the seven-joint arm: sign factors (+1 / -1) of joints 2, 4
// and 6, and the shoulder angle of the reference arm to use. theta2_ref below
// -10 forces the first reference arm, above 10 the second; otherwise the one
// nearer theta2_ref is taken.
struct Conf_Velmo {
    int gc2 = 1;
    int gc4 = 1;
    int gc6 = 1;
    double theta2_ref = 0.0;
};

// Arm-angle coefficients of one pose and configuration, s = sin psi,
// c = cos psi:
//   cos q2 = a2 s + b2 c + c2,  cos q6 = a6 s + b6 c + c6,
//   q1 = atan2(an1 s + bn1 c + cn1, ad1 s + bd1 c + cd1), likewise q3, q5, q7;
//   q1 + q3 = atan2(ans13 s + bns13 c + cns13, ads13 s + bds13 c + cds13), likewise
//   q5 + q7: the only combination a pose fixes while q2 (or q6) is near 0.
struct Q4_ABC {
    double a2 = 0.0, b2 = 0.0, c2 = 0.0;
    double a6 = 0.0, b6 = 0.0, c6 = 0.0;
    double an1 = 0.0, bn1 = 0.0, cn1 = 0.0, ad1 = 0.0, bd1 = 0.0, cd1 = 0.0;
    double an3 = 0.0, bn3 = 0.0, cn3 = 0.0, ad3 = 0.0, bd3 = 0.0, cd3 = 0.0;
    double an5 = 0.0, bn5 = 0.0, cn5 = 0.0, ad5 = 0.0, bd5 = 0.0, cd5 = 0.0;
    double an7 = 0.0, bn7 = 0.0, cn7 = 0.0, ad7 = 0.0, bd7 = 0.0, cd7 = 0.0;
    double q4 = 0.0;
    double ans13 = 0.0, bns13 = 0.0, cns13 = 0.0, ads13 = 0.0, bds13 = 0.0, cds13 = 0.0;
    double ans57 = 0.0, bns57 = 0.0, cns57 = 0.0, ads57 = 0.0, bds57 = 0.0, cds57 = 0.0;
};

class ChainIkSolverPos_7dof : public ChainIkSolverPosAnalytical {
public:
    // fk is the owner's forward position solver of the same arm; it is
    // borrowed and must outlive this solver. Both limit arrays hold 7 joints.
    ChainIkSolverPos_7dof(std::string name, KDL::ChainFkSolverPos* fk, KDL::JntArray q_min, KDL::JntArray q_max,
                          Model::RobDimensions dims);
    ~ChainIkSolverPos_7dof() override;

    // ---- entry points ----

    // Solution at target.psi keeping the seed's configuration and whole turns.
    //  0 solved within the limits (margin 1e-8)
    // -1 q_init or q_out without 7 rows
    // -2 the seed's arm angle and configuration cannot be computed
    // -3 the solution contains NaN (target beyond reach)
    // -4 / -5 a joint would move by pi/2 to pi from the seed, the seed lying
    //    beyond / within +-pi
    // -6 a joint outside its limits; ErrorText() names it
    // -7 the target's elbow angle is outside the joint-4 limits
    // -8 singular seed, or the target's elbow stretched or folded
    // -9 the target is no rigid pose (IsRigidPose)
    // q_out is written only on 0.
    int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // Solution at target.psi with the signs of joints 2, 4, 6 and the turn of
    // joint 7 requested by conf: 0, or -1 when neither reference arm gives
    // one inside the limits (or q_out without 7 rows).
    int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) override;
    // Over all 16 configurations, the solution at target.psi nearest q_init:
    // 0; -1 none inside the limits (or q_init / q_out without 7 rows); -8 the
    // target's elbow angle unusable.
    int CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // cfx = 4 (wrist behind the shoulder) + 2 (q4 < 0) + 1 (q6 < 0); cf1..cf7
    // quarter-turn indices. 0, or -1 (conf untouched) when q has not 7 rows.
    int ConfJudge(const KDL::JntArray& q, const KDL::Frame& pose, ConfData& conf) override;
    // 1 and the arm angle of q; 0 (psi untouched) when q has not 7 rows or the
    // arm angle is undefined.
    int GetCurPsi(const KDL::JntArray& q, double& psi) override;
    // The interval of arm angles around the current one over which every joint
    // stays inside its limits with pose and configuration unchanged. Written
    // only when it can be determined.
    void GetCurFeasiblePsiRegion(const KDL::JntArray& q, Model::Interval& region) override;
    // Replaces the limits (joint 4 clamped to [-pi, pi]); false and nothing
    // changed unless both arrays hold 7 joints.
    bool SetJntLimit(KDL::JntArray lower, KDL::JntArray upper) override;
    // The arm has a one-parameter family of solutions, not a finite list: -1.
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    bool ImplementsCartToJnt() const override { return true; }

    // Status variant of GetCurFeasiblePsiRegion: 0; -1 q without 7 rows or
    // arm angle undefined; -7 / -8 coefficients unusable; -105 some joint has
    // no feasible arm angle; -106 the current arm angle lies in no common
    // interval. region is written only on 0.
    int FeasiblePsiRegion(const KDL::JntArray& q, Model::Interval& region);
    // Does nothing.
    void GetTarFeasiblePsiRegion(const KDL::JntArray& q, const KDL::Frame& target, Model::Interval& region);

    // ---- arm-angle core ----

    // 0; -7 elbow angle outside the joint-4 limits (error text set); -8 elbow
    // stretched or folded; -9 the target is no rigid pose (IsRigidPose). A target beyond reach gives NaN coefficients
    // and 0.
    int Compute_Q4_ABC(const KDL::Frame& target, const Conf_Velmo& conf, Q4_ABC& out);
    void Solve_Jnt(const Conf_Velmo& conf, const double& psi, const Q4_ABC& abc, KDL::JntArray& q_out) const;
    // Per shoulder and wrist group the branch nearer the seed. At a singular
    // group (q2 or q6 below 1e-7) the seed's joint 1 (or 3; 5 or 7 for the
    // wrist) is kept and the other joint takes the rest of the sum the pose
    // fixes, as long as that moves the flange by no more than 1e-10.
    void Solve_Jnt(const KDL::JntArray& seed, const Conf_Velmo& conf, const double& psi, const Q4_ABC& abc,
                   KDL::JntArray& q_out) const;
    // Arm angle and configuration of q, whose flange pose is given. False when
    // the elbow geometry degenerates (conf signs are written, psi not).
    bool Solve_CurPsi_Conf(const KDL::JntArray& q, const KDL::Frame& pose, Conf_Velmo& conf, double& psi) const;
    // The same from joints 2-4 alone. False (logged) for a negative link ratio.
    bool Solve_CurPsi_Conf(const KDL::JntArray& q, Conf_Velmo& conf, double& psi) const;
    // May move q(6) by one turn toward conf.cf7; true when its quarter-turn
    // index then matches.
    bool ConfJudgeInternal(KDL::JntArray& q, const ConfData& conf) const;
    // Shoulder, elbow or wrist within half a degree of a singularity; a joint
    // array without 7 rows counts as singular.
    bool IsSingular(const KDL::JntArray& q) const;
    void SolveDistance_BetweenTwo(const KDL::JntArray& a, const KDL::JntArray& b, double& d) const;

    // ---- feasible arm-angle regions (the region algebra works on [-pi, pi]) ----

    int SolveRegion(double& psi, const Q4_ABC& abc, const KDL::JntArray& lower, const KDL::JntArray& upper,
                    Model::Interval& region) const;
    void JointAngleLimits(Conf_Velmo conf, KDL::JntArray& lower, KDL::JntArray& upper) const;
    int RegionTangentType(double an, double bn, double cn, double ad, double bd, double cd, double lower, double upper,
                          std::vector<Model::Interval>& out) const;
    int RegionCosineType(double a, double b, double c, double lower, double upper,
                         std::vector<Model::Interval>& out) const;
    int InvTangentSolver(double an, double bn, double cn, double ad, double bd, double cd, double theta,
                         std::vector<double>& roots) const;
    void LowerPartRegionOfTan(double at, double bt, double ct, const std::vector<double>& roots, double a, double b,
                              std::vector<Model::Interval>& out) const;
    void HigherPartRegionOfTan(double at, double bt, double ct, const std::vector<double>& roots, double a, double b,
                               std::vector<Model::Interval>& out) const;
    void UpperBorderRegionCosType(double a, double b, double c, double high, std::vector<Model::Interval>& out) const;
    void LowerBorderRegionCosType(double a, double b, double c, double low, std::vector<Model::Interval>& out) const;
    int NumSingularProtect(double at, double bt, double ct, std::vector<Model::Interval>& region) const;
    int RegionSetIntersect(const std::vector<Model::Interval>& a, const std::vector<Model::Interval>& b,
                           std::vector<Model::Interval>& out) const;
    void RegionSetUnion(const std::vector<Model::Interval>& a, const std::vector<Model::Interval>& b,
                        std::vector<Model::Interval>& out) const;
    bool RegionOverlap(const Model::Interval& a, const Model::Interval& b, Model::Interval& out) const;
    bool IsPointInRegion(const std::vector<Model::Interval>& region, double& psi, int& index) const;
    int RegionCurPsiLocate(double& psi, const std::vector<Model::Interval>& r1, const std::vector<Model::Interval>& r2,
                           const std::vector<Model::Interval>& r3, const std::vector<Model::Interval>& r5,
                           const std::vector<Model::Interval>& r6, const std::vector<Model::Interval>& r7,
                           Model::Interval& out) const;
    static double NormalAngle(double angle);

    const std::string& Name() const { return m_name; }
    const KDL::JntArray& LowerLimits() const { return m_q_min; }
    const KDL::JntArray& UpperLimits() const { return m_q_max; }

private:
    // Position of the wrist centre relative to the shoulder.
    KDL::Vector ShoulderToWrist(const KDL::Frame& pose) const;
    bool OutsideLimits(const KDL::JntArray& q, double margin) const;
    void LogLimitFailure(const KDL::JntArray& q_init, const int (&turns)[7], const KDL::JntArray& solution) const;

    std::string m_name;
    KDL::ChainFkSolverPos* m_fk_solver;
    KDL::JntArray m_q_min;
    KDL::JntArray m_q_max;
    double m_d_bs;
    double m_d_se;
    double m_d_ew;
    double m_d_wf;
    KDL::Vector m_l_bs;
    KDL::Vector m_l_se;
    KDL::Vector m_l_ew;
    KDL::Vector m_l_wf;
    Model::RobDimensions m_dims;

    // Work arrays of the entry points, sized once so a solve allocates nothing.
    KDL::JntArray m_work_seed;
    KDL::JntArray m_work_solution;
    KDL::JntArray m_work_out;
};

}  // namespace Model
