// Robot model: solver set and DH vector by arm type, limit and soft-limit
// operations, singularity tables, gravity torques, and a seven-joint model
// from forward kinematics through inverse kinematics to joint torques.
#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include <cmath>
#include <memory>
#include <random>

#include "model_test_util.h"
#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/kinematics/chainiksolverpos_6s.h"
#include "modelling/kinematics/chainiksolverpos_7dof.h"
#include "modelling/kinematics/chainiksolverpos_jq.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"
#include "modelling/kinematics/chainiksolverpos_ur.h"
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"
#include "modelling/robot_model/robot_model.h"
#include "velmo7_fixture.h"

namespace {

using Model::JointModel;
using Model::MechUnitType;
using Model::RobotModel;

// Lets the tests loop over raw type numbers and keep them in tables instead of spelling out
// enumerators.
MechUnitType Type(int value) { return static_cast<MechUnitType>(value); }

// Allowed and soft position bands start out equal, so a test that needs them to differ has to
// overwrite one. The other limits are round numbers that the margin tests calculate against:
// velocity 3, acceleration 10.
Model::JointKinematicLimits Limits(double lo, double hi) {
    Model::JointKinematicLimits l;
    l.min_pos_allowed = l.soft_lower_pos = lo;
    l.max_pos_allowed = l.soft_upper_pos = hi;
    l.max_vel = 3.0;
    l.max_acc = 10.0;
    l.max_jerk = 200.0;
    return l;
}

// Identical joint models with no effort data set. Position limits therefore work at once, while a
// test of torque limits has to fill in m_effort.m_rated_trq first.
std::vector<JointModel> Joints(unsigned n, double lo = -3.0, double hi = 3.0) {
    return std::vector<JointModel>(n, JointModel("robot_joint", Limits(lo, hi)));
}

// d[i] = 0.01 (i + 1): every entry distinct, so a wrong index shows.
Model::RobDimensions DistinctDims() {
    Model::RobDimensions d;
    // Sums stay recognisable too: d[9] + d[12] is 0.10 + 0.13 = 0.23, and d[3] - d[9] + d[12] is
    // 0.04 - 0.10 + 0.13 = 0.07.
    for (std::size_t i = 0; i < Model::RobDimensions::kSize; ++i) d[i] = 0.01 * static_cast<double>(i + 1);
    return d;
}

// Builds a model for the geometry, limit and singularity tests. The dynamic parameters and load
// coefficients are zero vectors, so its joint torques carry no information; torque tests build
// their own model.
std::unique_ptr<RobotModel> MakeModel(int type, const KDL::Chain& chain, const Model::RobDimensions& dims,
                                      std::vector<JointModel> joints = {}) {
    // An empty list means "one default joint per chain joint". The count has to match the chain,
    // because a model with a different count is inconsistent and gets no inverse kinematics.
    if (joints.empty()) joints = Joints(chain.getNrOfJoints());
    return std::make_unique<RobotModel>(dims, KDL::Vector(0, 0, -9.81), std::vector<double>(64, 0.0),
                                        std::vector<double>(45, 0.0), std::vector<double>(22, 0.0), 10.0, chain, joints,
                                        Type(type), true);
}

// Gives the arm type a chain with the joint count it expects: seven for type 9, four for type 4
// and six for the rest.
KDL::Chain ChainFor(int type) {
    if (type == 9) return velmo7::Chain();
    if (type == 4) return model_test::GenericChain(4, false);
    return model_test::GenericChain(6, false);
}

// ---- what each arm type builds ----

TEST(RobotModelTypes, EachTypeBuildsItsSolverAndDhRow) {
    const Model::RobDimensions d = DistinctDims();
    for (int type = 0; type <= 18; ++type) {
        SCOPED_TRACE(type);
        const KDL::Chain chain = ChainFor(type);
        // Type 9 takes the dimensions that belong to its fixture chain; the generic chains are not
        // derived from the dimension record, so the distinct values do for them.
        auto model = MakeModel(type, chain, type == 9 ? velmo7::Dims() : d);
        // The concrete class behind the base pointer tells which solver was chosen. A null pointer
        // stays null through dynamic_cast, so a solver that was not built fails the EXPECT_NE
        // checks below.
        const auto* ik = model->m_ik_pos_solver.get();
        switch (type) {
            case 1:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_6s*>(ik), nullptr);
                break;
            case 4:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_JQ*>(ik), nullptr);
                break;
            case 9:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_7dof*>(ik), nullptr);
                break;
            case 10:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_VELMO_6*>(ik), nullptr);
                break;
            case 16:
            case 17:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_LMA*>(ik), nullptr);
                break;
            case 2:
                EXPECT_NE(dynamic_cast<const Model::ChainIkSolverPos_UR*>(ik), nullptr);
                break;
            // These types have no inverse solver and the model leaves the pointer null, so callers
            // must test it before use.
            default:
                EXPECT_EQ(ik, nullptr);
        }
        if (ik != nullptr) {
            EXPECT_TRUE(ik->ImplementsCartToJnt());
        }

        const std::vector<double>& dh = model->GetDhParam();
        // Two values per joint, stored as two runs of n. The second run starts at index n, which
        // is why d[5] lands at index 6 for six joints and at index 7 for seven.
        ASSERT_EQ(dh.size(), 2 * chain.getNrOfJoints());
        std::vector<double> expected(dh.size(), 0.0);
        switch (type) {
            case 1:
                expected[0] = d[3], expected[1] = d[8], expected[2] = d[11], expected[6] = d[5];
                // With the distinct dimensions, entry 9 is 0.10 + 0.13 = 0.23; taking only one of
                // the two lengths would give 0.10 or 0.13.
                expected[9] = d[9] + d[12], expected[11] = d[15];
                break;
            case 2:
                expected[1] = d[8], expected[2] = d[11], expected[6] = d[5];
                // Here d[9] is subtracted: 0.04 - 0.10 + 0.13 = 0.07. A wrong sign would give
                // 0.27.
                expected[9] = d[3] - d[9] + d[12], expected[10] = d[17], expected[11] = d[18];
                break;
            case 10:
                expected[1] = d[8], expected[6] = d[5], expected[9] = d[11], expected[11] = d[17];
                break;
            case 9: {
                const Model::RobDimensions v = velmo7::Dims();
                expected[7] = v[5], expected[9] = v[8], expected[11] = v[14], expected[13] = v[20];
                break;
            }
            case 16:
            case 17:
                expected[1] = d[8], expected[6] = d[5], expected[9] = d[11], expected[10] = d[13];
                expected[7] = d[7], expected[11] = d[17];
                break;
            default:
                break;
        }
        // Compares the whole vector, so a stray value in an entry that should stay zero fails as
        // well. Types in the default branch must leave the entire row at zero.
        EXPECT_EQ(dh, expected);

        const bool collaborative = type == 9 || type == 10 || type == 16 || type == 17;
        EXPECT_EQ(model->TheRobotIsIndustrialRobot(), !collaborative);
        EXPECT_NE(model->GetIdSolverLinear(), nullptr);
        // The two getters must hand out separate solver objects, so that work on one does not go
        // through the other.
        EXPECT_NE(model->GetIdSolverLinear(), model->GetIdSolverLinearSelf());
        EXPECT_EQ(model->GetJointNum(), chain.getNrOfJoints());
    }
}

