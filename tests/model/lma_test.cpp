// Levenberg-Marquardt inverse kinematics: convergence checked with KDL's own
// forward kinematics, turn keeping, limits, codes, and agreement with KDL's
// solver of the same name.
#include <gtest/gtest.h>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include <Eigen/Dense>
#include <cmath>

#include "model_log_capture.h"
#include "model_test_util.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"

namespace {

using model_test::Fk;
using model_test::RandomJoints;

const double kPi = KDL::PI;

// Six revolute joints, the last one a pure roll about the tool axis.
KDL::Chain Arm6() {
    // At zero joints the axes of joints 4 and 6 are the same vertical line, since the sideways
    // offsets 0.12 and -0.09 leave both at y = 0.03. Their Jacobian columns are then equal, which
    // makes the all-zero posture singular.
    KDL::Chain c;
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.30))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, 0.12, 0.42))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, -0.09, 0.38))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.11))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.0, 0.0, 0.10))));
    // The tip offset runs along this joint's own axis, so turning joint 6 changes the tool's roll
    // and leaves its position alone.
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.0, 0.0, 0.08))));
    return c;
}

// Order follows a KDL twist: three translations, then three rotations. A rotation error counts a
// tenth, so 1e-6 rad weighs as much as 1e-7 m.
const Eigen::Matrix<double, 6, 1> kWeights = (Eigen::Matrix<double, 6, 1>() << 1, 1, 1, 0.1, 0.1, 0.1).finished();

// Fills all six entries with one value. The tests use it for limits and also for plain postures
// such as Limits(0.3).
KDL::JntArray Limits(double value) {
    KDL::JntArray q(6);
    q.data.setConstant(value);
    return q;
}

// Each test gets a fresh solver with at most 20 iterations. The limits of +-10 rad reach past a
// full turn (6.283), so a seed such as 7.0 and a solution in the same turn remain legal.
class LmaTest : public ::testing::Test {
protected:
    LmaTest()
        : chain_(Arm6()),
          solver_(chain_, Model::RobDimensions{}, Limits(-10.0), Limits(10.0), kWeights, 1e-7, 20, 1e-15) {}

    // Random posture whose Jacobian is well away from singular.
    KDL::JntArray RegularPosture(std::mt19937& rng) {
        // Draws postures until one has a Jacobian determinant above 5e-3 in magnitude; there is no
        // cap on the draws. The range of +-2.8 lies inside +-pi, so the joints returned are all in
        // the zero turn.
        KDL::ChainJntToJacSolver jac_solver(chain_);
        KDL::Jacobian jac(6);
        for (;;) {
            KDL::JntArray q = RandomJoints(rng, 6, -2.8, 2.8);
            jac_solver.JntToJac(q, jac);
            if (std::fabs(jac.data.determinant()) > 5e-3) return q;
        }
    }

    // Moves each joint by 0.1 to 0.3 rad either way. No joint starts on its solution, yet the
    // known solution is well inside the quarter turn (1.571) that the solver accepts.
    static KDL::JntArray Offset(std::mt19937& rng, const KDL::JntArray& q) {
        std::uniform_real_distribution<double> mag(0.1, 0.3);
        std::bernoulli_distribution sign;
        KDL::JntArray seed = q;
        for (unsigned i = 0; i < 6; ++i) seed(i) += sign(rng) ? mag(rng) : -mag(rng);
        return seed;
    }

    // diff over a time of 1 gives the twist that carries a to b, so the norm mixes metres with
    // radians scaled by kWeights.
    static double WeightedResidual(const KDL::Frame& a, const KDL::Frame& b) {
        const KDL::Twist d = KDL::diff(a, b, 1.0);
        Eigen::Matrix<double, 6, 1> e;
        for (int i = 0; i < 6; ++i) e(i) = d(i) * kWeights(i);
        return e.norm();
    }

    // Must be declared before solver_, which is built from it and sees later changes to the chain
    // it was given.
    KDL::Chain chain_;
    Model::ChainIkSolverPos_LMA solver_;
};

