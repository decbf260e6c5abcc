// Seven-joint arm-angle solver: coefficients, joint solution, arm angle and
// configuration of joints, and the solving entry points, checked against an
// independent KDL forward kinematics of the same arm.
#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>

#include <cmath>
#include <random>

#include "model_test_util.h"
#include "velmo7_fixture.h"

namespace {

using Model::ChainIkSolverPos_7dof;
using Model::Conf_Velmo;
using Model::Q4_ABC;

double MaxJointError(const KDL::JntArray& a, const KDL::JntArray& b) {
    double e = 0.0;
    for (unsigned i = 0; i < a.rows(); ++i) e = std::max(e, std::fabs(a(i) - b(i)));
    return e;
}

double AngleDistance(double a, double b) { return std::fabs(ChainIkSolverPos_7dof::NormalAngle(a - b)); }

class Ik7dofTest : public ::testing::Test {
protected:
    velmo7::Arm arm;
    ChainIkSolverPos_7dof& ik = arm.solver;
    std::mt19937 rng{20261213};
};

TEST_F(Ik7dofTest, ArmAngleAndConfigurationOfJointsSolveBackToTheJoints) {
    int samples = 0;
    for (int n = 0; n < 3000; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng);
        const KDL::Frame pose = arm.Fk(q);

        Conf_Velmo conf;
        double psi = 10.0;
        ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, pose, conf, psi));
        EXPECT_EQ(conf.gc2, q(1) < 0 ? -1 : 1);
        EXPECT_EQ(conf.gc4, q(3) < 0 ? -1 : 1);
        EXPECT_EQ(conf.gc6, q(5) < 0 ? -1 : 1);

        Q4_ABC abc;
        ASSERT_EQ(ik.Compute_Q4_ABC(pose, conf, abc), 0);
        KDL::JntArray plain(7);
        ik.Solve_Jnt(conf, psi, abc, plain);
        ASSERT_LT(MaxJointError(plain, q), 1e-7) << "sample " << n;

        double cur = 10.0;
        ASSERT_EQ(ik.GetCurPsi(q, cur), 1);
        EXPECT_NEAR(cur, psi, 1e-12);

        KDL::JntArray out(7);
        ASSERT_EQ(ik.CartToJnt(q, GeneralizedFrame{pose, psi}, out), 0) << "sample " << n;
        ASSERT_LT(MaxJointError(out, q), 1e-7) << "sample " << n;
        ++samples;
    }
    EXPECT_EQ(samples, 3000);
}

TEST_F(Ik7dofTest, SolvingAtAnotherArmAngleKeepsThePoseAndReachesThatAngle) {
    std::uniform_real_distribution<double> shift(-0.5, 0.5);
    int inexact_angles = 0;
    int seeded_successes = 0;
    int exact_angles = 0;
    for (int n = 0; n < 1000; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng);
        const KDL::Frame pose = arm.Fk(q);
        double psi = 0.0;
        ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
        const double target_psi = ChainIkSolverPos_7dof::NormalAngle(psi + shift(rng));

        // The plain solution covers every arm angle.
        Conf_Velmo conf;
        double unused = 0.0;
        ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, pose, conf, unused));
        Q4_ABC abc;
        ASSERT_EQ(ik.Compute_Q4_ABC(pose, conf, abc), 0);
        KDL::JntArray moved(7);
        ik.Solve_Jnt(conf, target_psi, abc, moved);
        const double far_psi = ChainIkSolverPos_7dof::NormalAngle(psi + 2.0);
        KDL::JntArray far(7);
        ik.Solve_Jnt(conf, far_psi, abc, far);
        for (const auto& [joints, expected] : {std::pair{moved, target_psi}, std::pair{far, far_psi}}) {
            if (ik.IsSingular(joints)) continue;
            ASSERT_LT(model_test::PoseError(arm.Fk(joints), pose), 1e-9) << "sample " << n;
            double reached = 0.0;
            ASSERT_EQ(ik.GetCurPsi(joints, reached), 1);
            // The arm angle read back loses digits only next to a singular posture.
            EXPECT_LT(AngleDistance(reached, expected), 1e-4) << "sample " << n;
            if (AngleDistance(reached, expected) > 1e-8) ++inexact_angles;
        }

        // The seeded solve from q at the new angle, where it stays in its branch.
        KDL::JntArray out(7);
        if (ik.CartToJnt(q, GeneralizedFrame{pose, target_psi}, out) != 0) continue;
        ++seeded_successes;
        ASSERT_LT(model_test::PoseError(arm.Fk(out), pose), 1e-9) << "sample " << n;
        double reached = 0.0;
        ASSERT_EQ(ik.GetCurPsi(out, reached), 1);
        EXPECT_LT(AngleDistance(reached, target_psi), 1e-4) << "sample " << n;
        if (AngleDistance(reached, target_psi) < 1e-8) ++exact_angles;
        // A shoulder or wrist may take its other branch (q1 + pi, -q2, q3 + pi)
        // to stay near the seed, but the elbow keeps its side.
        EXPECT_EQ(out(3) < 0, q(3) < 0);
    }
    EXPECT_GE(exact_angles, seeded_successes - 5);
    // Half a radian of arm angle rarely swings a joint by a quarter turn.
    EXPECT_GT(seeded_successes, 800);
    EXPECT_LT(inexact_angles, 10);
}