TEST(RobotModelTypes, SingularityOffsetsFromTheDimensions) {
    const KDL::Chain chain = model_test::GenericChain(6, false);
    Model::RobDimensions d = DistinctDims();
    // Brackets the cut-off for d[11]: 0.0005 counts as no offset and gives angle 0, while 0.001 is
    // already used and gives atan2(0.23, 0.001), about 1.566.
    d[11] = 0.0005;
    EXPECT_EQ(MakeModel(1, chain, d)->GetSingularAngle1(), 0.0);
    d[11] = 0.001;
    EXPECT_DOUBLE_EQ(MakeModel(1, chain, d)->GetSingularAngle1(), std::atan2(d[9] + d[12], 0.001));
    d[9] = 0.0;
    EXPECT_DOUBLE_EQ(MakeModel(1, chain, d)->GetSingularAngle2(), KDL::PI / 2);
    d[9] = -0.2;
    d[11] = 0.05;
    d[12] = -0.05;
    EXPECT_DOUBLE_EQ(MakeModel(1, chain, d)->GetSingularAngle2(), 0.0);
    // A zero d[8] has to be caught before the arctangent, since atan2(0.07, 0) would give a
    // quarter turn instead of 0. With d[8] = 0.3 the angle is -atan2(0.07, 0.3), about -0.229.
    d[8] = 0.0;
    EXPECT_EQ(MakeModel(14, chain, d)->GetSingularAngle1(), 0.0);
    d[8] = 0.3;
    EXPECT_DOUBLE_EQ(MakeModel(15, chain, d)->GetSingularAngle1(), -std::atan2(d[6], 0.3));
}

TEST(RobotModelTypes, ConstructionCopiesItsInputsAndChecksTheJointCount) {
    const KDL::Chain chain = model_test::GenericChain(6, false);
    // Different lengths and fill values make a swap of the three vectors visible.
    // GetLinearDynParam must return the same set as GetLinearDynParamWf, not the Nf one.
    std::vector<double> wf(54, 1.5), nf(36, 2.5), coefs(20, 3.5);
    RobotModel model(DistinctDims(), KDL::Vector(0, 0, -9.81), wf, nf, coefs, 5.0, chain, Joints(6),
                     MechUnitType::Velmo6, false);
    EXPECT_TRUE(model.IsConsistent());
    EXPECT_EQ(model.GetLinearDynParam(), wf);
    EXPECT_EQ(model.GetLinearDynParamWf(), wf);
    EXPECT_EQ(model.GetLinearDynParamNf(), nf);
    EXPECT_EQ(model.GetLoadCoefs(), coefs);
    EXPECT_EQ(model.GetMaxLoad(), 5.0);
    EXPECT_EQ(model.GetGravity(), KDL::Vector(0, 0, -9.81));
    EXPECT_EQ(model.GetRobDimensions()[4], 0.05);
    EXPECT_EQ(model.GetMechUnitJoints().size(), 6U);
    EXPECT_FALSE(model.m_dynamics_enable);
    // The setter reports success with 1, whereas GetFlanInBase and GetGravityTrq report it with 0.
    // Check which convention a method follows before testing its result.
    EXPECT_EQ(model.SetDynamicsEnable(true), 1);
    EXPECT_TRUE(model.m_dynamics_enable);
    EXPECT_EQ(model.SetKV7IKSolverPara(1, 2.0, 3.0), 0);

    // Five joint models for a six-joint chain: no inverse kinematics, and the
    // joint without a model fails every limit test instead of being read
    // out of bounds.
    RobotModel short_model(DistinctDims(), KDL::Vector(0, 0, -9.81), wf, nf, coefs, 5.0, chain, Joints(5),
                           MechUnitType::Velmo6, true);
    EXPECT_FALSE(short_model.IsConsistent());
    EXPECT_EQ(short_model.m_ik_pos_solver, nullptr);
    // A start value that no joint index can have, so the check for 5 proves the call wrote it.
    // Joints 0 to 4 pass at angle zero, which makes the missing sixth model the first failure.
    unsigned index = 99;
    EXPECT_FALSE(short_model.IsJntPosWithinLimits(KDL::JntArray(6), index, 0.0));
    EXPECT_EQ(index, 5U);
    KDL::Frame f;
    // Refused although q and the chain both have six joints: the inconsistent model itself is the
    // reason.
    EXPECT_EQ(short_model.GetFlanInBase(KDL::JntArray(6), f), -1);
}