TEST_F(LmaTest, ConvergesFromNearbySeedsAndAgreesWithKdl) {
    // KDL gets the same weights and tolerances but 500 iterations against 20, so that its own
    // iteration cap seldom removes a sample from the comparison.
    KDL::ChainIkSolverPos_LMA kdl(chain_, kWeights, 1e-7, 500, 1e-15);
    std::mt19937 rng(42);
    const int samples = 1000;
    int ours_ok = 0, both_ok = 0;
    for (int s = 0; s < samples; ++s) {
        const KDL::JntArray q = RegularPosture(rng);
        const KDL::JntArray seed = Offset(rng, q);
        const GeneralizedFrame target{Fk(chain_, q), 0.0};
        KDL::JntArray out(6);
        const int code = solver_.CartToJnt(seed, target, out);
        if (code != 0) {
            // Running out of iterations (-2) and ending in a singular posture (-8) are the only
            // failures allowed here. A limit or joint-move code would mean the seed was handled
            // wrongly.
            EXPECT_TRUE(code == -2 || code == -8) << "code " << code;
            continue;
        }
        ++ours_ok;
        // Checked with KDL's forward kinematics, not the solver's own.
        EXPECT_LT(WeightedResidual(Fk(chain_, out), target.frame), 1e-4);
        // Unweighted, so a rotation error that the factor 0.1 would shrink in the check above
        // counts in full.
        EXPECT_LT(model_test::PoseError(Fk(chain_, out), target.frame), 1e-6);
        // Each joint stays within a quarter turn of its seed.
        EXPECT_LT((out.data - seed.data).cwiseAbs().maxCoeff(), kPi / 2) << "sample " << s;

        KDL::JntArray kdl_out(6);
        if (kdl.CartToJnt(seed, target.frame, kdl_out) == 0) {
            ++both_ok;
            // Both solvers start from the same seed. Away from singular postures a tiny pose error
            // means a tiny joint error, so a larger gap would show that they settled on different
            // arm configurations.
            EXPECT_LT((out.data - kdl_out.data).cwiseAbs().maxCoeff(), 1e-5) << "sample " << s;
        }
    }
    // At least 990 of the 1000 samples must solve, and below more than 900 must be solved by both.
    // Without these floors, a solver that failed everywhere would skip the checks in the loop and
    // pass.
    EXPECT_GE(ours_ok, samples * 99 / 100);
    EXPECT_GT(both_ok, samples * 9 / 10);
}

TEST_F(LmaTest, ExactSeedReturnsAtOnceAndZeroIterationsReturnSeed) {
    std::mt19937 rng(3);
    const KDL::JntArray q = RegularPosture(rng);
    const GeneralizedFrame target{Fk(chain_, q), 0.0};
    KDL::JntArray out(6);
    ASSERT_EQ(solver_.Solve_Jnt(q, target, out, 20), 0);
    // Compared exactly: a seed that already meets the target comes back bit for bit, with no step
    // applied.
    EXPECT_EQ(out.data, q.data);

    // Nothing accepted: the seed comes back, judged only by its residual.
    KDL::JntArray near = q;
    near(2) += 1e-6;
    EXPECT_EQ(solver_.Solve_Jnt(near, target, out, 0), 0);
    EXPECT_EQ(out.data, near.data);
    KDL::JntArray far = q;
    // Turning joint 3 by 0.1 rad turns the tool by the same angle. That alone weighs 0.01 in the
    // residual, far above the 1e-7 tolerance, so with no iterations the result is -2.
    far(2) += 0.1;
    // A marker value, so that a failing call that wrote to its output would show.
    out.data.setConstant(9.0);
    EXPECT_EQ(solver_.Solve_Jnt(far, target, out, 0), -2);
    EXPECT_EQ(out(0), 9.0);
}

TEST_F(LmaTest, SingularSolutionIsRefusedWithoutOutput) {
    KDL::JntArray q(6);  // upright and stretched: several axes line up
    const GeneralizedFrame target{Fk(chain_, q), 0.0};
    KDL::JntArray out(6);
    out.data.setConstant(5.0);
    // The seed solves the target exactly, so the refusal comes from the posture and not from a
    // residual. CartToJnt passes the same code on.
    EXPECT_EQ(solver_.Solve_Jnt(q, target, out, 20), -8);
    EXPECT_EQ(solver_.CartToJnt(q, target, out), -8);
    EXPECT_EQ(out(3), 5.0);
}