// ---- return codes of the seeded solve ----

class Ik7dofCodesTest : public Ik7dofTest {
protected:
    const KDL::JntArray seed = velmo7::Joints({0.3, 0.7, -0.4, 1.2, 0.5, -0.8, 0.3});
    KDL::Frame Pose(const KDL::JntArray& q) { return arm.Fk(q); }
    double Psi(const KDL::JntArray& q) {
        double psi = 0.0;
        EXPECT_EQ(ik.GetCurPsi(q, psi), 1);
        return psi;
    }
};

TEST_F(Ik7dofCodesTest, SolvedTargetReturnsZeroAndTheSolution) {
    KDL::JntArray goal = seed;
    goal(0) += 0.2;
    goal(6) -= 0.3;
    KDL::JntArray out(7);
    ASSERT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(goal), Psi(goal)}, out), 0);
    EXPECT_LT(MaxJointError(out, goal), 1e-9);
}

TEST_F(Ik7dofCodesTest, WrongRowCountsReturnMinusOne) {
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJnt(KDL::JntArray(6), GeneralizedFrame{Pose(seed), 0.0}, out), -1);
    KDL::JntArray short_out(6);
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(seed), 0.0}, short_out), -1);
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(Ik7dofCodesTest, UndefinedSeedArmAngleReturnsMinusTwo) {
    // Equal upper and lower arm: folding the elbow by pi puts the wrist onto
    // the shoulder, where the arm plane is undefined.
    velmo7::Lengths equal;
    equal.ew = equal.se;
    velmo7::Arm folded(equal, 3.5);
    KDL::JntArray q = seed;
    q(3) = KDL::PI;
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(folded.solver.CartToJnt(q, GeneralizedFrame{Pose(seed), 0.0}, out), -2);
    EXPECT_EQ(out(3), 9.0);
}

TEST_F(Ik7dofCodesTest, TargetBeyondReachReturnsMinusThree) {
    KDL::Frame far = Pose(seed);
    far.p = KDL::Vector(2.0, 0.5, 1.0);
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{far, 0.0}, out), -3);
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(Ik7dofCodesTest, QuarterTurnJumpReturnsMinusFourOrFiveByTheSeedsTurn) {
    // Turning joint 7 alone keeps the wrist centre and the arm angle, so the
    // solution differs from the seed by exactly that turn.
    KDL::JntArray goal = seed;
    goal(6) += 2.0;
    const GeneralizedFrame target{Pose(goal), Psi(seed)};
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJnt(seed, target, out), -5);
    KDL::JntArray turned = seed;
    turned(6) += 2.0 * KDL::PI;
    EXPECT_EQ(ik.CartToJnt(turned, target, out), -4);
    EXPECT_EQ(out(6), 9.0);  // no joint written before the failure
    EXPECT_EQ(out(0), 9.0);

    // Exactly a quarter turn is refused too; just below it is accepted.
    KDL::JntArray quarter = seed;
    quarter(6) += KDL::PI / 2 - 1e-6;
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(quarter), Psi(seed)}, out), 0);
}

