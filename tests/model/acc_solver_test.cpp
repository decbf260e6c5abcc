// Forward and inverse acceleration kinematics against KDL's Jacobian,
// Jacobian-derivative and velocity solvers.
#include <gtest/gtest.h>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include <Eigen/Dense>
#include <cmath>

#include "model_test_util.h"
#include "modelling/kinematics/chainfksolveracc_recursive.h"
#include "modelling/kinematics/chainiksolveracc_pinv_givens.h"

namespace {

using model_test::GenericChain;
using model_test::RandomJoints;

// KDL indexes a twist with the linear part at 0 to 2 and the angular part at 3 to 5, the same
// order as the rows of KDL::Jacobian, so the result can be added to or compared with J times a
// joint vector directly.
Eigen::Matrix<double, 6, 1> ToVec(const KDL::Twist& t) {
    Eigen::Matrix<double, 6, 1> v;
    for (int i = 0; i < 6; ++i) v(i) = t(i);
    return v;
}

// J qdd + Jdot qdot of the chain's end frame, linear part first.
Eigen::Matrix<double, 6, 1> ReferenceAcc(const KDL::Chain& chain, const KDL::JntArrayAcc& s) {
    // Both solvers use their default representation: components along the base axes, reference
    // point at the end frame. The two terms can only be summed because they share it.
    KDL::ChainJntToJacSolver jac_solver(chain);
    KDL::ChainJntToJacDotSolver jacdot_solver(chain);
    KDL::Jacobian jac(chain.getNrOfJoints());
    jac_solver.JntToJac(s.q, jac);
    KDL::Twist jdot_qdot;
    // The overload that takes a twist returns the product Jdot qdot, not the matrix, so nothing is
    // left to multiply here.
    jacdot_solver.JntToJacDot(KDL::JntArrayVel(s.q, s.qdot), jdot_qdot);
    return jac.data * s.qdotdot.data + ToVec(jdot_qdot);
}

// Moves the joint state by t under constant joint acceleration and runs KDL's velocity solver
// there. A negative t steps back, and t = 0 gives the state itself, which lets one function serve
// both the velocity check and the difference quotient.
KDL::FrameVel VelocityAt(const KDL::Chain& chain, const KDL::JntArrayAcc& s, double t) {
    const unsigned n = chain.getNrOfJoints();
    KDL::JntArray q(n), qd(n);
    for (unsigned i = 0; i < n; ++i) {
        // With q = 1, qdot = 2, qdotdot = 4 and t = 0.1 the position is 1 + 0.2 + 0.02 = 1.22 and
        // the rate 2.4. Position and rate must stay consistent in this way, or the differences
        // below would not approximate the acceleration.
        q(i) = s.q(i) + s.qdot(i) * t + 0.5 * s.qdotdot(i) * t * t;
        qd(i) = s.qdot(i) + s.qdotdot(i) * t;
    }
    KDL::ChainFkSolverVel_recursive fk(chain);
    KDL::FrameVel out;
    fk.JntToCart(KDL::JntArrayVel(q, qd), out);
    return out;
}

// The parameters are the joint count and the flag handed to GenericChain; the joint count also
// sizes the state and seeds the generator.
class AccFk : public ::testing::TestWithParam<std::pair<unsigned, bool>> {};

// Checks pose, twist and acceleration of the same result separately. The acceleration is held
// against two independent references, the Jacobian terms and a numerical derivative, so a mistake
// shared with one of them still shows in the other.
TEST_P(AccFk, MatchesJacobianTermsAndFiniteDifference) {
    const auto [joints, with_fixed] = GetParam();
    const KDL::Chain chain = GenericChain(joints, with_fixed);
    KDL::ChainFkSolverAcc_recursive solver(chain);
    // A fixed seed per joint count keeps failures repeatable. Both six-joint cases start from 7 +
    // 6 = 13.
    std::mt19937 rng(7 + joints);
    for (int sample = 0; sample < 200; ++sample) {
        KDL::JntArrayAcc s(joints);
        s.q = RandomJoints(rng, joints, -3.0, 3.0);
        s.qdot = RandomJoints(rng, joints, -2.0, 2.0);
        s.qdotdot = RandomJoints(rng, joints, -5.0, 5.0);
        KDL::FrameAcc out;
        ASSERT_EQ(solver.JntToCart(s, out), 0);

        EXPECT_LT(model_test::PoseError(out.GetFrame(), model_test::Fk(chain, s.q)), 1e-12);
        const KDL::FrameVel vel = VelocityAt(chain, s, 0.0);
        EXPECT_LT((ToVec(out.GetTwist()) - ToVec(vel.GetTwist())).norm(), 1e-12);

        const Eigen::Matrix<double, 6, 1> acc = ToVec(out.GetAccTwist());
        EXPECT_LT((acc - ReferenceAcc(chain, s)).norm(), 1e-9) << "sample " << sample;

        // Central differences leave an error of order h squared, about 1e-10 here, while rounding
        // of the velocities divided by h adds roughly 1e-11. Making h much smaller would let the
        // rounding dominate.
        const double h = 1e-5;
        const Eigen::Matrix<double, 6, 1> fd =
            (ToVec(VelocityAt(chain, s, h).GetTwist()) - ToVec(VelocityAt(chain, s, -h).GetTwist())) / (2 * h);
        // The bound grows with the acceleration: at a norm of 9 it is 1e-4. It is far looser than
        // the Jacobian check because the reference itself is approximate.
        EXPECT_LT((acc - fd).norm(), 1e-5 * (1.0 + acc.norm())) << "sample " << sample;
    }
}

// Three joints are enough here, since the forward direction inverts nothing and a non-square
// Jacobian does no harm.
INSTANTIATE_TEST_SUITE_P(Chains, AccFk,
                         ::testing::Values(std::make_pair(6u, false), std::make_pair(6u, true),
                                           std::make_pair(7u, true), std::make_pair(3u, false)));

// Only q is filled; KDL zeroes the rates and accelerations of a newly sized array, so the state is
// at rest.
TEST(AccFkEdges, SegmentNumbersSizesAndStandstill) {
    const KDL::Chain chain = GenericChain(6, true);
    KDL::ChainFkSolverAcc_recursive solver(chain);
    std::mt19937 rng(3);
    KDL::JntArrayAcc s(6);
    s.q = RandomJoints(rng, 6, -2.0, 2.0);

    // The output starts with a pose, twist and acceleration that are all nonzero, so a call for
    // segment 0 that returned early without writing would fail the checks for identity and zero.
    KDL::FrameAcc out(KDL::Frame(KDL::Vector(1, 2, 3)), KDL::Twist(KDL::Vector(1, 0, 0), KDL::Vector(0, 1, 0)),
                      KDL::Twist(KDL::Vector(0, 0, 1), KDL::Vector(1, 1, 1)));
    ASSERT_EQ(solver.JntToCart(s, out, 0), 0);
    EXPECT_TRUE(KDL::Equal(out.GetFrame(), KDL::Frame::Identity()));
    EXPECT_TRUE(KDL::Equal(out.GetTwist(), KDL::Twist::Zero()));
    EXPECT_TRUE(KDL::Equal(out.GetAccTwist(), KDL::Twist::Zero()));

    // Standstill: pose of every segment as the position solver, no motion.
    for (int seg = 1; seg <= static_cast<int>(chain.getNrOfSegments()); ++seg) {
        ASSERT_EQ(solver.JntToCart(s, out, seg), 0);
        EXPECT_LT(model_test::PoseError(out.GetFrame(), model_test::Fk(chain, s.q, seg)), 1e-12);
        // A tolerance of 1e-300 demands zero in effect: rounding residue of ordinary size, such as
        // 1e-17, already fails.
        EXPECT_TRUE(KDL::Equal(out.GetTwist(), KDL::Twist::Zero(), 1e-300));
        EXPECT_TRUE(KDL::Equal(out.GetAccTwist(), KDL::Twist::Zero(), 1e-300));
    }

    // Holds the last result of the loop, that of the full chain, as the reference for the refused
    // calls that follow.
    const KDL::FrameAcc before = out;
    EXPECT_EQ(solver.JntToCart(s, out, static_cast<int>(chain.getNrOfSegments()) + 1), -1);
    KDL::JntArrayAcc short_acc(6);
    // Only the accelerations are shortened while q and qdot keep six rows, so a size check on q
    // alone would not catch this case.
    short_acc.qdotdot.resize(5);
    EXPECT_EQ(solver.JntToCart(short_acc, out), -1);
    KDL::JntArrayAcc wrong(5);
    EXPECT_EQ(solver.JntToCart(wrong, out), -1);
    // A failing call leaves the previous result in place.
    EXPECT_TRUE(KDL::Equal(out.GetFrame(), before.GetFrame(), 1e-300));

    // Two frames cannot match a chain with six joints. The vector overload must refuse the wrong
    // length and not resize the caller's vector.
    std::vector<KDL::FrameAcc> frames(2);
    EXPECT_EQ(solver.JntToCart(s, frames), -1);
    EXPECT_EQ(frames.size(), 2u);
}

class AccIk : public ::testing::TestWithParam<unsigned> {};

// Since a = J qdd + Jdot qdot, the solver has to solve J qdd = a - Jdot qdot. The test rebuilds
// that right-hand side with KDL and checks both the residual and the choice among possible
// solutions.
TEST_P(AccIk, SolvesJqddEqualsRhsAwayFromSingularities) {
    const unsigned joints = GetParam();
    const KDL::Chain chain = GenericChain(joints, true);
    KDL::ChainIkSolverAcc_pinv_givens solver(chain);
    KDL::ChainJntToJacSolver jac_solver(chain);
    KDL::ChainJntToJacDotSolver jacdot_solver(chain);
    std::mt19937 rng(11 + joints);
    int checked = 0;
    for (int sample = 0; sample < 300; ++sample) {
        KDL::JntArrayVel qv(joints);
        qv.q = RandomJoints(rng, joints, -3.0, 3.0);
        qv.qdot = RandomJoints(rng, joints, -2.0, 2.0);
        KDL::Jacobian jac(joints);
        jac_solver.JntToJac(qv.q, jac);
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac.data);
        // Close to a singularity the solution grows with the inverse of the smallest singular
        // value and fixed tolerances lose their meaning. With four joints there are four singular
        // values, so this tests the column rank.
        if (svd.singularValues().minCoeff() < 1e-2) continue;
        ++checked;
        // Six values whatever the joint count, because they form a Cartesian twist.
        const KDL::JntArray a_raw = RandomJoints(rng, 6, -3.0, 3.0);
        const KDL::Twist a(KDL::Vector(a_raw(0), a_raw(1), a_raw(2)), KDL::Vector(a_raw(3), a_raw(4), a_raw(5)));
        KDL::JntArray qdd(joints);
        // Success is 1 for this solver, whereas the forward solver above returns 0.
        ASSERT_EQ(solver.CartToJnt(qv, a, qdd), 1);
        KDL::Twist jdot_qdot;
        jacdot_solver.JntToJacDot(qv, jdot_qdot);
        const Eigen::Matrix<double, 6, 1> rhs = ToVec(a) - ToVec(jdot_qdot);
        // Fewer than six joints: a least-squares solution only.
        if (joints >= 6) {
            EXPECT_LT((jac.data * qdd.data - rhs).norm(), 1e-8 * (1.0 + rhs.norm())) << "sample " << sample;
        }
        // Minimum norm for redundant chains: equals the pseudo-inverse solution.
        const Eigen::VectorXd reference = jac.data.completeOrthogonalDecomposition().solve(rhs);
        // Eigen's solve gives the minimum-norm least-squares solution, so this one comparison also
        // covers four joints, where the residual need not vanish, and seven, where many solutions
        // have none.
        EXPECT_LT((qdd.data - reference).norm(), 1e-7 * (1.0 + reference.norm()));
    }
    // Keeps the filter above from emptying the test: more than 100 of the 300 samples must have
    // been compared.
    EXPECT_GT(checked, 100);
}