TEST(RobotModelTypes, FlangePose) {
    const KDL::Chain chain = model_test::GenericChain(6, false);
    auto model = MakeModel(10, chain, DistinctDims());
    std::mt19937 rng(5);
    const KDL::JntArray q = model_test::RandomJoints(rng, 6, -2, 2);
    KDL::Frame f;
    ASSERT_EQ(model->GetFlanInBase(q, f), 0);
    EXPECT_LT(model_test::PoseError(f, model_test::Fk(chain, q)), 1e-12);
    // A recognisable pose that shows the output frame is not written when the joint count is
    // wrong.
    const KDL::Frame marker(KDL::Vector(7, 7, 7));
    KDL::Frame untouched = marker;
    EXPECT_EQ(model->GetFlanInBase(KDL::JntArray(5), untouched), -1);
    EXPECT_EQ(untouched, marker);
}

// ---- limits ----

class RobotModelLimits : public ::testing::Test {
protected:
    // Makes the joints distinguishable: the allowed band grows by 0.1 per joint, from ±2.5 for
    // index 0 through ±2.7 for index 2 to ±3.1 for index 6. Soft limits are a narrower ±2.0, and
    // rated torque is 50 + i.
    RobotModelLimits() {
        std::vector<JointModel> joints = Joints(7);
        for (unsigned i = 0; i < 7; ++i) {
            joints[i].m_limits = Limits(-2.5 - 0.1 * i, 2.5 + 0.1 * i);
            joints[i].m_limits.soft_lower_pos = -2.0;
            joints[i].m_limits.soft_upper_pos = 2.0;
            joints[i].m_effort.m_rated_trq = 50.0 + i;
        }
        model = MakeModel(9, chain, velmo7::Dims(), joints);
    }
    // The default initialiser runs before the constructor body, so the chain is complete when
    // MakeModel reads it there.
    KDL::Chain chain = velmo7::Chain();
    std::unique_ptr<RobotModel> model;
};

TEST_F(RobotModelLimits, BandsNarrowedByTheMargin) {
    unsigned index = 99;
    KDL::JntArray q = velmo7::Filled(0.0);
    EXPECT_TRUE(model->IsJntPosWithinLimits(q, index, 0.1));
    // The band is open: a value equal to the narrowed bound is outside, and 1e-9 less is inside
    // again.
    q(4) = 2.0 - 0.1;  // exactly on the narrowed bound
    EXPECT_FALSE(model->IsJntPosWithinLimits(q, index, 0.1));
    EXPECT_EQ(index, 4U);
    q(4) = 2.0 - 0.1 - 1e-9;
    EXPECT_TRUE(model->IsJntPosWithinLimits(q, index, 0.1));

    KDL::JntArray v = velmo7::Filled(0.0);
    // The limit is 3.0, so -2.95 passes with no margin. A margin of 0.05 moves the bound to 2.95
    // and the same value fails; the negative sign shows that the band is symmetric.
    v(2) = -2.95;
    EXPECT_TRUE(model->IsJntVelWithinLimits(v, index, 0.0));
    EXPECT_FALSE(model->IsJntVelWithinLimits(v, index, 0.05));
    EXPECT_EQ(index, 2U);
    KDL::JntArray a = velmo7::Filled(9.99);
    EXPECT_TRUE(model->IsJntAccWithinLimits(a, index, 0.0));
    a(6) = 10.0;
    EXPECT_FALSE(model->IsJntAccWithinLimits(a, index, 0.0));
    EXPECT_EQ(index, 6U);

    // Joint 0 is rated at 50, and a margin of 1 leaves 49. So 48.9 passes and 49.0 fails, in both
    // directions.
    KDL::JntArray t = velmo7::Filled(0.0);
    for (double torque : {48.9, -48.9}) {
        t(0) = torque;
        EXPECT_TRUE(model->IsJntTrqWithinLimits(t, index, 1.0)) << torque;
    }
    for (double torque : {49.0, -49.0}) {
        t(0) = torque;
        // Reset on each pass; otherwise the 0 left by the first failure would hide a second call
        // that did not write the index.
        index = 99;
        EXPECT_FALSE(model->IsJntTrqWithinLimits(t, index, 1.0)) << torque;
        EXPECT_EQ(index, 0U);
    }

    // A size mismatch also returns false but does not touch the index. After a false result the
    // index names a joint only if the vector had the right size.
    index = 42;
    EXPECT_FALSE(model->IsJntPosWithinLimits(KDL::JntArray(6), index, 0.0));
    EXPECT_FALSE(model->IsJntVelWithinLimits(KDL::JntArray(6), index, 0.0));
    EXPECT_FALSE(model->IsJntTrqWithinLimits(KDL::JntArray(8), index, 0.0));
    EXPECT_EQ(index, 42U);
}