TEST_F(Ik7dofCodesTest, SeedTurnsAreRestored) {
    KDL::JntArray turned = seed;
    turned(0) += 2.0 * KDL::PI;  // 6.58: one turn
    turned(4) -= 4.0 * KDL::PI;  // two turns down
    KDL::JntArray goal = seed;
    goal(0) += 0.1;
    goal(4) -= 0.1;
    KDL::JntArray lower = velmo7::Filled(-14.0), upper = velmo7::Filled(14.0);
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    KDL::JntArray out(7);
    ASSERT_EQ(ik.CartToJnt(turned, GeneralizedFrame{Pose(goal), Psi(goal)}, out), 0);
    EXPECT_NEAR(out(0), goal(0) + 2.0 * KDL::PI, 1e-9);
    EXPECT_NEAR(out(4), goal(4) - 4.0 * KDL::PI, 1e-9);

    // A solution just across -pi from a seed near pi comes back near pi.
    KDL::JntArray high = seed;
    high(6) = 3.1;
    KDL::JntArray across = high;
    across(6) = 3.1 + 0.1 - 2.0 * KDL::PI;
    ASSERT_EQ(ik.CartToJnt(high, GeneralizedFrame{Pose(across), Psi(high)}, out), 0);
    EXPECT_NEAR(out(6), 3.2, 1e-9);
}

TEST_F(Ik7dofCodesTest, SolutionOutsideTheLimitsReturnsMinusSixNamingTheJoint) {
    KDL::JntArray lower = velmo7::Filled(-3.0), upper = velmo7::Filled(3.0);
    upper(6) = 0.5;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    KDL::JntArray goal = seed;
    goal(6) = 0.5 - 5e-9;  // inside the limit, but within the margin
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(goal), Psi(seed)}, out), -6);
    EXPECT_EQ(ik.ErrorText(), "第7轴超出运动范围, ");
    EXPECT_EQ(out(6), 9.0);
    goal(6) = 0.5 - 2e-8;
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(goal), Psi(seed)}, out), 0);
}

TEST_F(Ik7dofCodesTest, ElbowOutsideItsLimitsReturnsMinusSeven) {
    KDL::JntArray lower = velmo7::Filled(-3.0), upper = velmo7::Filled(3.0);
    upper(3) = 1.0;
    lower(3) = -1.0;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    KDL::JntArray goal = seed;
    goal(3) = 1.0;  // exactly on the limit: refused
    KDL::JntArray out = velmo7::Filled(9.0);
    const KDL::JntArray inside = velmo7::Joints({0.3, 0.7, -0.4, 0.9, 0.5, -0.8, 0.3});
    EXPECT_EQ(ik.CartToJnt(inside, GeneralizedFrame{Pose(goal), 0.0}, out), -7);
    EXPECT_EQ(ik.ErrorText(), "第4轴超出运动范围, ");
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(Ik7dofCodesTest, SingularSeedOrStretchedTargetReturnsMinusEight) {
    KDL::JntArray singular = seed;
    singular(3) = 0.005;
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJnt(singular, GeneralizedFrame{Pose(seed), 0.0}, out), -8);
    KDL::JntArray stretched = seed;
    stretched(3) = 0.0;
    EXPECT_EQ(ik.CartToJnt(seed, GeneralizedFrame{Pose(stretched), 0.0}, out), -8);
    EXPECT_EQ(out(0), 9.0);
}

// ---- the arm-angle core ----

TEST_F(Ik7dofTest, ReferenceShoulderAngleSelectsTheReferenceArm) {
    const KDL::JntArray q = velmo7::Joints({0.4, 0.9, 0.3, 1.4, -0.6, 0.7, 0.2});
    const KDL::Frame pose = arm.Fk(q);
    Conf_Velmo conf;
    double psi = 0.0;
    ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, pose, conf, psi));
    Q4_ABC first, second, nearest;
    Conf_Velmo c = conf;
    c.theta2_ref = -15.0;
    ASSERT_EQ(ik.Compute_Q4_ABC(pose, c, first), 0);
    c.theta2_ref = 15.0;
    ASSERT_EQ(ik.Compute_Q4_ABC(pose, c, second), 0);
    ASSERT_EQ(ik.Compute_Q4_ABC(pose, conf, nearest), 0);
    // The two reference arms measure the arm angle from different planes; each
    // spans the same self-motion, so both reach the pose.
    KDL::JntArray a(7), b(7), mine(7);
    ik.Solve_Jnt(conf, 0.3, first, a);
    ik.Solve_Jnt(conf, 0.3, second, b);
    ik.Solve_Jnt(conf, 0.3, nearest, mine);
    EXPECT_GT(MaxJointError(a, b), 1e-3);
    EXPECT_TRUE(MaxJointError(mine, a) == 0.0 || MaxJointError(mine, b) == 0.0);
    EXPECT_LT(model_test::PoseError(arm.Fk(a), pose), 1e-9);
    EXPECT_LT(model_test::PoseError(arm.Fk(b), pose), 1e-9);
    // The configuration of q chose the arm that reproduces q at its own angle.
    ik.Solve_Jnt(conf, psi, nearest, mine);
    EXPECT_LT(MaxJointError(mine, q), 1e-9);
}