TEST_F(LmaTest, JointsStayInTheTurnOfTheirSeed) {
    std::mt19937 rng(5);
    KDL::JntArray q = RegularPosture(rng);
    q(0) = 0.7168;
    q(3) = 3.0;
    const GeneralizedFrame target{Fk(chain_, q), 0.0};
    KDL::JntArray seed = q;
    seed(0) = 7.0;   // one turn up, mapped to 0.7168
    seed(3) = -3.0;  // the solution 3.0 lies 6.0 away: shifted a turn down
    KDL::JntArray out(6);
    ASSERT_EQ(solver_.CartToJnt(seed, target, out), 0);
    EXPECT_NEAR(out(0), 0.7168 + 2 * kPi, 1e-6);
    // 3.0 - 2 pi is -3.2832, only 0.2832 from the seed -3.0.
    EXPECT_NEAR(out(3), 3.0 - 2 * kPi, 1e-6);

    KDL::JntArray nearest(6);
    // The nearest variant drops the seed's turn: joint 1 comes back as 0.7168 although its seed
    // was 7.0.
    ASSERT_EQ(solver_.CartToJntNearest(seed, target, nearest), 0);
    EXPECT_NEAR(nearest(0), 0.7168, 1e-6);
    // Compared modulo a full turn, so 3.0 and -3.2832 would both pass. The loop below then pins
    // the result to +-pi.
    EXPECT_NEAR(std::remainder(nearest(3) - 3.0, 2 * kPi), 0.0, 1e-6);
    for (unsigned i = 0; i < 6; ++i) EXPECT_LE(std::fabs(nearest(i)), kPi);
}

TEST_F(LmaTest, LargeJointMoveIsRefusedByWhereTheSeedLay) {
    std::mt19937 rng(9);
    const KDL::JntArray q = RegularPosture(rng);
    const GeneralizedFrame target{Fk(chain_, q), 0.0};
    KDL::JntArray seed = q;
    // remainder wraps the seed into +-pi: a joint at 2.0 gives 4.0, which becomes -2.2832. The
    // move is still 2 rad modulo a turn, above the accepted 1.571.
    seed(5) = std::remainder(q(5) + 2.0, 2 * kPi);  // only the tool roll differs, by 2 rad
    KDL::JntArray out(6);
    out.data.setConstant(4.0);
    EXPECT_EQ(solver_.CartToJnt(seed, target, out), -5);
    // The same posture one turn up puts the seed outside +-pi, and the same refused move is then
    // reported as -4 instead of -5.
    seed(5) += 2 * kPi;
    EXPECT_EQ(solver_.CartToJnt(seed, target, out), -4);
    EXPECT_EQ(out(0), 4.0);  // nothing half-written
}

TEST_F(LmaTest, LimitsWithTheirMarginAndMessage) {
    std::mt19937 rng(13);
    const KDL::JntArray q = RegularPosture(rng);
    const GeneralizedFrame target{Fk(chain_, q), 0.0};
    KDL::JntArray solved(6);
    ASSERT_EQ(solver_.CartToJnt(q, target, solved), 0);

    KDL::JntArray low = Limits(-10.0);
    // The solution lies 0.5e-8 inside this limit and is still refused, while 2e-8 further down is
    // accepted. The margin the solver keeps from a limit is therefore between those two distances.
    low(0) = solved(0) - 0.5e-8;
    Model::ChainIkSolverPos_LMA tight(chain_, Model::RobDimensions{}, low, Limits(10.0), kWeights, 1e-7, 20, 1e-15);
    KDL::JntArray out(6);
    out.data.setConstant(4.0);
    {
        model_test::ModelLogCapture log;
        EXPECT_EQ(tight.CartToJnt(q, target, out), -6);
        EXPECT_NE(log.Text().find("AxisScope = [0, 0, 0, 0, 0, 0]"), std::string::npos) << log.Text();
    }
    // Axes are counted from 1 in the text, so joint index 0 appears as axis 1.
    EXPECT_EQ(tight.ErrorText(), "第1轴超出运动范围, ");
    EXPECT_EQ(out(0), 4.0);
    EXPECT_EQ(tight.CartToJntNearest(q, target, out), -6);

    low(0) = solved(0) - 2e-8;
    Model::ChainIkSolverPos_LMA loose(chain_, Model::RobDimensions{}, low, Limits(10.0), kWeights, 1e-7, 20, 1e-15);
    EXPECT_EQ(loose.CartToJnt(q, target, out), 0);

    // Soft-limit switching through the base does not reach this solver.
    EXPECT_TRUE(tight.SetJntLimit(Limits(-10.0), Limits(10.0)));
    EXPECT_EQ(tight.CartToJnt(q, target, out), -6);

    // Limits with fewer entries than joints never read past their end.
    Model::ChainIkSolverPos_LMA short_limits(chain_, Model::RobDimensions{}, KDL::JntArray(3), KDL::JntArray(3),
                                             kWeights, 1e-7, 20, 1e-15);
    EXPECT_EQ(short_limits.CartToJnt(q, target, out), -6);
}