TEST_F(RobotModelLimits, JointModelsWithoutEffortHaveNoTorqueHeadroom) {
    // Without a rated torque the band has zero width, and because its bounds are excluded, joint 0
    // already fails at zero torque, before joint 3 with its 1e-6 is reached.
    auto bare = MakeModel(9, chain, velmo7::Dims());
    unsigned index = 99;
    KDL::JntArray t = velmo7::Filled(0.0);
    t(3) = 1e-6;
    EXPECT_FALSE(bare->IsJntTrqWithinLimits(t, index, 0.0));
    EXPECT_EQ(index, 0U);  // zero torque fails a zero band too
}

TEST_F(RobotModelLimits, SoftLimitsReachTheArmAngleSolverWhenEnabled) {
    auto* ik = dynamic_cast<Model::ChainIkSolverPos_7dof*>(model->m_ik_pos_solver.get());
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->UpperLimits()(0), 2.0);  // built enabled

    // Soft limits take effect in two steps: SetJntSoftLimit checks and stores them, and
    // EnableJntSoftLimit passes them to the solver and to the model's own limit arrays. Until the
    // second call both still work with ±2.0.
    KDL::JntArray lower = velmo7::Filled(-1.0), upper = velmo7::Filled(1.0);
    lower(2) = -2.7;  // joint 3's allowed bound itself is accepted
    ASSERT_EQ(model->SetJntSoftLimit(lower, upper), 1);
    EXPECT_EQ(ik->UpperLimits()(0), 2.0);  // stored only
    EXPECT_EQ(model->GetJntLimitUpper().q(0), 2.0);
    EXPECT_EQ(model->EnableJntSoftLimit(), 1);
    EXPECT_EQ(ik->UpperLimits()(0), 1.0);
    EXPECT_EQ(ik->LowerLimits()(2), -2.7);
    EXPECT_EQ(model->GetJntLimitUpper().q(0), 1.0);
    EXPECT_EQ(model->GetJntLimitUpper().qdot(0), 3.0);  // velocity limits stay

    // Disabling does not remove the limits but replaces them with ten times the allowed band: 2.5
    // becomes 25 for joint 0, -2.6 becomes -26 for joint 1 and -3.1 becomes -31 for joint 6.
    EXPECT_EQ(model->DisableJntSoftLimit(), 1);
    EXPECT_DOUBLE_EQ(ik->UpperLimits()(0), 25.0);
    EXPECT_DOUBLE_EQ(ik->LowerLimits()(6), -31.0);
    // Ten times the elbow's allowed 2.8 would be 28, but the solver caps this joint at pi.
    EXPECT_EQ(ik->UpperLimits()(3), KDL::PI);  // the elbow is clamped by the solver
    EXPECT_DOUBLE_EQ(model->GetJntLimitLower().q(1), -26.0);
    EXPECT_EQ(model->GetMechUnitJoints()[0].m_limits.soft_upper_pos, 1.0);  // soft limits kept
    // The stored soft limits survived the disabling, so enabling again needs no new
    // SetJntSoftLimit.
    EXPECT_EQ(model->EnableJntSoftLimit(), 1);
    EXPECT_EQ(ik->UpperLimits()(0), 1.0);
}

TEST_F(RobotModelLimits, RefusedSoftLimitKeepsTheJointsBeforeIt) {
    KDL::JntArray lower = velmo7::Filled(-1.0), upper = velmo7::Filled(1.0);
    lower(2) = -2.71;  // below joint 3's allowed -2.7
    // A refusal does not roll back. Joints are handled in order, upper bound before lower, so
    // joints 0 and 1 are fully changed, joint 2 has its new upper but its old lower bound, and
    // joint 3 is untouched.
    EXPECT_EQ(model->SetJntSoftLimit(lower, upper), 0);
    const auto& joints = model->GetMechUnitJoints();
    EXPECT_EQ(joints[0].m_limits.soft_lower_pos, -1.0);
    EXPECT_EQ(joints[1].m_limits.soft_upper_pos, 1.0);
    EXPECT_EQ(joints[2].m_limits.soft_upper_pos, 1.0);
    EXPECT_EQ(joints[2].m_limits.soft_lower_pos, -2.0);
    EXPECT_EQ(joints[3].m_limits.soft_upper_pos, 2.0);
    EXPECT_EQ(model->SetJntSoftLimit(KDL::JntArray(6), KDL::JntArray(6)), 0);
}