TEST_F(Ik7dofTest, BeyondReachGivesNaNCoefficientsAndAFoldedWristMinusSeven) {
    KDL::Frame far(KDL::Vector(1.5, 0.0, 0.36));
    Q4_ABC abc;
    EXPECT_EQ(ik.Compute_Q4_ABC(far, Conf_Velmo{}, abc), 0);
    EXPECT_TRUE(std::isnan(abc.q4));
    // The wrist nearer the shoulder than |se - ew| needs a cosine below -1.
    KDL::Frame near(KDL::Vector(0.01, 0.0, 0.36 + 0.126));
    EXPECT_EQ(ik.Compute_Q4_ABC(near, Conf_Velmo{}, abc), -7);
}

TEST_F(Ik7dofTest, SeededSolutionHoldsTheSeedAtASingularGroupAndFlipsAwayFromIt) {
    Q4_ABC abc;  // cos q2 = 1 exactly: shoulder singular
    abc.c2 = 1.0;
    abc.c6 = 0.5;
    abc.cn5 = std::sqrt(3.0 / 8.0);  // sin q6 sin q5 with q6 = acos(0.5)
    abc.cd5 = std::sqrt(3.0 / 8.0);  // q5 = pi/4
    abc.cn7 = 0.0;
    abc.cd7 = 1.0;
    abc.q4 = 1.0;
    abc.cns13 = std::sin(0.9);  // q1 + q3 = 0.9
    abc.cds13 = std::cos(0.9);
    const KDL::JntArray seed = velmo7::Joints({0.7, 0.1, -0.2, 1.0, 0.6, 0.5, 0.1});
    KDL::JntArray out(7);
    ik.Solve_Jnt(seed, Conf_Velmo{}, 0.0, abc, out);
    // The seed's joint 1 stays; joint 3 takes the rest of the sum the pose
    // fixes, not the seed's -0.2.
    EXPECT_EQ(out(0), 0.7);
    EXPECT_EQ(out(1), 0.0);
    EXPECT_NEAR(out(2), 0.2, 1e-15);
    EXPECT_NEAR(out(4), KDL::PI / 4, 1e-15);
    EXPECT_NEAR(out(5), std::acos(0.5), 1e-15);

    // Joint 5's first candidate lies 1.6 rad from the seed: the other branch.
    KDL::JntArray far_seed = seed;
    far_seed(4) = KDL::PI / 4 - 1.6;
    ik.Solve_Jnt(far_seed, Conf_Velmo{}, 0.0, abc, out);
    EXPECT_NEAR(out(4), std::atan2(-1.0, -1.0), 1e-15);
    EXPECT_NEAR(out(5), -std::acos(0.5), 1e-15);
    EXPECT_NEAR(std::fabs(out(6)), KDL::PI, 1e-15);
}

TEST_F(Ik7dofTest, ConfigurationFlags) {
    const KDL::JntArray q = velmo7::Joints({0.3, 0.7, -0.4, -5e-9, 0.5, -0.8, 2.0 * KDL::PI + 0.3});
    ConfData conf;
    ASSERT_EQ(ik.ConfJudge(q, arm.Fk(q), conf), 0);
    EXPECT_EQ(conf.cfx, 1U);  // q4 snapped to 0: elbow bit clear; q6 < 0
    EXPECT_EQ(conf.cf1, 0);
    EXPECT_EQ(conf.cf3, -1);
    EXPECT_EQ(conf.cf4, 0);
    EXPECT_EQ(conf.cf6, -1);
    EXPECT_EQ(conf.cf7, 0);  // one turn removed

    // Joint 1 turned by pi puts the wrist behind the shoulder.
    const KDL::JntArray behind_q = velmo7::Joints({0.3, -0.7, -0.4, -1.0, 0.5, 0.8, 0.3});
    KDL::Frame pose = arm.Fk(behind_q);
    ASSERT_EQ(ik.ConfJudge(behind_q, pose, conf), 0);
    EXPECT_EQ(conf.cfx, 6U);
    EXPECT_EQ(ik.ConfJudge(KDL::JntArray(6), pose, conf), -1);
}

