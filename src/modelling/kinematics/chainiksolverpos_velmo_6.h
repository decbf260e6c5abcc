#pragma once
// Closed-form inverse kinematics of the six-joint Velmo collaborative arms:
// joints about z, y, y, z, y, z with every link along the arm in its upright
// zero pose.
//
// With d1 = d[2] + d[5], l23 = d[8], l35 = d[11] + d[14], d6 = d[17] + d[20]
// of the dimension record (its x and y components are not used):
//   T(q) = Tr(0,0,d1) Rz(q1) Ry(q2) Tr(0,0,l23) Ry(q3) Tr(0,0,l35)
//          Rz(q4) Ry(q5) Tr(0,0,d6) Rz(q6)
//
// Configuration flags (ConfJudge): cfx = 4 when the wrist centre lies behind
// joint 1, + 2 when joint 3 (wrapped) is negative, + 1 when joint 5 (wrapped)
// is negative; cf1, cf4, cf6 are quarter-turn indices of joints 1, 4, 6.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

namespace Model {

class ChainIkSolverPos_VELMO_6 : public ChainIkSolverPosAnalytical {
public:
    ChainIkSolverPos_VELMO_6(const Model::RobDimensions& dims, const KDL::JntArray& q_min, const KDL::JntArray& q_max);
    ~ChainIkSolverPos_VELMO_6() override;

    // NearestSolution on the target's frame; psi is ignored.
    int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // 0 and the candidate matching conf; -1 no solution (or q_out shorter than
    // six joints); -2 no non-singular candidate of the requested cfx inside the
    // limits; -3 none within the flag tolerance. q_out is written only on 0.
    int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) override;
    // The base's nearest candidate; at a straight wrist (|q5| < 1e-7), where
    // the pose fixes only q4 + q6, the seed's q4 (or q6) is kept and the other
    // takes the rest of the sum whenever that moves the flange by at most
    // 1e-10. Codes as the base: 0, -1, -2.
    int CartToJntNearest(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // 0 (flags written, also for a stretched wrist); -1 when q holds fewer
    // than six joints.
    int ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) override;
    // Replaces the joint limits: true when both arrays hold six joints, else
    // false and the limits stay.
    bool SetJntLimit(KDL::JntArray q_min, KDL::JntArray q_max) override;
    // Appends the eight solutions (two joint-1 sides x two elbows x two
    // wrists) and returns the list's size; -1 wrist centre on the joint-1 axis,
    // -2 wrist centre farther than the stretched arm or nearer than the folded
    // arm reaches. The list is unchanged on failure.
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    // 0: q_out = the solution nearest the seed, keeping the seed's turns.
    // -1 singular seed or result, no solution, or q_init/q_out shorter than six
    // joints; -2 outside the joint limits; -3/-4/-5 a joint would change by 80
    // degrees to half a turn, its seed value lying above pi / below -pi /
    // within [-pi, pi]. q_out is written only on 0.
    int NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) override;
    bool ImplementsCartToJnt() const override { return true; }

    // Wrist joints (z-y-z) for given arm joints and wrist frame; q5 lies in
    // [0, pi]. The other wrist solution is (q4 + pi, -q5, q6 + pi).
    bool Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5, double& q6,
                      const KDL::Frame& wrist) const;
    // Joint 3 or joint 5 within half a degree of 0 (stored values, not wrapped).
    // A vector shorter than six joints counts as singular.
    bool IsSingular(const KDL::JntArray& q) const;
    // Every joint within the limits (margin 1e-10); otherwise false with the
    // first joint outside in `joint`.
    bool IsInRange(const KDL::JntArray& q, unsigned int& joint) const;
    void InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles);
    int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                         int joint, std::vector<int>& out);

private:
    bool IsSingular(const double* q) const;
    bool IsInRange(const double* q, unsigned int& joint) const;

    double m_d1;
    double m_l23;
    double m_l35;
    double m_d6;
};

}  // namespace Model