TEST(RobotModelSoftLimits, ReachTheSixJointVelmoSolverAndSkipArmsWithoutSolver) {
    const KDL::Chain chain = model_test::GenericChain(6, false);
    auto model = MakeModel(10, chain, DistinctDims());
    KDL::JntArray inside = KDL::JntArray(6);
    // 1.5 lies inside the default ±3 and outside the ±1 set below, so the solver's answer shows
    // which band it holds at each stage.
    inside(0) = 1.5;
    EXPECT_TRUE(model->m_ik_pos_solver->CheckAngleIsInLimit(inside));
    KDL::JntArray lower(6), upper(6);
    for (unsigned i = 0; i < 6; ++i) lower(i) = -1.0, upper(i) = 1.0;
    ASSERT_EQ(model->SetJntSoftLimit(lower, upper), 1);
    EXPECT_EQ(model->EnableJntSoftLimit(), 1);
    EXPECT_FALSE(model->m_ik_pos_solver->CheckAngleIsInLimit(inside));
    EXPECT_EQ(model->DisableJntSoftLimit(), 1);
    EXPECT_TRUE(model->m_ik_pos_solver->CheckAngleIsInLimit(inside));

    // With no solver to inform, enabling must skip it and still update the limits kept by the
    // model.
    auto no_solver = MakeModel(12, chain, DistinctDims());
    EXPECT_EQ(no_solver->m_ik_pos_solver, nullptr);
    ASSERT_EQ(no_solver->SetJntSoftLimit(lower, upper), 1);
    EXPECT_EQ(no_solver->EnableJntSoftLimit(), 1);
    EXPECT_EQ(no_solver->GetJntLimitUpper().q(5), 1.0);
}

TEST(RobotModelJoints, MotionTypeAndJerk) {
    const KDL::Chain six = model_test::GenericChain(6, false);
    auto jq = MakeModel(4, model_test::GenericChain(4, false), DistinctDims());
    EXPECT_EQ(jq->GetJointMotionType(2), 1);
    EXPECT_EQ(jq->GetJointMotionType(1), 2);
    EXPECT_EQ(MakeModel(11, six, DistinctDims())->GetJointMotionType(0), 1);
    const KDL::Chain seven = velmo7::Chain();
    auto velmo = MakeModel(9, seven, velmo7::Dims());
    EXPECT_EQ(velmo->GetJointMotionType(2), 2);
    auto six_model = MakeModel(1, six, DistinctDims());
    // Indices count from zero, so 6 is the first one past a six-joint arm. An index out of range
    // yields 0, which differs from the 1 and 2 returned for existing joints.
    EXPECT_EQ(six_model->GetJointMotionType(7), 0);
    EXPECT_EQ(six_model->GetJointMotionType(6), 0);

    EXPECT_EQ(six_model->SetJointJerk(5, 123.0), 1);
    EXPECT_EQ(six_model->GetMechUnitJoints()[5].m_limits.max_jerk, 123.0);
    EXPECT_EQ(six_model->SetJointJerk(6, 1.0), 0);
}

TEST(RobotModelJoints, SpeedMonitorVelocitiesMatchAChainWithTheTool) {
    const KDL::Chain chain = model_test::GenericChain(6, false);
    auto model = MakeModel(10, chain, DistinctDims());
    std::mt19937 rng(11);
    const KDL::JntArray q = model_test::RandomJoints(rng, 6, -2, 2);
    const KDL::JntArray qd = model_test::RandomJoints(rng, 6, -1, 1);
    const KDL::Frame tool(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.02, -0.03, 0.15));
    KDL::FrameVel tool_out, flange_out, seg2_out;
    EXPECT_EQ(model->SpeedMonitorTools(q, qd, tool, tool_out, flange_out, seg2_out), 0);

    KDL::Chain with_tool = chain;
    // The reference turns the tool into a fixed last segment, so KDL carries the lever arm from
    // flange to tool into the velocity. A fixed joint adds no entry to q.
    with_tool.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::Fixed), tool));
    KDL::ChainFkSolverVel_recursive reference(with_tool);
    KDL::FrameVel expected_tool, expected_seg2;
    reference.JntToCart(KDL::JntArrayVel(q, qd), expected_tool);
    // The segment argument 2 stops the recursion after two segments, giving the velocity of that
    // frame instead of the chain's end.
    reference.JntToCart(KDL::JntArrayVel(q, qd), expected_seg2, 2);
    EXPECT_TRUE(KDL::Equal(tool_out, expected_tool, 1e-12));
    EXPECT_TRUE(KDL::Equal(seg2_out, expected_seg2, 1e-12));
    // GetFrame drops the velocity part, so this compares the flange pose only.
    EXPECT_LT(model_test::PoseError(flange_out.GetFrame(), model_test::Fk(chain, q)), 1e-12);
}

// ---- singularity tables ----

struct ModelSingularCase {
    int type;
    std::vector<double> q;
    bool singular;
    bool near;  // with a tolerance of pi / 2000
};

// Six joints about z with the first link offset sideways by (dx, dy): the
// point after five segments lies (dx, dy) away from the base z axis at q1 = 0.
KDL::Chain OffsetChain(double dx, double dy) {
    // Later links run along z and every joint turns about z, so the sideways distance of that
    // point stays sqrt(dx² + dy²) for any posture; the joint angles alone then decide the other
    // singularity tests.
    KDL::Chain c;
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(dx, dy, 0.3))));
    for (int i = 0; i < 5; ++i) {
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, 0.2))));
    }
    return c;
}