TEST_F(Ik7dofTest, JointSevenTurnTowardTheRequestedQuarter) {
    ConfData conf;
    conf.cf7 = -1;
    KDL::JntArray q = velmo7::Joints({0, 0, 0, 0, 0, 0, 0.01});
    EXPECT_TRUE(ik.ConfJudgeInternal(q, conf));
    EXPECT_EQ(q(6), 0.01);
    conf.cf7 = 3;
    q(6) = -1.0;  // quarter -1; one turn up lands in quarter 3
    EXPECT_TRUE(ik.ConfJudgeInternal(q, conf));
    EXPECT_NEAR(q(6), -1.0 + 2.0 * KDL::PI, 1e-15);
    conf.cf7 = 1;
    q(6) = 2.0;  // quarter 1 reached with the tolerance? no: 2.0 is quarter 1
    EXPECT_TRUE(ik.ConfJudgeInternal(q, conf));
    conf.cf7 = -2;
    q(6) = 0.5;  // one turn down gives quarter -4
    EXPECT_FALSE(ik.ConfJudgeInternal(q, conf));
    EXPECT_NEAR(q(6), 0.5 - 2.0 * KDL::PI, 1e-15);
}

TEST_F(Ik7dofTest, SingularPostures) {
    struct Case {
        KDL::JntArray q;
        bool singular;
    };
    const Case cases[] = {
        {velmo7::Joints({0.1, 0.5, 0.2, 0.008, 0.3, 0.4, 0}), true},
        {velmo7::Joints({0.1, 0.5, 0.2, 0.009, 0.3, 0.4, 0}), false},
        {velmo7::Joints({0.1, 0.001, KDL::PI / 2, 1.0, 0.3, 0.4, 0}), true},
        {velmo7::Joints({0.1, 0.001, 1.0, 1.0, 0.3, 0.4, 0}), false},
        {velmo7::Joints({0.1, 0.5, 1.0, 1.0, -KDL::PI / 2, 0.004, 0}), true},
        {velmo7::Joints({0.1, 0.004, 1.0, 1.0, 0.3, -0.004, 0}), true},
        {velmo7::Joints({0.1, 0.5, 0.2, 1.0, 0.3, 0.004, 0}), false},
        {KDL::JntArray(6), true},
    };
    for (const Case& c : cases) EXPECT_EQ(ik.IsSingular(c.q), c.singular) << c.q.data.transpose();
    double d = 0.0;
    ik.SolveDistance_BetweenTwo(velmo7::Joints({1, 2, 3, 4, 5, 6, 7}), velmo7::Joints({0, 2, 4, 4, 5, 6, 5}), d);
    EXPECT_DOUBLE_EQ(d, 4.0);
}

TEST_F(Ik7dofTest, JointsOnlyArmAngleAgreesWithThePoseVariantUpToItsConvention) {
    for (int n = 0; n < 200; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng);
        Conf_Velmo by_pose, by_joints;
        double psi_pose = 0.0, psi_joints = 0.0;
        ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, arm.Fk(q), by_pose, psi_pose));
        ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, by_joints, psi_joints));
        EXPECT_EQ(by_joints.gc2, by_pose.gc2);
        EXPECT_EQ(by_joints.gc4, by_pose.gc4);
        EXPECT_EQ(by_joints.gc6, by_pose.gc6);
        EXPECT_TRUE(std::isfinite(psi_joints));
        EXPECT_LE(std::fabs(psi_joints), KDL::PI);
    }
}

// ---- the other entry points ----

