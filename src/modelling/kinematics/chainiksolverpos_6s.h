#pragma once
// Closed-form inverse kinematics of six-joint industrial arms with a
// spherical wrist (last three axes meeting in one point).
//
// The arm inverted, with a1 = d[3], d1 = d[5], a2 = d[8], a3 = d[11],
// d4 = d[9] + d[12] and d6 = d[15] of the dimension record:
//   T(q) = Rz(q1) Tr(a1,0,d1) Ry(q2) Tr(0,0,a2) Ry(q3) Tr(d4,0,a3)
//          Rx(q4) Ry(q5) Rx(q6) Tr(d6,0,0) Ry(pi/2)
// At q = 0 the upper arm points up and the forearm and tool axis along +x.
//
// Configuration flags (ConfJudge): cfx = 4 when the wrist centre lies behind
// joint 1, + 2 when joint 3 is below -atan2(d4, a3), + 1 when joint 5 is
// negative; cf1, cf4, cf6 are quarter-turn indices of joints 1, 4, 6.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

namespace Model {

class ChainIkSolverPos_6s : public ChainIkSolverPosAnalytical {
public:
    ChainIkSolverPos_6s(const Model::RobDimensions& dims, const KDL::JntArray& q_min, const KDL::JntArray& q_max);
    ~ChainIkSolverPos_6s() override;

    // NearestSolution on the target's frame; psi is ignored.
    int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // 0 and the candidate matching conf; -1 when none matches (q_out untouched).
    int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) override;
    // 0, or -1 when joint 5 is within 1e-10 of 0 (conf untouched) or q holds
    // fewer than six joints.
    int ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) override;
    // Appends up to eight solutions (two joint-1 sides x two elbows x two
    // wrists) and returns the list's size; -1 wrist centre on the base z axis,
    // -2 out of reach. The list is unchanged on failure.
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    // 0: q_out = the solution nearest the seed, keeping the seed's turns.
    // -1, -2 from InverseKinematics; -3 no solution, a joint would change by
    // 80 degrees to half a turn, or q_init/q_out hold fewer than six joints;
    // -2 the solution breaks a joint limit. q_out is written only on 0.
    int NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) override;
    bool ImplementsCartToJnt() const override { return true; }

    // Wrist joints for given arm joints and wrist frame; returns q6. q5 lies in
    // [0, pi]; the other wrist solution is (q4 + pi, -q5, q6 + pi).
    double Angle_Jnt456(double q1, double q2, double q3, double& q4, double& q5, double& q6, const KDL::Frame& wrist);
    // Moves joint 1, 4 or 6 of a candidate into the turn conf's flag asks for.
    void InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles);
    // Keeps the candidates whose flag of joint 1, 4 or 6 is closest to conf's.
    int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                         int joint, std::vector<int>& out);
    // As ExpandConfSolver, for any joint 1 to 6.
    int ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                            const ConfData& conf, int joint, std::vector<int>& out);
};

}  // namespace Model