TEST(RobotModelSingularity, Tables) {
    // The fixed tolerance of type 1 for q5, about 3.14e-4, with the bound itself excluded: e1 is
    // not singular, 0.99 e1 is. Both lie within the wider pi / 2000, about 1.57e-3. Type 2 is
    // already singular at 0.0015, so the fixed tolerance differs by type.
    const double e1 = KDL::PI / 10000, pi = KDL::PI;
    const std::vector<ModelSingularCase> cases = {
        {1, {0.1, 0.2, 0.3, 0.4, e1, 0.6}, false, true},
        {1, {0.1, 0.2, 0.3, 0.4, 0.99 * e1, 0.6}, true, true},
        {1, {0.1, 0.2, -pi / 2, 0.4, 0.5, 0.6}, true, false},
        {2, {0.1, 0.2, 0.001, 0.4, 0.5, 0.6}, true, true},
        {2, {0.1, 0.2, 0.3, 0.4, -0.0015, 0.6}, true, true},
        {2, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, false, false},
        {4, {0.1, pi - 0.001, 0.3, 0.4, 0.5, 0.6}, true, true},
        {11, {0.1, 0.2, -pi, 0.4, 0.5, 0.6}, true, false},
        {11, {0.1, 0.2, pi, 0.4, 0.5, 0.6}, true, true},
        {13, {0.1, -pi, 0.3, 0.4, 0.5, 0.6}, true, true},
        {16, {0, 0, 0, 0, 0, 0}, false, false},
        {17, {0, 0, 0, 0, 0, 0}, false, false},
        {0, {0, 0, 0, 0, 0, 0}, false, false},
        {12, {0, 0, 0, 0, 0, 0}, false, false},
    };
    // The offset of about 0.22 keeps the fifth point well away from the base axis, so that the
    // wrist-centre test does not decide these cases.
    const KDL::Chain chain = OffsetChain(0.2, 0.1);
    for (const ModelSingularCase& c : cases) {
        auto model = MakeModel(c.type, chain, DistinctDims());
        const KDL::JntArray q = arm_descriptions::ToJnt(c.q);
        EXPECT_EQ(model->IsSingular(q), c.singular) << "type " << c.type << " q " << q.data.transpose();
        EXPECT_EQ(model->IsNearSingularity(q, pi / 2000), c.near) << "type " << c.type << " q " << q.data.transpose();
    }
    // Wrong sizes count as singular.
    for (int type : {0, 1, 16}) {
        // Types 0 and 16 reported nothing at the zero posture above, so a true result here can
        // only come from the size check.
        auto model = MakeModel(type, chain, DistinctDims());
        EXPECT_TRUE(model->IsSingular(KDL::JntArray(5))) << type;
        EXPECT_TRUE(model->IsNearSingularity(KDL::JntArray(5), 0.01)) << type;
    }
}

TEST(RobotModelSingularity, OffsetsOfTheSixJointTypes) {
    const KDL::Chain chain = OffsetChain(0.2, 0.1);
    Model::RobDimensions d = DistinctDims();
    auto type1 = MakeModel(1, chain, d);
    // About 1.090, from atan2(0.23, 0.12). The near test looks for q3 at minus this angle, while
    // the fixed test flags q3 at -pi / 2, so a posture can satisfy one and not the other.
    const double a1 = type1->GetSingularAngle1();
    KDL::JntArray q = arm_descriptions::ToJnt({0.1, 0.2, -a1 + 0.001, 0.4, 0.5, 0.6});
    EXPECT_TRUE(type1->IsNearSingularity(q, 0.002));
    EXPECT_FALSE(type1->IsNearSingularity(q, 0.0005));
    EXPECT_FALSE(type1->IsSingular(q));

    // Being 0.001 off the angle is still singular for this type, so its fixed tolerance is wider
    // than the pi / 10000 of type 1.
    auto type14 = MakeModel(14, chain, d);
    q = arm_descriptions::ToJnt({0.1, type14->GetSingularAngle1() + 0.001, 0.3, 0.4, 0.5, 0.6});
    EXPECT_TRUE(type14->IsSingular(q));
    EXPECT_TRUE(type14->IsNearSingularity(q, 0.002));

    auto type10 = MakeModel(10, chain, d);
    q = arm_descriptions::ToJnt({0.1, 0.2, KDL::PI / 2 - type10->GetSingularAngle2(), 0.4, 0.5, 0.6});
    EXPECT_TRUE(type10->IsNearSingularity(q, 0.001));
    EXPECT_FALSE(type10->IsSingular(q));
}

TEST(RobotModelSingularity, WristCentreOnTheBaseAxis) {
    // With q1 at zero the offset stays exactly on x and y, so the 1e-4 case meets the bound
    // without rounding from a rotation.
    const KDL::JntArray q = arm_descriptions::ToJnt({0.0, 0.2, 0.3, 0.4, 0.5, 0.6});
    struct Case {
        double dx, dy;
        bool singular;
    };
    for (const Case& c : {Case{5e-5, 5e-5, true}, Case{1e-4, 0.0, false}, Case{0.0, -9e-5, true}}) {
        const KDL::Chain chain = OffsetChain(c.dx, c.dy);
        for (int type : {1, 10}) {
            auto model = MakeModel(type, chain, DistinctDims());
            EXPECT_EQ(model->IsSingular(q), c.singular) << type << " " << c.dx << " " << c.dy;
            // The tolerance passed in is 1e-6, yet offsets of 9e-5 still count as near. The
            // wrist-centre test keeps its own bound, just under 1e-4, and ignores the argument.
            EXPECT_EQ(model->IsNearSingularity(q, 1e-6), c.singular) << type << " " << c.dx << " " << c.dy;
        }
    }
}

