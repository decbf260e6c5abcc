// Payload-aware inverse dynamics and inertia matrix against KDL's own solvers
// on a chain whose last segment carries the payload.
#include <gtest/gtest.h>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include "model_test_util.h"
#include "modelling/dynamics/chaindynparam_payload.h"
#include "modelling/dynamics/chainidsolver_rne_payload.h"

namespace {

using model_test::GenericChain;
using model_test::RandomJoints;

// Gravity along the base's negative z axis, handed alike to the tested solvers and KDL's.
const KDL::Vector kGravity(0.0, 0.0, -9.81);

// Builds the reference: the same chain with the payload made part of its last segment. KDL's plain
// solvers on this chain then give the answer that the payload-aware ones must reach on the
// original.
KDL::Chain WithPayloadMerged(const KDL::Chain& chain, const KDL::RigidBodyInertia& payload) {
    KDL::Chain merged;
    const unsigned ns = chain.getNrOfSegments();
    for (unsigned i = 0; i < ns; ++i) {
        const KDL::Segment& s = chain.getSegment(i);
        const KDL::Frame f_tip = s.getJoint().pose(0.0).Inverse() * s.getFrameToTip();
        // Both inertias are expressed in the last segment's tip frame, which is why they can
        // simply be added.
        merged.addSegment(KDL::Segment(s.getJoint(), f_tip, i + 1 == ns ? s.getInertia() + payload : s.getInertia()));
    }
    return merged;
}

// The centre of mass is off the flange origin and the cross terms are non-zero, so a solver that
// dropped or misplaced one of them would disagree with the reference.
const KDL::RigidBodyInertia kPayload(3.5, KDL::Vector(0.02, -0.01, 0.06),
                                     KDL::RotationalInertia(0.03, 0.02, 0.015, 0.001, 0.002, -0.001));

// The parameters are the number of joints and whether GenericChain adds its two fixed segments.
class PayloadDynamics : public ::testing::TestWithParam<std::pair<unsigned, bool>> {};

TEST_P(PayloadDynamics, TorquesAndMassMatrixEqualMergedChain) {
    const auto [joints, with_fixed] = GetParam();
    const KDL::Chain chain = GenericChain(joints, with_fixed);
    const KDL::Chain merged = WithPayloadMerged(chain, kPayload);
    Model::ChainIdSolver_RNE rne(chain, kGravity);
    Model::ChainDynParam dyn(chain, kGravity);
    KDL::ChainIdSolver_RNE rne_ref(merged, kGravity);
    KDL::ChainDynParam dyn_ref(merged, kGravity);
    KDL::ChainIdSolver_RNE rne_bare(chain, kGravity);
    KDL::ChainDynParam dyn_bare(chain, kGravity);
    // KDL wants one external wrench per segment, not per joint: six joints with fixed segments
    // make eight.
    const KDL::Wrenches no_wrench(chain.getNrOfSegments(), KDL::Wrench::Zero());
    const KDL::RigidBodyInertia zero = KDL::RigidBodyInertia::Zero();

    // The seed depends on the joint count only, so both six-joint chains are tested with the same
    // postures.
    std::mt19937 rng(5 + joints);
    for (int sample = 0; sample < 100; ++sample) {
        const KDL::JntArray q = RandomJoints(rng, joints, -3.0, 3.0);
        const KDL::JntArray qd = RandomJoints(rng, joints, -2.0, 2.0);
        const KDL::JntArray qdd = RandomJoints(rng, joints, -4.0, 4.0);
        KDL::JntArray tau(joints), tau_ref(joints);
        ASSERT_EQ(rne.CartToJnt(q, qd, qdd, kPayload, tau), 0);
        ASSERT_EQ(rne_ref.CartToJnt(q, qd, qdd, no_wrench, tau_ref), 0);
        // The tolerance grows with the torques; the added 1 keeps it from shrinking to nothing
        // when they are near zero.
        EXPECT_LT((tau.data - tau_ref.data).norm(), 1e-10 * (1.0 + tau_ref.data.norm()));

        // A zero payload has to reproduce KDL's result for the bare chain, so the payload path
        // adds nothing of its own.
        ASSERT_EQ(rne.CartToJnt(q, qd, qdd, zero, tau), 0);
        ASSERT_EQ(rne_bare.CartToJnt(q, qd, qdd, no_wrench, tau_ref), 0);
        EXPECT_LT((tau.data - tau_ref.data).norm(), 1e-10 * (1.0 + tau_ref.data.norm()));

        KDL::JntSpaceInertiaMatrix H(joints), H_ref(joints);
        ASSERT_EQ(dyn.JntToMass(q, kPayload, H), 0);
        ASSERT_EQ(dyn_ref.JntToMass(q, H_ref), 0);
        EXPECT_LT((H.data - H_ref.data).norm(), 1e-10 * (1.0 + H_ref.data.norm()));
        // Exactly zero, not merely small: the two halves of the matrix must hold the same numbers.
        EXPECT_EQ((H.data - H.data.transpose()).norm(), 0.0);

        ASSERT_EQ(dyn.JntToMass(q, zero, H), 0);
        ASSERT_EQ(dyn_bare.JntToMass(q, H_ref), 0);
        EXPECT_LT((H.data - H_ref.data).norm(), 1e-10 * (1.0 + H_ref.data.norm()));
    }
}

// With fixed segments the payload sits on a last segment that has no joint, so it has to be
// carried back to the joints before it.
INSTANTIATE_TEST_SUITE_P(Chains, PayloadDynamics,
                         ::testing::Values(std::make_pair(6u, false), std::make_pair(6u, true),
                                           std::make_pair(7u, true)));

TEST(PayloadDynamicsEdges, PointMassAtFlangeAddsItsWeight) {
    const KDL::Chain chain = GenericChain(6, true);  // ends in a fixed tool segment
    Model::ChainIdSolver_RNE rne(chain, kGravity);
    KDL::ChainJntToJacSolver jac_solver(chain);
    const double mass = 2.0;
    // Mass only: KDL's defaults put the centre at the frame origin with no rotational inertia.
    const KDL::RigidBodyInertia point(mass);
    std::mt19937 rng(1);
    const KDL::JntArray q = RandomJoints(rng, 6, -2.0, 2.0);
    const KDL::JntArray zero(6);
    KDL::JntArray bare(6), loaded(6);
    // Speeds and accelerations are zero, so subtracting the two results leaves only the payload's
    // weight.
    ASSERT_EQ(rne.CartToJnt(q, zero, zero, KDL::RigidBodyInertia::Zero(), bare), 0);
    ASSERT_EQ(rne.CartToJnt(q, zero, zero, point, loaded), 0);
    KDL::Jacobian jac(6);
    jac_solver.JntToJac(q, jac);
    // Holding a weight m g at the flange takes -J_v^T (m g).
    Eigen::Vector3d weight(0.0, 0.0, -9.81 * mass);
    // The top three rows of the Jacobian are the tip's linear velocity. Their transpose turns the
    // 19.62 N weight into joint torques, and the minus sign makes them the torques that hold it
    // up.
    const Eigen::VectorXd expected = -jac.data.topRows(3).transpose() * weight;
    EXPECT_LT((loaded.data - bare.data - expected).norm(), 1e-10);
}

TEST(PayloadDynamicsEdges, WrongSizesLeaveOutputsAndSetErrorCode) {
    const KDL::Chain chain = GenericChain(6, false);
    Model::ChainIdSolver_RNE rne(chain, kGravity);
    Model::ChainDynParam dyn(chain, kGravity);
    const KDL::JntArray q(6), short_q(5);
    KDL::JntArray tau(6);
    // Marker values here and in H below show that a refused call leaves its output alone.
    tau.data.setConstant(7.0);
    EXPECT_EQ(rne.CartToJnt(q, q, short_q, kPayload, tau), -1);
    EXPECT_EQ(rne.getError(), -1);
    KDL::JntArray short_tau(5);
    EXPECT_EQ(rne.CartToJnt(q, q, q, kPayload, short_tau), -1);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(tau(i), 7.0);
    EXPECT_EQ(rne.CartToJnt(q, q, q, kPayload, tau), 0);
    // A successful call clears the error left by the failed ones.
    EXPECT_EQ(rne.getError(), 0);

    KDL::JntSpaceInertiaMatrix H(6), small(5);
    H.data.setConstant(3.0);
    EXPECT_EQ(dyn.JntToMass(short_q, kPayload, H), -1);
    EXPECT_EQ(dyn.JntToMass(q, kPayload, small), -1);
    EXPECT_EQ(H(2, 3), 3.0);

    // KDL's own overloads stay reachable through the extended classes.
    KDL::JntSpaceInertiaMatrix H_plain(6);
    EXPECT_EQ(dyn.JntToMass(q, H_plain), 0);
    const KDL::Wrenches no_wrench(chain.getNrOfSegments(), KDL::Wrench::Zero());
    EXPECT_EQ(rne.CartToJnt(q, q, q, no_wrench, tau), 0);
}

TEST(PayloadDynamicsEdges, EmptyChainSucceedsWithoutOutput) {
    const KDL::Chain chain;
    Model::ChainIdSolver_RNE rne(chain, kGravity);
    Model::ChainDynParam dyn(chain, kGravity);
    // No joints means no rows, so all the sizes agree and the solvers succeed instead of returning
    // -1.
    KDL::JntArray none;
    EXPECT_EQ(rne.CartToJnt(none, none, none, kPayload, none), 0);
    KDL::JntSpaceInertiaMatrix H;
    EXPECT_EQ(dyn.JntToMass(none, kPayload, H), 0);
}

}  // namespace