TEST_F(Ik7dofTest, SolveWithRequestedConfigurationFlags) {
    int solved = 0;
    for (int n = 0; n < 300; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng, 2.9, 0.2);
        const KDL::Frame pose = arm.Fk(q);
        double psi = 0.0;
        ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
        ConfData conf;
        ASSERT_EQ(ik.ConfJudge(q, pose, conf), 0);
        KDL::JntArray out = velmo7::Filled(9.0);
        if (ik.CartToJntWithConf(GeneralizedFrame{pose, psi}, conf, out) != 0) continue;
        ++solved;
        ASSERT_LT(model_test::PoseError(arm.Fk(out), pose), 1e-9);
        EXPECT_EQ(out(1) < 0, q(1) < 0);
        EXPECT_EQ(out(3) < 0, q(3) < 0);
        EXPECT_EQ(out(5) < 0, q(5) < 0);
    }
    EXPECT_GT(solved, 250);

    // Flags 4..7 and negative flags both ask for a negative joint.
    const KDL::JntArray q = velmo7::Joints({0.3, 0.7, -0.4, 1.2, 0.5, 0.8, 0.3});
    ConfData conf;
    ASSERT_EQ(ik.ConfJudge(q, arm.Fk(q), conf), 0);
    double psi = 0.0;
    ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
    for (int flag : {-1, 4}) {
        conf.cf2 = flag;
        KDL::JntArray out(7);
        if (ik.CartToJntWithConf(GeneralizedFrame{arm.Fk(q), psi}, conf, out) == 0) {
            EXPECT_LT(out(1), 0.0) << flag;
        }
    }
    // Unreachable: -1 and q_out untouched.
    KDL::JntArray out = velmo7::Filled(9.0);
    EXPECT_EQ(ik.CartToJntWithConf(GeneralizedFrame{KDL::Frame(KDL::Vector(3, 0, 0)), 0.0}, conf, out), -1);
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(Ik7dofTest, NearestOverAllConfigurationsFindsTheSeedItself) {
    for (int n = 0; n < 200; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng, 2.9, 0.2);
        const KDL::Frame pose = arm.Fk(q);
        double psi = 0.0;
        ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
        KDL::JntArray out(7);
        ASSERT_EQ(ik.CartToJntNearest(q, GeneralizedFrame{pose, psi}, out), 0) << "sample " << n;
        EXPECT_LT(MaxJointError(out, q), 1e-7) << "sample " << n;
    }
    KDL::JntArray out = velmo7::Filled(9.0);
    const KDL::JntArray q = velmo7::Joints({0.3, 0.7, -0.4, 1.2, 0.5, 0.8, 0.3});
    KDL::Frame stretched_pose = arm.Fk(velmo7::Joints({0.3, 0.7, -0.4, 0.0, 0.5, 0.8, 0.3}));
    EXPECT_EQ(ik.CartToJntNearest(q, GeneralizedFrame{stretched_pose, 0.0}, out), -8);
    EXPECT_EQ(ik.CartToJntNearest(KDL::JntArray(6), GeneralizedFrame{arm.Fk(q), 0.0}, out), -1);
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(Ik7dofTest, NearestTakesJointSevensTurnTowardTheSeed) {
    KDL::JntArray lower = velmo7::Filled(-3.1), upper = velmo7::Filled(3.1);
    lower(6) = -6.2;
    upper(6) = 6.2;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    KDL::JntArray q = velmo7::Joints({0.3, 0.7, -0.4, 1.2, 0.5, 0.8, -2.8});
    double psi = 0.0;
    ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
    KDL::JntArray seed = q;
    seed(6) = -2.8 + 2.0 * KDL::PI;  // the same pose, one turn up
    KDL::JntArray out(7);
    ASSERT_EQ(ik.CartToJntNearest(seed, GeneralizedFrame{arm.Fk(q), psi}, out), 0);
    EXPECT_NEAR(out(6), seed(6), 1e-9);
}

TEST_F(Ik7dofTest, LimitsAndTheOperationsWithoutMeaningHere) {
    KDL::JntArray lower = velmo7::Filled(-4.0), upper = velmo7::Filled(4.0);
    EXPECT_TRUE(ik.SetJntLimit(lower, upper));
    EXPECT_EQ(ik.LowerLimits()(3), -KDL::PI);
    EXPECT_EQ(ik.UpperLimits()(3), KDL::PI);
    EXPECT_EQ(ik.LowerLimits()(2), -4.0);
    EXPECT_FALSE(ik.SetJntLimit(KDL::JntArray(6), KDL::JntArray(6)));
    EXPECT_EQ(ik.UpperLimits()(0), 4.0);

    std::vector<Model::ChainIkSolverPosAnalytical::AnglesData> list;
    EXPECT_EQ(ik.InverseKinematics(KDL::Frame(), list), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ik.ImplementsCartToJnt());
    EXPECT_EQ(ik.Name(), "ikpos_7dof");
    double psi = 7.0;
    EXPECT_EQ(ik.GetCurPsi(KDL::JntArray(6), psi), 0);
    EXPECT_EQ(psi, 7.0);
}

}  // namespace