TEST(RobotModelSingularity, SevenJointArm) {
    const KDL::Chain chain = velmo7::Chain();
    auto model = MakeModel(9, chain, velmo7::Dims());
    const double pi = KDL::PI;
    struct Case {
        std::vector<double> q;
        bool singular, near;
    };
    // In the near test a zero q2 matters together with q3 at a quarter turn, as the first two rows
    // show. The stretched elbow, q4 close to zero, counts without any other joint.
    const Case cases[] = {
        {{0.1, 0.0, pi / 2, 1.0, 0.3, 0.5, 0.2}, true, true},
        {{0.1, 0.0, 0.3, 1.0, 0.3, 0.5, 0.2}, true, false},   // q2 alone: singular only by the fixed test
        {{0.1, 0.5, 0.3, 0.001, 0.3, 0.5, 0.2}, true, true},  // elbow stretched
        {{0.1, 0.5, 0.3, 1.0, pi / 2, 0.0, 0.2}, true, true},
        {{0.1, 0.5, 0.3, 1.0, 0.3, 0.5, 0.2}, false, false},
    };
    for (const Case& c : cases) {
        const KDL::JntArray q = arm_descriptions::ToJnt(c.q);
        EXPECT_EQ(model->IsSingular(q), c.singular) << q.data.transpose();
        EXPECT_EQ(model->IsNearSingularity(q, 0.01), c.near) << q.data.transpose();
    }
}

// ---- gravity torque and the seven-joint model end to end ----

// Load coefficients under which the seven-joint payload map adds a payload
// fixed to the last link frame exactly.
std::vector<double> Velmo7LoadCoefficients(const std::vector<double>& k) {
    // The argument is the 14-entry DH vector, whose entries 9, 11 and 13 hold the three link
    // lengths. The order of the 22 results is fixed by the payload map; for L3 = 0.42 the first
    // entry is 0.1764, and for L7 = 0.126 the eighth is 0.252.
    const double L3 = k[9], L5 = k[11], L7 = k[13];
    return {L3 * L3, L3 * L3, L3, L5 * L5, L5 * L5, L5, 1, 2 * L7, L7 * L7, 1, 2 * L7,
            L7 * L7, 1,       L7, 1,       -1,      0,  0, 0,      1,       1, 1};
}

// Inertia about the centre of mass, as the payload record carries it.
LoadInertia Payload(double m, const KDL::Vector& c, const KDL::RotationalInertia& ic) {
    // The record holds the centre of mass and also its product with the mass: 2.5 kg at x = 0.01
    // gives 0.025. KDL stores the inertia as a 3x3 array, so 0, 4 and 8 are the diagonal and 1, 2
    // and 5 the xy, xz and yz terms.
    return LoadInertia{m,          c.x(),      c.y(),      c.z(),      m * c.x(),  m * c.y(), m * c.z(),
                       ic.data[0], ic.data[4], ic.data[8], ic.data[1], ic.data[2], ic.data[5]};
}

// A seven-joint arm with random link inertias and friction. The same lengths and links feed both
// the KDL chain and the model's parameter vectors, so torques from the two routes can be compared.
class SevenJointModel : public ::testing::Test {
protected:
    SevenJointModel() {
        kin.assign(14, 0.0);
        kin[9] = 0.42, kin[11] = 0.40, kin[13] = 0.126;
        links = rnd.Links(7);
        chain = arm_descriptions::BuildChain(arm_descriptions::Arm::Velmo7, kin.data(), links);
        for (int i = 0; i < 7; ++i) friction.push_back({rnd(0.5, 3), rnd(0.5, 3), rnd(-1, 1)});
        const std::vector<double> nf =
            arm_descriptions::BaseParameters(arm_descriptions::Arm::Velmo7, kin.data(), links, true);
        const std::vector<double> wf = arm_descriptions::WithFriction(nf, 3, friction);
        Model::RobDimensions dims;
        // The reverse of the DH mapping for this arm type. If the two drift apart, the model
        // computes with other lengths than the chain does and the torque comparisons fail.
        dims[8] = kin[9], dims[14] = kin[11], dims[20] = kin[13];
        std::vector<JointModel> joints = Joints(7, -3.05, 3.05);
        model = std::make_unique<RobotModel>(dims, gravity, wf, nf, Velmo7LoadCoefficients(kin), 10.0, chain, joints,
                                             MechUnitType::Velmo7, true);
    }
    // Seeded before the constructor body draws from it, and built anew for each test. The order of
    // draws matters: moving the links after the friction would change the values of both.
    arm_descriptions::Random rnd{4321};
    KDL::Vector gravity{0, 0, -9.81};
    std::vector<double> kin;
    std::vector<arm_descriptions::LinkInertia> links;
    std::vector<std::array<double, 3>> friction;
    KDL::Chain chain;
    std::unique_ptr<RobotModel> model;
};