TEST_F(LmaTest, SizeAndChainChecks) {
    const GeneralizedFrame target{Fk(chain_, Limits(0.3)), 0.0};
    KDL::JntArray out(6);
    EXPECT_EQ(solver_.CartToJnt(KDL::JntArray(5), target, out), -14);
    KDL::JntArray small(5);
    EXPECT_EQ(solver_.CartToJnt(Limits(0.3), target, small), -14);
    EXPECT_EQ(solver_.Solve_Jnt(KDL::JntArray(7), target, out, 20), -14);
    EXPECT_EQ(solver_.CartToJntNearest(KDL::JntArray(4), target, out), -14);

    // The solver refers to this chain and does not copy it. Growing it gives -13 until
    // updateInternalDataStructures runs; after that the six-entry arrays no longer fit the seven
    // joints, which gives -14.
    KDL::Chain changing = Arm6();
    Model::ChainIkSolverPos_LMA solver(changing, Model::RobDimensions{}, Limits(-10), Limits(10), 1e-7, 20, 1e-15);
    changing.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, 0, 0.05))));
    EXPECT_EQ(solver.CartToJnt(Limits(0.3), target, out), -13);
    solver.updateInternalDataStructures();
    EXPECT_EQ(solver.CartToJnt(Limits(0.3), target, out), -14);  // seven joints now
}

TEST_F(LmaTest, InterfaceDefaultsAndErrorTexts) {
    EXPECT_TRUE(solver_.ImplementsCartToJnt());
    std::vector<Model::ChainIkSolverPosAnalytical::AnglesData> none;
    // Reports success but adds no solution to the list.
    EXPECT_EQ(solver_.InverseKinematics(KDL::Frame(), none), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_STREQ(solver_.strError(-8), " Singular point");
    EXPECT_STREQ(solver_.strError(-3), "Unknown error");
    EXPECT_STREQ(solver_.strError(-101), "The joint position increments are to small");
    EXPECT_STREQ(solver_.strError(-6), "Unknown error");
    // The first argument is the iteration cap. The change ends with this test, since the fixture
    // builds a new solver for the next one.
    EXPECT_TRUE(solver_.SetInitPara(0, 1e-7, 1e-15));
    // With no iterations left a far seed is not solved.
    KDL::JntArray out(6);
    EXPECT_EQ(solver_.CartToJnt(Limits(0.2), GeneralizedFrame{Fk(chain_, Limits(0.5)), 0.0}, out), -2);
}

TEST_F(LmaTest, HelpersMatchKdlJacobian) {
    std::mt19937 rng(21);
    const KDL::JntArray q = RegularPosture(rng);
    KDL::Frame end;
    std::vector<KDL::Frame> roots, tips;
    // Has to run first: it fills end, roots and tips, which compute_jacobian below takes as input.
    solver_.compute_fwdpos(q.data, end, roots, tips);
    EXPECT_LT(model_test::PoseError(end, Fk(chain_, q)), 1e-14);
    Eigen::MatrixXd jac;
    solver_.compute_jacobian(q.data, end, roots, tips, jac);
    KDL::ChainJntToJacSolver jac_solver(chain_);
    KDL::Jacobian reference(6);
    jac_solver.JntToJac(q, reference);
    EXPECT_LT((jac - reference.data).norm(), 1e-12);
}

}  // namespace