// A square, a redundant and an underactuated chain: 6, 7 and 4 columns against six Cartesian rows.
INSTANTIATE_TEST_SUITE_P(Chains, AccIk, ::testing::Values(6u, 7u, 4u));

TEST(AccIkEdges, StandstillGivesPseudoInverseAndSingularStaysFinite) {
    // Planar-ish arm with the elbow straight: rank-deficient Jacobian.
    KDL::Chain chain;
    // At zero the three Z axes lie on one vertical line and give equal columns, adding rank 1. The
    // three Y axes are parallel at heights 0.3, 0.7 and 1.2 and add rank 2, so the Jacobian has
    // rank 3 of 6.
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, 0.3))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0, 0, 0.4))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0, 0, 0.4))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, 0.1))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0, 0, 0.1))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, 0.1))));
    KDL::ChainIkSolverAcc_pinv_givens solver(chain);
    KDL::JntArrayVel qv(6);  // all zero: stretched upright, several axes aligned
    const KDL::Twist a(KDL::Vector(0.3, -0.2, 0.5), KDL::Vector(0.1, 0.4, -0.3));
    KDL::JntArray qdd(6);
    // A singular pose still counts as success; a plain inverse would divide by zero singular
    // values here.
    EXPECT_EQ(solver.CartToJnt(qv, a, qdd), 1);
    for (unsigned i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(qdd(i)));

    KDL::ChainJntToJacSolver jac_solver(chain);
    KDL::Jacobian jac(6);
    jac_solver.JntToJac(qv.q, jac);
    // With zero joint rates Jdot qdot vanishes, so the requested acceleration is itself the
    // right-hand side.
    const Eigen::VectorXd reference =
        jac.data.completeOrthogonalDecomposition().solve(ToVec(a));  // minimum-norm least squares
    EXPECT_LT((qdd.data - reference).norm(), 1e-8);

    // Repeated calls (alternating sweeps, reused singular vectors) agree.
    KDL::JntArray again(6);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(solver.CartToJnt(qv, a, again), 1);
        EXPECT_LT((again.data - qdd.data).norm(), 1e-10);
    }
}

TEST(AccIkEdges, WrongSizesAreRefusedWithoutWriting) {
    const KDL::Chain chain = GenericChain(6, false);
    KDL::ChainIkSolverAcc_pinv_givens solver(chain);
    const KDL::Twist a(KDL::Vector(1, 0, 0), KDL::Vector(0, 0, 1));
    KDL::JntArray qdd(6);
    // The marker 42 reveals a write by either of the first two refused calls; the third call has
    // its own output, which is too short.
    qdd.data.setConstant(42.0);
    KDL::JntArrayVel short_q(5);
    EXPECT_EQ(solver.CartToJnt(short_q, a, qdd), -1);
    KDL::JntArrayVel qv(6);
    // Here q has the right six rows and only qdot is wrong, so both parts of the state need
    // checking.
    qv.qdot.resize(7);
    EXPECT_EQ(solver.CartToJnt(qv, a, qdd), -1);
    KDL::JntArray small(5);
    EXPECT_EQ(solver.CartToJnt(KDL::JntArrayVel(6), a, small), -1);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(qdd(i), 42.0);
}

}  // namespace