TEST_F(SevenJointModel, GravityTorqueEqualsNewtonEulerWithThePayloadOnTheFlange) {
    const LoadInertia load =
        Payload(2.5, KDL::Vector(0.01, -0.02, 0.06), KDL::RotationalInertia(0.01, 0.02, 0.015, 0.001, -0.002, 0.0005));
    KDL::Chain with_payload = chain;
    // The identity frame places the payload directly in the last link frame, where the load
    // coefficients assume it, and the fixed joint leaves the joint count at seven.
    with_payload.addSegment(
        KDL::Segment(KDL::Joint(KDL::Joint::Fixed), KDL::Frame::Identity(),
                     KDL::RigidBodyInertia(2.5, KDL::Vector(0.01, -0.02, 0.06),
                                           KDL::RotationalInertia(0.01, 0.02, 0.015, 0.001, -0.002, 0.0005))));
    KDL::ChainIdSolver_RNE reference(with_payload, gravity);
    std::mt19937 rng(3);
    for (int n = 0; n < 20; ++n) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 7, -3, 3);
        const KDL::JntArray zero(7);
        // KDL expects one external wrench per segment, counting the added payload segment, not one
        // per joint.
        KDL::Wrenches no_force(with_payload.getNrOfSegments(), KDL::Wrench::Zero());
        KDL::JntArray expected(7);
        ASSERT_GE(reference.CartToJnt(q, zero, zero, no_force, expected), 0);

        KDL::JntArray torques(7);
        ASSERT_EQ(model->GetGravityTrq(q, torques, load), 0);
        std::vector<double> as_vector(7, 0.0);
        ASSERT_EQ(model->GetGravityTrq(q, as_vector, load), 0);
        // KDL's solver is the reference for the torque values, while the vector overload must
        // match the joint-array overload to the last bit.
        for (unsigned i = 0; i < 7; ++i) {
            EXPECT_NEAR(torques(i), expected(i), 1e-9);
            EXPECT_EQ(as_vector[i], torques(i));
        }
        // The linear model's gravity part holds the same payload.
        KDL::JntArray total(7), inertia(7), coriolis(7), fric(7), grav(7);
        // Even at rest, total would contain the constant friction offset, so only the separate
        // gravity part can be compared with the reference.
        ASSERT_EQ(model->GetIdSolverLinear()->GetAllDynamicsWithFriction(load, q, zero, zero, total, inertia, coriolis,
                                                                         fric, grav),
                  0);
        for (unsigned i = 0; i < 7; ++i) EXPECT_NEAR(grav(i), expected(i), 1e-8);
    }

    std::vector<double> wrong(6, 7.0);
    EXPECT_EQ(model->GetGravityTrq(KDL::JntArray(7), wrong, load), -1);
    EXPECT_EQ(wrong[0], 7.0);
    KDL::JntArray wrong_rows(6);
    EXPECT_EQ(model->GetGravityTrq(KDL::JntArray(7), wrong_rows, load), -1);
    // Both arguments have six rows here, so agreement between them is not enough; they must match
    // the model's seven joints.
    EXPECT_EQ(model->GetGravityTrq(KDL::JntArray(6), wrong_rows, load), -1);
}

TEST_F(SevenJointModel, PoseThroughInverseKinematicsToJointTorques) {
    std::mt19937 rng(8);
    Model::ChainIkSolverPosAnalytical* ik = model->m_ik_pos_solver.get();
    ASSERT_NE(ik, nullptr);
    for (int n = 0; n < 50; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng, 2.8, 0.2);
        KDL::Frame flange;
        ASSERT_EQ(model->GetFlanInBase(q, flange), 0);
        double psi = 0.0;
        // A seven-joint arm can reach one flange pose in a continuum of postures. The arm angle
        // picks one of them, so q has to be measured first for the solver to be able to return the
        // same joints.
        ASSERT_EQ(ik->GetCurPsi(q, psi), 1);
        KDL::JntArray solved(7);
        ASSERT_EQ(ik->CartToJnt(q, GeneralizedFrame{flange, psi}, solved), 0) << "sample " << n;
        for (unsigned i = 0; i < 7; ++i) ASSERT_NEAR(solved(i), q(i), 1e-8);

        const std::vector<double> qd = rnd.Vector(7, -1.5, 1.5), qdd = rnd.Vector(7, -2, 2);
        // Uses the solved joints rather than q, so that an error in the inverse kinematics would
        // carry through to the torques.
        const std::vector<double> qv(solved.data.data(), solved.data.data() + 7);
        const std::vector<double> rne = arm_descriptions::RneTorques(chain, gravity, qv, qd, qdd);
        KDL::JntArray total(7), inertia(7), coriolis(7), fric(7), grav(7);
        ASSERT_EQ(model->GetIdSolverLinear()->GetAllDynamicsWithFriction(
                      LoadInertia{}, solved, arm_descriptions::ToJnt(qd), arm_descriptions::ToJnt(qdd), total, inertia,
                      coriolis, fric, grav),
                  0);
        for (unsigned i = 0; i < 7; ++i) {
            const double s = qd[i] > 1e-10 ? 1.0 : (qd[i] < -1e-10 ? -1.0 : 0.0);
            // Viscous part, sign part and constant offset. With coefficients 2, 1 and -0.5 and a
            // velocity of -1.5, friction adds -3 - 1 - 0.5 = -4.5. Within 1e-10 of standstill the
            // sign part drops out.
            const double expected = rne[i] + friction[i][0] * qd[i] + friction[i][1] * s + friction[i][2];
            EXPECT_NEAR(total(i), expected, 1e-8 * std::max(1.0, std::fabs(expected))) << "joint " << i;
        }
    }
    // The feasible arm-angle interval of a posture inside its limits holds its
    // own arm angle.
    const KDL::JntArray q = velmo7::Joints({0.3, 0.7, -0.4, 1.2, 0.5, -0.8, 0.3});
    // Starts at a value that gives the checks meaning: if the call left the interval at 9,
    // region.low <= psi would fail for an arm angle below 9.
    Model::Interval region{9, 9};
    ik->GetCurFeasiblePsiRegion(q, region);
    double psi = 0.0;
    ASSERT_EQ(ik->GetCurPsi(q, psi), 1);
    EXPECT_LE(region.low, psi);
    EXPECT_GE(region.high, psi);
}

}  // namespace
