#pragma once
// Closed-form inverse kinematics of UR-type six-joint arms: joint 1 about the
// vertical, joints 2-4 about parallel horizontal axes, joint 5 perpendicular
// to them and joint 6 to joint 5, with sideways link offsets (no spherical
// wrist).
//
// With the dimension record d (all entries non-negative) the arm inverted is
//   T_x(q) = Rz(q1) Tr(d[3],0,d[5]) Rx(q2) Tr(0,0,d[8]) Rx(q3)
//            Tr(-d[9],0,d[11]) Rx(q4) Tr(d[12],0,0) Rz(q5) Tr(0,0,d[17])
//            Rx(q6) Tr(d[18],0,0)
// (tool axis = x) and T_z(q) = T_x(q) Ry(pi/2) (tool axis = z). The entry
// points take T_z targets; InverseKinematicsNew takes T_x targets.
//
// Configuration flags (ConfJudge): cfx = 4 when the wrist point lies on the
// positive side of joint 1's arm plane, + 2 when joint 3 (in [0, 2 pi]) lies
// in [0, pi], + 1 when joint 5 (in [0, 2 pi]) is below pi; cf1, cf4, cf6 are
// the quarter-turn indices of joints 1, 5 (sic: joint 5 in cf4) and 6.
#include "modelling/kinematics/chainiksolverpos_analytical.h"

namespace Model {

class ChainIkSolverPos_UR : public ChainIkSolverPosAnalytical {
public:
    ChainIkSolverPos_UR(const Model::RobDimensions& dims, KDL::JntArray q_min, KDL::JntArray q_max);
    ~ChainIkSolverPos_UR() override;

    // NearestSolution on the target's frame; psi is ignored.
    int CartToJnt(const KDL::JntArray& q_init, const GeneralizedFrame& target, KDL::JntArray& q_out) override;
    // 0 and the candidate with conf's flags; -2 no solution at all; -1 none
    // inside the limits with conf's cfx, none within the flag tolerance, or
    // q_out of fewer than six joints. q_out is written only on 0.
    int CartToJntWithConf(const GeneralizedFrame& target, const ConfData& conf, KDL::JntArray& q_out) override;
    // 0, or -1 (conf untouched) when |sin q5| < 1e-10 or q holds fewer than
    // six joints.
    int ConfJudge(const KDL::JntArray& q, const KDL::Frame& target, ConfData& conf) override;
    // Appends up to eight solutions of a T_z target, every angle in [-pi, pi],
    // and returns the list's size (unchanged list: no solution).
    int InverseKinematics(const KDL::Frame& target, std::vector<AnglesData>& solutions) override;
    // 0: q_out = the solution nearest the seed in the seed's turns. -1 no
    // solution, a joint would change by 80 degrees to half a turn, or q_init /
    // q_out of fewer than six joints. -2 the solution breaks a joint limit
    // (margin 1e-8); the limit callback gets the first such joint. q_out is
    // written only on 0.
    int NearestSolution(const KDL::JntArray& q_init, const KDL::Frame& target, KDL::JntArray& q_out) override;
    bool ImplementsCartToJnt() const override { return true; }

    // Net sideways offset of the wrist from the joint-1 axis along the joint-2
    // axis, as this solver reads it from a dimension record (its sign follows
    // the tool offset d[18]).
    static double WristOffset(const Model::RobDimensions& dims);

    // As InverseKinematics for a T_x target, angles in [0, 2 pi].
    int InverseKinematicsNew(const KDL::Frame& target, std::vector<AnglesData>& solutions) const;
    // Moves joint 1 (flag cf1), 5 (joint value 4, flag cf4) or 6 (cf6) of a
    // candidate into the turn its flag asks for.
    void InitConfAngleProcess(const ConfData& conf, int joint, AnglesData& angles) const;
    // Keeps the candidates whose flag of joint 1, 4 or 6 is closest to conf's.
    int ExpandConfSolver(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                         int joint, std::vector<int>& out) const;
    // As ExpandConfSolver, for any flag 1 to 6.
    int ExpandConfSolverNew(const std::vector<int>& candidates, const std::vector<ConfData>& confs,
                            const ConfData& conf, int joint, std::vector<int>& out) const;

private:
    enum class Variant { ZeroToTwoPi, Wrapped };
    // The closed form on a T_x rotation and origin.
    void _solve(const KDL::Rotation& R, const KDL::Vector& p, Variant variant, std::vector<AnglesData>& out) const;
};

}  // namespace Model
