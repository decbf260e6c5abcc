#pragma once
// Closed-form inverse kinematics of the four-joint JQ arm: shoulder and elbow
// about parallel vertical axes, a vertical prismatic joint 3 (metres) and a
// tool joint about the vertical.
//
// With l1 = d[3], l2 = d[6] and z0 = d[5] + d[8] + d[11] of the dimension
// record, the flange lies at
//   x = l1 cos q1 + l2 cos(q1 + q2), y = l1 sin q1 + l2 sin(q1 + q2),
//   z = z0 + q3, rotated by Rz(q1 + q2 + q4).
// Only the first column's x and y of a target rotation are read: the tool
// axis is taken to be vertical.
//
// Configuration flags (ConfJudge): cfx = 1 when joint 2 (wrapped) is
// negative; cf1, cf2, cf4 are quarter-turn indices of joints 1, 2, 4.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

namespace Model {

class ChainIkSolverPos_JQ : public ChainIkSolverPosAnalytical {
public:
    ChainIkSolverPos_JQ(const Model::RobDimensions& dims, const KDL::JntArray& q_min, const KDL::JntArray& q_max);
    ~ChainIkSolverPos_JQ() override;

    // NearestSolution on the target's frame; psi is ignored.
    int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // 0 and the candidate matching conf; -1 no solution, target on the
    // stretched or folded boundary, no match, or q_out shorter than four
    // joints (q_out untouched).
    int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) override;
    // 0, or -1 when joint 2 is within 1e-10 of 0 or +-pi (conf untouched) or
    // q holds fewer than four joints. target is not used.
    int ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) override;
    // Appends the two elbow solutions (positive elbow first) and returns the
    // list's size; -1 target on the joint-1 axis, -2 horizontal distance
    // outside [|l1 - l2|, l1 + l2]. The list is unchanged on failure.
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    // 0: q_out = the elbow solution nearest the seed on joints 1 and 2, keeping
    // the seed's turns there. -1 no solution, a change of 80 degrees to half a
    // turn, or q_init/q_out shorter than four joints; -2 outside the joint
    // limits. q_out is written only on 0.
    int NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) override;
    bool ImplementsCartToJnt() const override { return true; }

    // Moves joint 1, 2 or 4 of a candidate into the turn conf's flag asks for.
    void InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles);
    // Keeps the candidates whose flag of joint 1, 2 or 4 is closest to conf's.
    int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                         int joint, std::vector<int>& out);
    // As ExpandConfSolver, for any joint 1 to 6.
    int ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                            const ConfData& conf, int joint, std::vector<int>& out);
};

}  // namespace Model
