// The linear inverse dynamics solver against KDL on the same chain: torque
// decomposition, payload maps, mass bounds, output checks and dispatch.
#include <gtest/gtest.h>
#include <kdl/chaindynparam.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "model_log_capture.h"
#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"

namespace {

using namespace arm_descriptions;
using Model::LinearInverseDynamicSolver;
using Model::MechUnitType;

// The mass limit handed to the solvers here. It is inclusive: Refusals accepts exactly this mass
// and rejects it with 1e-9 added.
constexpr double kMaxLoad = 10.0;

// One arm with random links and friction, and a solver built from them.
struct ArmSetup {
    // arm selects the KDL reference chain and type the solver's branch. They are separate because
    // both KV types share one chain, Arm::Kv.
    Arm arm;
    MechUnitType type;
    unsigned n;
    // Number of base parameters that come before joint 1's friction terms in the set with
    // friction. With 1, entry 1 of that set is joint 1's viscous coefficient, which the serial
    // record test reads as beta[1].
    int link_one;
    std::vector<double> kin;
    std::vector<LinkInertia> links;
    // Per joint the viscous coefficient, the Coulomb coefficient and the constant offset, in that
    // order.
    std::vector<std::array<double, 3>> friction;
    KDL::Vector gravity;
    std::unique_ptr<LinearInverseDynamicSolver> solver;

    // The payload must be given in the last link's frame and is merged into the chain, so KDL
    // computes the loaded arm without using the solver's load coefficients.
    KDL::Chain Chain(const KDL::RigidBodyInertia& payload = KDL::RigidBodyInertia::Zero()) const {
        return BuildChain(arm, kin.data(), links, payload);
    }
    // The reference friction model, with the solver's dead band: at exactly 1e-10 the Coulomb part
    // is still zero. With coefficients 2, 3 and 0.5 and a speed of -1 it gives -2 - 3 + 0.5 =
    // -4.5.
    double Friction(unsigned i, double w) const {
        const double s = w > 1e-10 ? 1.0 : (w < -1e-10 ? -1.0 : 0.0);
        return friction[i][0] * w + friction[i][1] * s + friction[i][2];
    }
};

double Len(const std::vector<double>& kin, int i) { return kin[static_cast<std::size_t>(i)]; }

// Load coefficients under which each family's map adds a payload fixed to the
// last link frame exactly (the UR map's payload frame is turned by -90 degrees
// about z against that frame).
std::vector<double> LoadCoefficients(MechUnitType type, const std::vector<double>& k) {
    // The solver takes these lists by position, so order and length are part of the contract for
    // each family. Lengths carry the payload's mass into first moments and squared lengths carry
    // it into second moments.
    switch (type) {
        case MechUnitType::Velmo7: {
            // The run 1, 2 * L7, L7 * L7 has the form of the parallel axis theorem: inertia, first
            // moment and mass moved by L7. With inertia 0.05, first moment 0.1, mass 2 and L7 =
            // 0.3 it gives 0.05 + 0.06 + 0.18 = 0.29.
            const double L3 = Len(k, 9), L5 = Len(k, 11), L7 = Len(k, 13);
            return {L3 * L3, L3 * L3, L3, L5 * L5, L5 * L5, L5, 1, 2 * L7, L7 * L7, 1, 2 * L7,
                    L7 * L7, 1,       L7, 1,       -1,      0,  0, 0,      1,       1, 1};
        }
        case MechUnitType::Velmo6: {
            // A, B and C are this family's three lengths. The list has 23 entries against 22 for
            // the seven-joint arm, so the two are not interchangeable.
            const double A = Len(k, 1), B = Len(k, 9), C = Len(k, 11);
            return {-A * A, A * A, -A * A, A, B * B, B * B, B, 1, 2 * C, C * C, 1, 2 * C,
                    C * C,  1,     C,      1, -1,    0,     0, 0, 1,     1,     1};
        }
        case MechUnitType::Serial6s: {
            // Entry 0 scales the mass into base parameter 0, and entry 7, which is d4, scales it
            // into parameter 20. The serial record test relies on both positions.
            const double a1 = Len(k, 0), a2 = Len(k, 1), a3 = Len(k, 2), d4 = Len(k, 9), d6 = Len(k, 11);
            return {a1 * a1 - a2 * a2 - a3 * a3,
                    a2 * a2,
                    -a2 * a2,
                    a2,
                    a3 * a3 + d4 * d4,
                    d4 * d4 - a3 * a3,
                    a3,
                    d4,
                    d6 * d6,
                    d6 * d6,
                    d6,
                    2 * d6,
                    2 * d6,
                    1,
                    -1,
                    -1,
                    1,
                    1,
                    1,
                    1};
        }
        case MechUnitType::UR6: {
            // The mixed entries -a2 * d4 and -a3 * d4 have the form of a point mass's product of
            // inertia when it is moved along two axes at once.
            const double a2 = Len(k, 1), a3 = Len(k, 2), d4 = Len(k, 9), d5 = Len(k, 10), d6 = Len(k, 11);
            return {d4 * d4 - a2 * a2 - a3 * a3,
                    a2 * a2,
                    -a2 * d4,
                    -a2 * a2,
                    a2,
                    a3 * a3,
                    -a3 * d4,
                    -a3 * a3,
                    a3,
                    d5 * d5,
                    d5 * d5,
                    d5,
                    d6 * d6,
                    d6 * d6,
                    d6,
                    2 * d6,
                    2 * d6,
                    1,
                    1,
                    1};
        }
        case MechUnitType::VelmoKV:
        case MechUnitType::VelmoKVNew: {
            const double a2 = Len(k, 1), d2 = Len(k, 7), d4 = Len(k, 9), d5 = Len(k, 10), d6 = Len(k, 11);
            std::vector<double> c = {(d2 * d2 - a2 * a2),
                                     d2,
                                     a2 * a2,
                                     -a2 * a2,
                                     a2,
                                     d4 * d4,
                                     d4 * d4,
                                     d4,
                                     d5 * d5,
                                     d5 * d5,
                                     d5,
                                     1,
                                     2 * d6,
                                     d6 * d6,
                                     1,
                                     2 * d6,
                                     d6 * d6,
                                     1,
                                     d6,
                                     1,
                                     -1,
                                     1,
                                     1,
                                     1,
                                     1,
                                     1,
                                     1};
            // Leaves 26 entries. That is exact as long as d2 is zero, which MakeSetup ensures for
            // this type. The tilted gravity test adds d2 back, but at the end of the list and not
            // at this position.
            if (type == MechUnitType::VelmoKVNew) c.erase(c.begin() + 1);  // no first-moment term of link 1
            return c;
        }
        default:
            return {};
    }
}

// The same type and seed give the same arm, because the draws follow a fixed order: lengths, then
// links, then friction. A draw inserted between them changes the values that follow in the tests.
ArmSetup MakeSetup(MechUnitType type, unsigned seed, KDL::Vector gravity = KDL::Vector(0, 0, -9.81)) {
    Random rnd(seed);
    ArmSetup s;
    s.type = type;
    s.gravity = gravity;
    // Passed on to BaseParameters. A test that rebuilds the parameter set itself has to pass the
    // same value, true for the seven-joint arm and both KV types, or it compares different sets.
    bool general = false;
    switch (type) {
        case MechUnitType::Velmo7:
            s.arm = Arm::Velmo7, s.n = 7, s.link_one = 3, general = true;
            break;
        case MechUnitType::Velmo6:
            s.arm = Arm::Velmo6, s.n = 6, s.link_one = 1;
            break;
        case MechUnitType::Serial6s:
            s.arm = Arm::Serial6, s.n = 6, s.link_one = 1;
            break;
        case MechUnitType::UR6:
            s.arm = Arm::Ur6, s.n = 6, s.link_one = 1;
            break;
        default:
            // Reached by both KV types, which differ later in their fixed lengths and coefficient
            // lists.
            s.arm = Arm::Kv, s.n = 6, s.link_one = 3, general = true;
            break;
    }
    // The lengths stay at 0.1 or more, so a length term that the solver drops changes the torques
    // visibly.
    s.kin = rnd.Vector(static_cast<int>(2 * s.n), 0.1, 0.6);
    // These values replace drawn ones after the draw, so both KV types consume the same random
    // numbers. The zero in kin[7] is the offset d2, and it makes the shortened coefficient list
    // exact.
    if (type == MechUnitType::VelmoKVNew)
        s.kin[1] = 0.76, s.kin[7] = 0.0, s.kin[9] = 0.54, s.kin[10] = 0.14, s.kin[11] = 0.1;
    s.links = rnd.Links(static_cast<int>(s.n));
    // A braced list is evaluated from left to right, so the draws keep their order. The first two
    // coefficients are positive, while the offset may have either sign.
    for (unsigned i = 0; i < s.n; ++i) s.friction.push_back({rnd(0.5, 5), rnd(0.5, 5), rnd(-1, 1)});
    const std::vector<double> nf = BaseParameters(s.arm, s.kin.data(), s.links, general);
    // The set with friction is derived from the one without, so the two agree on the rigid-body
    // part. The constructor takes the set with friction first.
    const std::vector<double> wf = WithFriction(nf, s.link_one, s.friction);
    s.solver = std::make_unique<LinearInverseDynamicSolver>(s.n, wf, nf, s.kin, LoadCoefficients(type, s.kin), kMaxLoad,
                                                            gravity, type);
    return s;
}

// Keeps plain vectors for the Newton-Euler reference. The methods build a new KDL array on each
// call for the solver.
struct State {
    std::vector<double> q, qd, qdd;
    KDL::JntArray Q() const { return ToJnt(q); }
    KDL::JntArray Qd() const { return ToJnt(qd); }
    KDL::JntArray Qdd() const { return ToJnt(qdd); }
};

// Angles span a full turn, while speeds and accelerations are large enough for Coriolis and
// inertia torques to stand out from the tolerance.
State RandomState(unsigned n, unsigned seed) {
    Random rnd(seed);
    return {rnd.Vector(static_cast<int>(n), -M_PI, M_PI), rnd.Vector(static_cast<int>(n), -2, 2),
            rnd.Vector(static_cast<int>(n), -3, 3)};
}

LoadInertia NoLoad() { return LoadInertia{}; }

// The tolerance is absolute for expected values up to 1 and relative above: 0.2 allows 1e-9 and
// 250 allows 2.5e-7. A longer array passes with its extra entries unchecked. The size check leaves
// just this helper, so the calling test runs on.
void ExpectNear(const KDL::JntArray& actual, const std::vector<double>& expected, const char* what) {
    ASSERT_GE(actual.rows(), expected.size()) << what;
    for (unsigned i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual(i), expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << what << " joint " << i;
    }
}

std::vector<double> Vec(const KDL::JntArray& a) { return std::vector<double>(a.data.data(), a.data.data() + a.rows()); }

// ---------------------------------------------------------------------------
// Decomposition of the Velmo arms against KDL's RNE and ChainDynParam.

class VelmoDecomposition : public ::testing::TestWithParam<MechUnitType> {};

// Compares against two KDL algorithms: ChainDynParam supplies gravity, Coriolis and mass matrix
// separately, and recursive Newton-Euler supplies the sum. A torque booked under the wrong part
// shows even when the total is right.
TEST_P(VelmoDecomposition, PartsMatchKdlAndAddUpToTheTotal) {
    const MechUnitType type = GetParam();
    for (unsigned trial = 0; trial < 5; ++trial) {
        Random rnd(100 + trial);
        // The first trial uses plain vertical gravity. Later trials tilt it for the seven-joint
        // arm, while the six-joint arm stays vertical throughout.
        const KDL::Vector g = type == MechUnitType::Velmo7 && trial > 0 ? rnd.Gravity() : KDL::Vector(0, 0, -9.81);
        ArmSetup s = MakeSetup(type, 7 + trial, g);
        const State st = RandomState(s.n, 50 + trial);
        const KDL::Chain chain = s.Chain();
        KDL::ChainDynParam dyn(chain, g);
        KDL::JntArray kdl_gravity(s.n), kdl_coriolis(s.n);
        KDL::JntSpaceInertiaMatrix mass(s.n);
        dyn.JntToGravity(st.Q(), kdl_gravity);
        dyn.JntToCoriolis(st.Q(), st.Qd(), kdl_coriolis);
        dyn.JntToMass(st.Q(), mass);
        // ChainDynParam yields the mass matrix and no inertia torque, so the torque is formed here
        // as matrix times acceleration.
        const Eigen::VectorXd kdl_inertia = mass.data * st.Qdd().data;
        const std::vector<double> rne = RneTorques(chain, g, st.q, st.qd, st.qdd);

        KDL::JntArray total(s.n), inertia(s.n), coriolis(s.n), friction(s.n), gravity(s.n);
        ASSERT_EQ(s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis,
                                                       friction, gravity),
                  0);
        std::vector<double> expected_total(s.n), expected_friction(s.n), expected_inertia(s.n);
        for (unsigned i = 0; i < s.n; ++i) {
            expected_friction[i] = s.Friction(i, st.qd[i]);
            // Newton-Euler knows no friction, so the reference total gets it from the model in
            // ArmSetup.
            expected_total[i] = rne[i] + expected_friction[i];
            expected_inertia[i] = kdl_inertia(i);
            EXPECT_NEAR(total(i), inertia(i) + coriolis(i) + friction(i) + gravity(i), 1e-9);
        }
        ExpectNear(total, expected_total, "total");
        ExpectNear(friction, expected_friction, "friction");
        ExpectNear(gravity, Vec(kdl_gravity), "gravity");
        ExpectNear(coriolis, Vec(kdl_coriolis), "coriolis");
        ExpectNear(inertia, expected_inertia, "inertia");

        KDL::JntArray total_nf(s.n), inertia_nf(s.n), coriolis_nf(s.n), gravity_nf(s.n), tau(s.n), tau_ts(s.n);
        ASSERT_EQ(s.solver->GetAllDynamicsNoFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total_nf, inertia_nf,
                                                     coriolis_nf, gravity_nf),
                  0);
        ExpectNear(total_nf, rne, "total without friction");
        ExpectNear(gravity_nf, Vec(kdl_gravity), "gravity without friction");
        ExpectNear(coriolis_nf, Vec(kdl_coriolis), "coriolis without friction");
        ExpectNear(inertia_nf, expected_inertia, "inertia without friction");
        ASSERT_EQ(s.solver->GetTauNoFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), tau), 0);
        ExpectNear(tau, rne, "tau without friction");
        // For these two arms the thread-safe torque leaves friction out, so it is compared with
        // plain Newton-Euler. The other families include it, as the payload test shows.
        ASSERT_EQ(s.solver->GetTauThreadSafe(NoLoad(), st.Q(), st.Qd(), st.Qdd(), tau_ts), 0);
        ExpectNear(tau_ts, rne, "thread-safe tau");
        ASSERT_EQ(s.solver->GetTauWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), tau), 0);
        ExpectNear(tau, expected_total, "tau with friction");

        KDL::JntArray g2(s.n), cpo(s.n), visc(s.n);
        // The friction comes back in two parts: cpo is Coulomb torque plus offset, and visc is the
        // viscous torque. Here cpo comes before visc, while GetInverseDynamicsWithFriciton takes
        // them the other way round.
        ASSERT_EQ(s.solver->GetDynamicsGravityAndFriction(NoLoad(), st.Q(), st.Qd(), g2, cpo, visc), 0);
        ExpectNear(g2, Vec(kdl_gravity), "gravity of gravity-and-friction");
        for (unsigned i = 0; i < s.n; ++i) {
            EXPECT_NEAR(visc(i), s.friction[i][0] * st.qd[i], 1e-12);
            EXPECT_NEAR(cpo(i), expected_friction[i] - visc(i), 1e-12);
        }

        KDL::JntArray c5(s.n), g5(s.n), coulomb(s.n), visc5(s.n), offset(s.n);
        ASSERT_EQ(s.solver->GetDynamicConstrainsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), c5, g5, coulomb,
                                                             visc5, offset),
                  0);
        ExpectNear(c5, Vec(kdl_coriolis), "coriolis of constraints");
        ExpectNear(g5, Vec(kdl_gravity), "gravity of constraints");
        for (unsigned i = 0; i < s.n; ++i) {
            // This form returns the bare Coulomb coefficient without the sign of the speed, unlike
            // cpo above, where the sign is already applied.
            EXPECT_DOUBLE_EQ(coulomb(i), s.friction[i][1]);
            EXPECT_DOUBLE_EQ(offset(i), s.friction[i][2]);
            EXPECT_NEAR(visc5(i), s.friction[i][0] * st.qd[i], 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arms, VelmoDecomposition, ::testing::Values(MechUnitType::Velmo7, MechUnitType::Velmo6),
                         [](const auto& info) { return info.param == MechUnitType::Velmo7 ? "Velmo7" : "Velmo6"; });

// ---------------------------------------------------------------------------
// The other families' total torque, decomposition and payload maps.

struct DynamicsFamilyCase {
    // Becomes part of the test's name, so it has to be unique in the list and made of letters and
    // digits.
    const char* name;
    MechUnitType type;
    KDL::Vector gravity;
    bool general_payload;       // the map carries the payload's products of inertia and off-axis centre
    double payload_frame_turn;  // rotation of the payload frame about z against the last link frame
};

class FamilyTorques : public ::testing::TestWithParam<DynamicsFamilyCase> {};

// A payload with its own frame; the record holds its inertia about the frame's
// origin, as the maps add it linearly.
struct Payload {
    // record and in_link describe one body twice: record in the payload's own frame for the
    // solver, in_link in the last link's frame for the KDL chain.
    LoadInertia record;
    KDL::RigidBodyInertia in_link;
};

Payload MakePayload(Random& rnd, bool general, double turn) {
    const double m = rnd(0.5, 4.0);
    const KDL::Vector c(rnd(-0.1, 0.1), rnd(-0.1, 0.1), rnd(0.0, 0.2));
    // Maps without products of inertia get a payload whose products about the
    // frame's origin vanish.
    const KDL::RotationalInertia ic =
        general ? KDL::RotationalInertia(rnd(0.01, 0.1), rnd(0.01, 0.1), rnd(0.01, 0.1), rnd(-0.01, 0.01),
                                         rnd(-0.01, 0.01), rnd(-0.01, 0.01))
                : KDL::RotationalInertia(rnd(0.01, 0.1), rnd(0.01, 0.1), rnd(0.01, 0.1), m * c.x() * c.y(),
                                         m * c.x() * c.z(), m * c.y() * c.z());
    // KDL takes the inertia about the centre of mass and moves it to the frame's origin, which
    // subtracts m * x * y from the xy product. With m = 2, x = 0.1 and y = 0.05 the product 0.01
    // set above cancels to zero, and the same holds for xz and yz.
    const KDL::RigidBodyInertia own(m, c, ic);
    const KDL::RotationalInertia io_tensor = own.getRotationalInertia();
    // Points into io_tensor, which is why the tensor is kept in a named variable: a pointer into a
    // temporary would dangle on the next line.
    const double* io = io_tensor.data;
    // Entries 0, 4 and 8 of the 3 by 3 array are the diagonal, and 1, 2 and 5 are xy, xz and yz.
    // The record carries centre and first moments side by side, so both have to describe the same
    // point.
    LoadInertia r{m, c.x(), c.y(), c.z(), m * c.x(), m * c.y(), m * c.z(), io[0], io[4], io[8], io[1], io[2], io[5]};
    // Turns the body into the link's frame for the reference, while the record keeps its own
    // frame. For the UR family the turn is -90 degrees, and without it the two sides would
    // describe different bodies.
    return {r, KDL::Frame(KDL::Rotation::RotZ(turn)) * own};
}

// The payload takes two routes to the same torque: through the solver's load coefficients, and
// merged into the last link of the KDL chain. A wrong coefficient separates them.
TEST_P(FamilyTorques, PayloadThroughTheMapEqualsNewtonEulerWithMergedPayload) {
    const DynamicsFamilyCase& fc = GetParam();
    for (unsigned trial = 0; trial < 4; ++trial) {
        ArmSetup s = MakeSetup(fc.type, 300 + trial, fc.gravity);
        Random rnd(900 + trial);
        const Payload p = MakePayload(rnd, fc.general_payload, fc.payload_frame_turn);
        const State st = RandomState(s.n, 70 + trial);
        const std::vector<double> rne = RneTorques(s.Chain(p.in_link), fc.gravity, st.q, st.qd, st.qdd);
        std::vector<double> expected(s.n);
        for (unsigned i = 0; i < s.n; ++i) expected[i] = rne[i] + s.Friction(i, st.qd[i]);

        KDL::JntArray tau(s.n);
        ASSERT_EQ(s.solver->GetTauWithFriction(p.record, st.Q(), st.Qd(), st.Qdd(), tau), 0);
        ExpectNear(tau, expected, "tau with payload");
        KDL::JntArray ts(s.n);
        ASSERT_EQ(s.solver->GetTauThreadSafe(p.record, st.Q(), st.Qd(), st.Qdd(), ts), 0);
        // For the two Velmo arms this torque has no friction and would not match the expected
        // total, so just the return code is checked for them here.
        if (fc.type != MechUnitType::Velmo7 && fc.type != MechUnitType::Velmo6) {
            ExpectNear(ts, expected, "thread-safe tau with payload");
        }
        // The Serial6s and UR6 types are left out because the solver refuses this operation for
        // them with -1.
        if (fc.type == MechUnitType::Velmo7 || fc.type == MechUnitType::Velmo6 || fc.type == MechUnitType::VelmoKV ||
            fc.type == MechUnitType::VelmoKVNew) {
            KDL::JntArray nf(s.n);
            ASSERT_EQ(s.solver->GetTauNoFriction(p.record, st.Q(), st.Qd(), st.Qdd(), nf), 0);
            ExpectNear(nf, rne, "tau without friction with payload");
        }
    }
}

TEST_P(FamilyTorques, DecompositionAddsUpAndSeparatesGravity) {
    const DynamicsFamilyCase& fc = GetParam();
    ArmSetup s = MakeSetup(fc.type, 11, fc.gravity);
    const State st = RandomState(s.n, 12);
    const KDL::Chain chain = s.Chain();
    // With speed and acceleration at zero, gravity is all that remains. The run with speeds but no
    // acceleration, less this one, gives the Coriolis part without a second KDL algorithm.
    const std::vector<double> rne_gravity =
        RneTorques(chain, fc.gravity, st.q, std::vector<double>(s.n), std::vector<double>(s.n));
    const std::vector<double> rne_no_acc = RneTorques(chain, fc.gravity, st.q, st.qd, std::vector<double>(s.n));
    KDL::JntArray total(s.n), inertia(s.n), coriolis(s.n), friction(s.n), gravity(s.n), vpo(s.n);
    int rc;
    // The two 6-axis types are served through the form with six outputs and refuse the one with
    // five. vpo is needed for the call and is not compared here.
    if (fc.type == MechUnitType::Serial6s || fc.type == MechUnitType::UR6) {
        rc = s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis,
                                                  friction, gravity, vpo);
    } else {
        rc = s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis,
                                                  friction, gravity);
    }
    ASSERT_EQ(rc, 0);
    for (unsigned i = 0; i < s.n; ++i) {
        EXPECT_NEAR(gravity(i), rne_gravity[i], 1e-9);
        EXPECT_NEAR(coriolis(i), rne_no_acc[i] - rne_gravity[i], 1e-9);
        EXPECT_NEAR(friction(i), s.Friction(i, st.qd[i]), 1e-12);
        EXPECT_NEAR(total(i), inertia(i) + coriolis(i) + friction(i) + gravity(i), 1e-9);
    }
}

TEST_P(FamilyTorques, CollisionTermsAndZeroAccelerationDynamicsOfThe6AxisFamily) {
    const DynamicsFamilyCase& fc = GetParam();
    if (fc.type != MechUnitType::Serial6s && fc.type != MechUnitType::UR6) {
        // The suite runs for the whole family list, so families that refuse these two operations
        // are reported as skipped instead of failed.
        GTEST_SKIP() << "served by the 6-axis family only";
    }
    ArmSetup s = MakeSetup(fc.type, 13, fc.gravity);
    const State st = RandomState(s.n, 14);
    const KDL::Chain chain = s.Chain();
    const std::vector<double> zero(s.n, 0.0);
    const std::vector<double> rne_gravity = RneTorques(chain, fc.gravity, st.q, zero, zero);
    const std::vector<double> rne_no_acc = RneTorques(chain, fc.gravity, st.q, st.qd, zero);
    KDL::JntArray coriolis(s.n), gravity(s.n), coulomb(s.n), viscous(s.n), offset(s.n);
    ASSERT_EQ(s.solver->GetCollisionTrqPrediction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), coriolis, gravity, coulomb,
                                                  viscous, offset),
              0);
    KDL::JntArray gc(s.n), visc(s.n), cpo(s.n);
    // gc holds gravity and Coriolis torque together, so it is compared with the run without
    // acceleration as it stands. visc comes before cpo in this call.
    ASSERT_EQ(s.solver->GetInverseDynamicsWithFriciton(NoLoad(), st.Q(), st.Qd(), gc, visc, cpo), 0);
    for (unsigned i = 0; i < s.n; ++i) {
        EXPECT_NEAR(gravity(i), rne_gravity[i], 1e-9);
        EXPECT_NEAR(coriolis(i), rne_no_acc[i] - rne_gravity[i], 1e-9);
        // coulomb and offset are coefficients, independent of the speed, while viscous is already
        // a torque.
        EXPECT_DOUBLE_EQ(coulomb(i), s.friction[i][1]);
        EXPECT_DOUBLE_EQ(offset(i), s.friction[i][2]);
        EXPECT_NEAR(viscous(i), s.friction[i][0] * st.qd[i], 1e-12);
        EXPECT_NEAR(gc(i), rne_no_acc[i], 1e-9);
        EXPECT_NEAR(visc(i), s.friction[i][0] * st.qd[i], 1e-12);
        EXPECT_NEAR(cpo(i), s.Friction(i, st.qd[i]) - visc(i), 1e-12);
    }
}

// Tilted gravity goes to the Velmo7 and KV families. The others get vertical gravity, and the
// ceiling cases reverse its sign to show that the direction is taken from the constructor's
// vector.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilyTorques,
    ::testing::Values(DynamicsFamilyCase{"Velmo7", MechUnitType::Velmo7, KDL::Vector(3.0, -4.0, -8.0), false, 0.0},
                      DynamicsFamilyCase{"Velmo6", MechUnitType::Velmo6, KDL::Vector(0, 0, -9.81), false, 0.0},
                      DynamicsFamilyCase{"Standard", MechUnitType::Serial6s, KDL::Vector(0, 0, -9.81), false, 0.0},
                      DynamicsFamilyCase{"StandardCeiling", MechUnitType::Serial6s, KDL::Vector(0, 0, 9.81), false,
                                         0.0},
                      DynamicsFamilyCase{"UR", MechUnitType::UR6, KDL::Vector(0, 0, -9.81), false, -M_PI / 2},
                      DynamicsFamilyCase{"URCeiling", MechUnitType::UR6, KDL::Vector(0, 0, 9.81), false, -M_PI / 2},
                      DynamicsFamilyCase{"KV", MechUnitType::VelmoKV, KDL::Vector(2.0, 1.0, -9.0), true, 0.0},
                      DynamicsFamilyCase{"KVNew", MechUnitType::VelmoKVNew, KDL::Vector(-1.0, 3.0, -9.0), true, 0.0}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Checks and refusals.

struct Outputs {
    // Entry i of array k starts at 1000 + 10 * k + i, so a[2](3) is 1023. With at most seven
    // joints the values do not repeat, so even a value copied from another slot shows.
    std::vector<KDL::JntArray> a;
    // Seven arrays are what the largest call in CallOne needs. A smaller count suits a test that
    // makes its own call.
    explicit Outputs(unsigned n, unsigned count = 7) {
        for (unsigned k = 0; k < count; ++k) {
            KDL::JntArray x(n);
            for (unsigned i = 0; i < n; ++i) x(i) = 1000.0 + 10 * k + i;
            a.push_back(x);
        }
    }
    bool Untouched() const {
        for (unsigned k = 0; k < a.size(); ++k)
            for (unsigned i = 0; i < a[k].rows(); ++i)
                if (a[k](i) != 1000.0 + 10 * k + i) return false;
        return true;
    }
};

// Has to match the cases in CallOne and the length of the lists in Served. The last number, 10,
// falls into the default case.
constexpr int kDispatchers = 11;

// Dispatcher k on one solver.
int CallOne(LinearInverseDynamicSolver& s, const LoadInertia& load, const State& st, Outputs& o, int k) {
    auto& a = o.a;
    const auto q = st.Q(), qd = st.Qd(), qdd = st.Qdd();
    // The numbers are positions in the Served table, so a new operation needs an entry in each
    // list there. Cases 0 and 1, and likewise 8 and 9, differ just in how many outputs the
    // overload takes.
    switch (k) {
        case 0:
            return s.GetAllDynamicsWithFriction(load, q, qd, qdd, a[0], a[1], a[2], a[3], a[4]);
        case 1:
            return s.GetAllDynamicsWithFriction(load, q, qd, qdd, a[0], a[1], a[2], a[3], a[4], a[5]);
        case 2:
            return s.GetAllDynamicsNoFriction(load, q, qd, qdd, a[0], a[1], a[2], a[3]);
        case 3:
            return s.GetTauNoFriction(load, q, qd, qdd, a[0]);
        case 4:
            return s.GetTauWithFriction(load, q, qd, qdd, a[0]);
        case 5:
            return s.GetDynamicsGravityAndFriction(load, q, qd, a[0], a[1], a[2]);
        case 6:
            return s.GetInverseDynamicsWithFriciton(load, q, qd, a[0], a[1], a[2]);
        case 7:
            return s.GetCollisionTrqPrediction(load, q, qd, qdd, a[0], a[1], a[2], a[3], a[4]);
        case 8:
            return s.GetDynamicConstrainsWithFriction(load, q, qd, qdd, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        case 9:
            return s.GetDynamicConstrainsWithFriction(load, q, qd, qdd, a[0], a[1], a[2], a[3], a[4]);
        default:
            return s.GetTauThreadSafe(load, q, qd, qdd, a[0]);
    }
}

// The calls share one Outputs object, so Untouched afterwards says something useful only when the
// whole round was meant to be refused.
std::vector<int> CallAll(LinearInverseDynamicSolver& s, const LoadInertia& load, const State& st, Outputs& o) {
    std::vector<int> rc;
    for (int k = 0; k < kDispatchers; ++k) rc.push_back(CallOne(s, load, st, o, k));
    return rc;
}

// Which dispatchers serve which family, in CallAll's order.
std::vector<int> Served(MechUnitType t) {
    // A 1 means that the call is served and returns 0 for valid input. Velmo6 serves the full
    // list, and an unlisted type serves nothing.
    switch (t) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
            return {0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1};
        case MechUnitType::Velmo7:
            return {1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1};
        case MechUnitType::Velmo6:
            return {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        case MechUnitType::VelmoKV:
        case MechUnitType::VelmoKVNew:
            return {1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1};
        default:
            return std::vector<int>(11, 0);
    }
}

class Refusals : public ::testing::TestWithParam<MechUnitType> {};

TEST_P(Refusals, UnservedFamiliesAndFailedChecksLeaveOutputsUntouched) {
    const MechUnitType type = GetParam();
    ArmSetup s = MakeSetup(type, 5);
    const State st = RandomState(s.n, 6);
    const std::vector<int> served = Served(type);
    for (int k = 0; k < kDispatchers; ++k) {
        // Valid input and no load are used here, so the -1 can come from the family alone.
        if (served[static_cast<std::size_t>(k)]) continue;
        Outputs o(s.n);
        EXPECT_EQ(CallOne(*s.solver, NoLoad(), st, o, k), -1) << "dispatcher " << k;
        EXPECT_TRUE(o.Untouched()) << "dispatcher " << k;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Just below zero, just above the limit, and NaN, which compares false with both bounds and so
    // needs a row of its own.
    for (double mass : {-0.1, kMaxLoad + 1e-9, nan}) {
        LoadInertia load{};
        load.m = mass;
        Outputs o(s.n);
        for (int rc : CallAll(*s.solver, load, st, o)) EXPECT_EQ(rc, -1) << "mass " << mass;
        EXPECT_TRUE(o.Untouched()) << "mass " << mass;
    }
    {  // input of the wrong length
        State bad = st;
        // One speed too many while positions and accelerations fit, so the length of the speed
        // array has to be checked by itself.
        bad.qd.push_back(0.0);
        Outputs o(s.n);
        for (int rc : CallAll(*s.solver, NoLoad(), bad, o)) EXPECT_EQ(rc, -1);
        EXPECT_TRUE(o.Untouched());
    }
    {  // outputs one entry short are refused, never overrun
        Outputs o(s.n - 1);
        const std::vector<int> rc = CallAll(*s.solver, NoLoad(), st, o);
        const bool kv = type == MechUnitType::VelmoKV || type == MechUnitType::VelmoKVNew;
        for (std::size_t k = 0; k < rc.size(); ++k) {
            if (!kv) {
                EXPECT_EQ(rc[k], -1) << "dispatcher " << k;  // the KV branches size their outputs
            }
        }
        if (!kv) {
            EXPECT_TRUE(o.Untouched());
        }
    }
    {  // the mass limit itself is accepted
        LoadInertia load{};
        load.m = kMaxLoad;
        Outputs o(s.n);
        const std::vector<int> rc = CallAll(*s.solver, load, st, o);
        // With valid input the return codes must follow the Served table in both directions, which
        // also catches an operation that is served but marked as refused.
        for (std::size_t k = 0; k < rc.size(); ++k) EXPECT_EQ(rc[k], served[k] ? 0 : -1) << "dispatcher " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Refusals,
                         ::testing::Values(MechUnitType::Serial6s, MechUnitType::UR6, MechUnitType::Velmo7,
                                           MechUnitType::Velmo6, MechUnitType::VelmoKV, MechUnitType::VelmoKVNew),
                         [](const auto& info) { return "Type" + std::to_string(static_cast<int>(info.param)); });

TEST(LinearIdSolver, UnknownFamilyRefusesEveryOperation) {
    ArmSetup s = MakeSetup(MechUnitType::Velmo6, 3);
    // The parameter sets have the sizes of a six-joint arm, 54 with friction and 36 without, so
    // the refusal is due to the family value 5 and not to the lengths.
    LinearInverseDynamicSolver unknown(6, std::vector<double>(54, 1.0), std::vector<double>(36, 1.0), s.kin,
                                       std::vector<double>(30, 1.0), kMaxLoad, KDL::Vector(0, 0, -9.81),
                                       static_cast<MechUnitType>(5));
    const State st = RandomState(6, 4);
    Outputs o(6);
    for (int rc : CallAll(unknown, NoLoad(), st, o)) EXPECT_EQ(rc, -1);
    EXPECT_TRUE(o.Untouched());
    double Y[6 * 54];
    // This call returns no code that is checked, so the marker value 7.0 in the whole 6 by 54
    // matrix shows that nothing was written.
    std::fill(std::begin(Y), std::end(Y), 7.0);
    unknown.base_regressor_compute(Y, st.q.data(), st.qd.data(), st.qdd.data(), s.kin.data());
    for (double y : Y) EXPECT_EQ(y, 7.0);
}

// ---------------------------------------------------------------------------
// Friction terms and states at rest.

TEST(LinearIdSolver, AtRestFrictionIsTheOffsetAndMotionPartsVanish) {
    for (MechUnitType type : {MechUnitType::Velmo7, MechUnitType::Velmo6, MechUnitType::VelmoKVNew}) {
        ArmSetup s = MakeSetup(type, 21);
        State st = RandomState(s.n, 22);
        // Without speed the viscous and Coulomb parts vanish, leaving the offset as the whole
        // friction torque. Without acceleration the total is then gravity plus offset.
        std::fill(st.qd.begin(), st.qd.end(), 0.0);
        std::fill(st.qdd.begin(), st.qdd.end(), 0.0);
        KDL::JntArray total(s.n), inertia(s.n), coriolis(s.n), friction(s.n), gravity(s.n);
        ASSERT_EQ(s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis,
                                                       friction, gravity),
                  0);
        for (unsigned i = 0; i < s.n; ++i) {
            EXPECT_DOUBLE_EQ(friction(i), s.friction[i][2]);
            EXPECT_NEAR(coriolis(i), 0.0, 1e-12);
            EXPECT_NEAR(inertia(i), 0.0, 1e-12);
            EXPECT_NEAR(total(i), gravity(i) + s.friction[i][2], 1e-12);
        }
        ASSERT_EQ(
            s.solver->GetAllDynamicsNoFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis, gravity),
            0);
        for (unsigned i = 0; i < s.n; ++i) {
            EXPECT_DOUBLE_EQ(total(i), gravity(i));
            EXPECT_NEAR(coriolis(i), 0.0, 1e-12);
            EXPECT_NEAR(inertia(i), 0.0, 1e-12);
        }
    }
}

TEST(LinearIdSolver, CoulombTermHasADeadBandOf1e10) {
    ArmSetup s = MakeSetup(MechUnitType::Velmo6, 31);
    State st = RandomState(6, 32);
    const struct {
        double qd;
        double sign;
    } cases[] = {{1e-10, 0.0}, {-1e-10, 0.0}, {2e-10, 1.0}, {-2e-10, -1.0}, {-0.0, 0.0}};
    for (const auto& c : cases) {
        // Just joint index 3 gets the tiny speed. At 2e-10 the expected value is Coulomb
        // coefficient plus offset, and at 1e-10 it is the offset alone.
        st.qd[3] = c.qd;
        KDL::JntArray gravity(6), cpo(6), visc(6);
        ASSERT_EQ(s.solver->GetDynamicsGravityAndFriction(NoLoad(), st.Q(), st.Qd(), gravity, cpo, visc), 0);
        EXPECT_DOUBLE_EQ(cpo(3), c.sign * s.friction[3][1] + s.friction[3][2]) << c.qd;
    }
}

// A joint creeping within the dead band carries no Coulomb friction in the
// total either: the decomposition then finds no Coriolis torque that is
// really friction, whichever regressor the family uses.
TEST(LinearIdSolver, CreepingJointsKeepFrictionOutOfTheCoriolisTorque) {
    const MechUnitType types[] = {MechUnitType::Velmo7, MechUnitType::Velmo6,  MechUnitType::Serial6s,
                                  MechUnitType::UR6,    MechUnitType::VelmoKV, MechUnitType::VelmoKVNew};
    const double creeping[] = {1e-12, -1e-12, 5e-11, -1e-10, 0.0, -0.0};
    for (MechUnitType type : types) {
        ArmSetup s =
            MakeSetup(type, 33, type == MechUnitType::Velmo7 ? KDL::Vector(2.0, -1.0, -9.5) : KDL::Vector(0, 0, -9.81));
        State st = RandomState(s.n, 34);
        // Without acceleration, and with speeds of at most 1e-10, true inertia and Coriolis
        // torques are far below the tolerance. What appears as Coriolis could then just be
        // misplaced friction.
        std::fill(st.qdd.begin(), st.qdd.end(), 0.0);
        for (double v : creeping) {
            std::fill(st.qd.begin(), st.qd.end(), v);
            KDL::JntArray total(s.n), inertia(s.n), coriolis(s.n), friction(s.n), gravity(s.n), vpo(s.n);
            const bool six_outputs = type == MechUnitType::Serial6s || type == MechUnitType::UR6;
            ASSERT_EQ(six_outputs ? s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total,
                                                                         inertia, coriolis, friction, gravity, vpo)
                                  : s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total,
                                                                         inertia, coriolis, friction, gravity),
                      0);
            for (unsigned i = 0; i < s.n; ++i) {
                SCOPED_TRACE(::testing::Message()
                             << "type " << static_cast<int>(type) << " qd " << v << " joint " << i);
                EXPECT_NEAR(coriolis(i), 0.0, 1e-9);
                // The dead band removes the Coulomb part alone. The viscous part stays, however
                // small the speed.
                EXPECT_NEAR(friction(i), s.friction[i][2] + s.friction[i][0] * v, 1e-12);
                EXPECT_NEAR(total(i), gravity(i) + friction(i), 1e-9);
            }
        }
    }
}

// The newer KV map's 27th coefficient is the upper arm's sideways offset d2:
// it carries the payload's mass into joint 1's first moment. Under vertical
// gravity that moment enters no torque, so only a tilted gravity shows
// whether the map uses it.
TEST(LinearIdSolver, KvNewPayloadActsThroughTheSidewaysOffsetUnderTiltedGravity) {
    const KDL::Vector tilted(2.5, -1.5, -9.3);
    // Both signs of the offset are tried, so a map that used its magnitude would fail.
    for (double d2 : {0.12, -0.12}) {
        SCOPED_TRACE(d2);
        ArmSetup s = MakeSetup(MechUnitType::VelmoKVNew, 510, tilted);
        // MakeSetup had fixed this length at zero. The base parameters depend on the lengths, so
        // they are computed again below, and s.solver, built for the old length, is not used in
        // this test.
        s.kin[7] = d2;
        const std::vector<double> nf = BaseParameters(s.arm, s.kin.data(), s.links, true);
        const std::vector<double> wf = WithFriction(nf, s.link_one, s.friction);
        std::vector<double> coefs = LoadCoefficients(MechUnitType::VelmoKVNew, s.kin);
        ASSERT_EQ(coefs.size(), 26u);
        // Builds solvers that differ in nothing but the coefficient list, so a difference in
        // torque is due to the added entry.
        const auto solver = [&](const std::vector<double>& c) {
            return std::make_unique<LinearInverseDynamicSolver>(s.n, wf, nf, s.kin, c, kMaxLoad, tilted,
                                                                MechUnitType::VelmoKVNew);
        };
        // Has to be built before d2 is appended, since both solvers come from the same vector
        // coefs.
        const auto without_offset = solver(coefs);
        coefs.push_back(d2);
        const auto with_offset = solver(coefs);

        Random rnd(520);
        const Payload p = MakePayload(rnd, true, 0.0);
        const State st = RandomState(s.n, 530);
        const std::vector<double> rne = RneTorques(s.Chain(p.in_link), tilted, st.q, st.qd, st.qdd);
        std::vector<double> expected(s.n);
        for (unsigned i = 0; i < s.n; ++i) expected[i] = rne[i] + s.Friction(i, st.qd[i]);
        KDL::JntArray tau(s.n), dropped(s.n);
        ASSERT_EQ(with_offset->GetTauWithFriction(p.record, st.Q(), st.Qd(), st.Qdd(), tau), 0);
        ExpectNear(tau, expected, "tau with the 27th coefficient");
        // Without it the payload's weight misses the offset: joint 1 is off by
        // about m g d2.
        ASSERT_EQ(without_offset->GetTauWithFriction(p.record, st.Q(), st.Qd(), st.Qdd(), dropped), 0);
        // The bound is a small fraction of the error: for 2 kg and 0.12 it asks for more than
        // 0.024, far above the 1e-9 tolerance that the complete map meets.
        EXPECT_GT(std::fabs(dropped(0) - expected[0]), 0.1 * p.record.m * std::fabs(d2));
    }
}

TEST(LinearIdSolver, SevenOutputConstraintsNeverTouchTheFirstTwo) {
    for (MechUnitType type : {MechUnitType::Serial6s, MechUnitType::VelmoKV}) {
        // The test's output arrays start at 1000 + 10 * k + i, so the first two must still read
        // 1000 + i and 1010 + i after a successful call.
        ArmSetup s = MakeSetup(type, 41);
        const State st = RandomState(6, 42);
        Outputs o(6);
        auto& a = o.a;
        ASSERT_EQ(s.solver->GetDynamicConstrainsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), a[0], a[1], a[2],
                                                             a[3], a[4], a[5], a[6]),
                  0);
        for (unsigned i = 0; i < 6; ++i) {
            EXPECT_EQ(a[0](i), 1000.0 + i);
            EXPECT_EQ(a[1](i), 1010.0 + i);
            // In this form the Coulomb coefficient is the fifth output and the offset the seventh,
            // both without the sign of the speed.
            EXPECT_DOUBLE_EQ(a[4](i), s.friction[i][1]);
            EXPECT_DOUBLE_EQ(a[6](i), s.friction[i][2]);
        }
    }
}

TEST(LinearIdSolver, Velmo6SixOutputFormCountsJoint3FromAQuarterTurnFurther) {
    ArmSetup s = MakeSetup(MechUnitType::Velmo6, 51);
    const State st = RandomState(6, 52);
    State shifted = st;
    // Moves joint 3 back a quarter turn for the five-output form. Equal torques then show that the
    // six-output form subtracts this quarter turn itself, so a caller must not pass the same angle
    // to both.
    shifted.q[2] -= M_PI / 2;
    KDL::JntArray t6(6), i6(6), c6(6), f6(6), g6(6), v6(6), t5(6), i5(6), c5(6), f5(6), g5(6);
    ASSERT_EQ(s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), t6, i6, c6, f6, g6, v6), 0);
    ASSERT_EQ(s.solver->GetAllDynamicsWithFriction(NoLoad(), shifted.Q(), st.Qd(), st.Qdd(), t5, i5, c5, f5, g5), 0);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_NEAR(t6(i), t5(i), 1e-12);
        EXPECT_NEAR(g6(i), g5(i), 1e-12);
        // The sixth output is viscous torque plus offset, with the Coulomb part left out.
        EXPECT_NEAR(v6(i), s.friction[i][0] * st.qd[i] + s.friction[i][2], 1e-12);
    }
}

TEST(LinearIdSolver, KvWithoutFrictionKeepsTheFrictionMembers) {
    ArmSetup s = MakeSetup(MechUnitType::VelmoKVNew, 61);
    const State st = RandomState(6, 62);
    Model::LinearInverseDynamicResult r(6);
    for (unsigned i = 0; i < 6; ++i)
        r.tau_friction(i) = r.tau_viscous(i) = r.coulomb_coef(i) = r.friction_offset(i) = 5.0;
    // With the flag false the friction members are not cleared but keep what they held, so a
    // reused result carries old friction values. The 5.0 makes this visible.
    ASSERT_EQ(s.solver->GetDynamicsVelMoKV_new(NoLoad(), st.Q(), st.Qd(), st.Qdd(), false, r), 0);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(r.tau_friction(i), 5.0);
        EXPECT_EQ(r.friction_offset(i), 5.0);
    }
    // A result sized for five joints is refused, although the KV dispatchers resize the plain
    // arrays they are given.
    Model::LinearInverseDynamicResult small(5);
    EXPECT_EQ(s.solver->GetDynamicsVelMoKV_new(NoLoad(), st.Q(), st.Qd(), st.Qdd(), true, small), -1);
}

TEST(LinearIdSolver, KvBranchesSizeTheirOutputsAndThreadSafeGivesTheTotal) {
    ArmSetup s = MakeSetup(MechUnitType::VelmoKV, 71);
    const State st = RandomState(6, 72);
    // The sizes are wrong on purpose: too short, empty and too long. The KV branch must bring them
    // to six in each case.
    KDL::JntArray total(2), inertia, coriolis(9), friction(1), gravity(3), tau_ts(1), tau(6);
    ASSERT_EQ(s.solver->GetAllDynamicsWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), total, inertia, coriolis,
                                                   friction, gravity),
              0);
    for (const KDL::JntArray* a : {&total, &inertia, &coriolis, &friction, &gravity}) EXPECT_EQ(a->rows(), 6u);
    ASSERT_EQ(s.solver->GetTauThreadSafe(NoLoad(), st.Q(), st.Qd(), st.Qdd(), tau_ts), 0);
    ASSERT_EQ(s.solver->GetTauWithFriction(NoLoad(), st.Q(), st.Qd(), st.Qdd(), tau), 0);
    ASSERT_EQ(tau_ts.rows(), 6u);
    // For the KV family the thread-safe torque includes friction, so it is compared with the total
    // and not with the frictionless torque.
    for (unsigned i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(tau_ts(i), tau(i));
}

TEST(LinearIdSolver, ThreadSafe6AxisWantsAnOutputOfTheJointCount) {
    ArmSetup s = MakeSetup(MechUnitType::UR6, 81);
    const State st = RandomState(6, 82);
    KDL::JntArray longer(7);
    longer(6) = 3.0;
    // A longer array is refused too, not just a short one: the length has to equal the joint
    // count. The marker in the extra slot must survive.
    EXPECT_EQ(s.solver->GetTauThreadSafe6Axis(NoLoad(), st.Q(), st.Qd(), st.Qdd(), longer), -1);
    EXPECT_EQ(longer(6), 3.0);
}

// ---------------------------------------------------------------------------
// Payload maps.

TEST(LinearIdSolver, PayloadMapsLeaveTheSetsAloneForAnEmptyPayload) {
    for (MechUnitType type : {MechUnitType::Velmo7, MechUnitType::Velmo6}) {
        ArmSetup s = MakeSetup(type, 91);
        // The vector's length tells the solver which set is wanted. Friction adds three entries
        // per joint: 45 + 21 = 66 for seven joints and 36 + 18 = 54 for six.
        Eigen::VectorXd wf(type == MechUnitType::Velmo7 ? 66 : 54), nf(type == MechUnitType::Velmo7 ? 45 : 36);
        s.solver->GetBetaWithLoad(NoLoad(), wf);
        s.solver->GetBetaWithLoad(NoLoad(), nf);
        ArmSetup again = MakeSetup(type, 91);
        const std::vector<double> base_nf = BaseParameters(s.arm, s.kin.data(), s.links, type == MechUnitType::Velmo7);
        const std::vector<double> base_wf = WithFriction(base_nf, s.link_one, s.friction);
        // Exact comparison is right here, because an empty payload adds zero to the base values
        // and leaves no rounding.
        for (Eigen::Index k = 0; k < nf.size(); ++k) EXPECT_EQ(nf(k), base_nf[static_cast<std::size_t>(k)]);
        for (Eigen::Index k = 0; k < wf.size(); ++k) EXPECT_EQ(wf(k), base_wf[static_cast<std::size_t>(k)]);
    }
}

TEST(LinearIdSolver, VelmoMapsIgnoreProductsOfInertiaAndKvMapsAddThem) {
    LoadInertia with_products{};
    // Mass, first moments and diagonal inertia stay zero, so a changed entry can come from the
    // products of inertia alone.
    with_products.ixy = 0.3, with_products.ixz = -0.2, with_products.iyz = 0.1;
    for (MechUnitType type : {MechUnitType::Velmo7, MechUnitType::Velmo6, MechUnitType::VelmoKV}) {
        ArmSetup s = MakeSetup(type, 95);
        Eigen::VectorXd plain(type == MechUnitType::Velmo7 ? 66 : (type == MechUnitType::Velmo6 ? 54 : 56));
        Eigen::VectorXd loaded = plain;
        if (type == MechUnitType::VelmoKV) {
            s.solver->GetBetaWithLoadVelMoKV(NoLoad(), plain, true);
            s.solver->GetBetaWithLoadVelMoKV(with_products, loaded, true);
            // Entries 47, 48 and 49 of the set with friction take ixy, ixz and iyz unchanged, so
            // their coefficients in the load list are 1.
            EXPECT_DOUBLE_EQ(loaded(47) - plain(47), 0.3);
            EXPECT_DOUBLE_EQ(loaded(48) - plain(48), -0.2);
            EXPECT_DOUBLE_EQ(loaded(49) - plain(49), 0.1);
        } else {
            s.solver->GetBetaWithLoad(NoLoad(), plain);
            s.solver->GetBetaWithLoad(with_products, loaded);
            // Compares the whole vector, so products of inertia reaching some other entry would
            // show too.
            EXPECT_EQ(loaded, plain);
        }
    }
}

TEST(LinearIdSolver, SerialRecordMapStartsFromTheSetWithFriction) {
    ArmSetup s = MakeSetup(MechUnitType::Serial6s, 97);
    Model::LinearDynParam p{};
    LoadInertia load{};
    // Just the mass is set, so a base value changes by its mass coefficient times 2.0 and by
    // nothing else.
    load.m = 2.0;
    s.solver->GetBetaWithLoad(load, p);
    Eigen::VectorXd v(54);
    LoadInertia none{};
    s.solver->GetBetaWithLoad(none, v);  // entries the map lists take their base values
    const auto coefs = LoadCoefficients(MechUnitType::Serial6s, s.kin);
    EXPECT_DOUBLE_EQ(p.beta[0], v(0) + coefs[0] * 2.0);
    // Joint 1's viscous coefficient takes no payload term, so finding it here shows that the
    // record was filled from the complete set with friction.
    EXPECT_DOUBLE_EQ(p.beta[1], s.friction[0][0]);
    // Coefficient 7 is the length d4, so this entry grows by d4 times the mass.
    EXPECT_DOUBLE_EQ(p.beta[20], v(20) + coefs[7] * 2.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Diagnostics and concurrency.

TEST(LinearIdSolver, VelmoConstraintsSayWhyTheyRefuse) {
    ArmSetup s = MakeSetup(MechUnitType::Velmo7, 101);
    const State st = RandomState(7, 102);
    // Five arrays for the five-output form. They are checked once at the end, so both refusals
    // together must have left them alone.
    Outputs o(7, 5);
    auto& a = o.a;
    {
        model_test::ModelLogCapture log;
        LoadInertia heavy{};
        // Above the limit of 10, and both numbers have to appear in the message. Rule, mass and
        // limit take three lines, which the line count pins.
        heavy.m = 12.5;
        EXPECT_EQ(
            s.solver->GetDynamicConstrainsWithFriction(heavy, st.Q(), st.Qd(), st.Qdd(), a[0], a[1], a[2], a[3], a[4]),
            -1);
        const std::string text = log.Text();
        EXPECT_NE(text.find("GetDynamicConstrainsWithFrictionVelMo_7|load_params.m < 0.0 or load_params.m > "
                            "m_max_load_mass"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("load_params.m = 12.5"), std::string::npos) << text;
        EXPECT_NE(text.find("m_max_load_mass = 10"), std::string::npos) << text;
        EXPECT_EQ(log.Lines(), 3);
    }
    {
        model_test::ModelLogCapture log;
        State short_state = st;
        short_state.q.pop_back();
        EXPECT_EQ(s.solver->GetDynamicConstrainsWithFriction(NoLoad(), short_state.Q(), st.Qd(), st.Qdd(), a[0], a[1],
                                                             a[2], a[3], a[4]),
                  -1);
        EXPECT_NE(log.Text().find("数据长度不符合"), std::string::npos) << log.Text();
        algo_utils::MotionLogSwitchOff_All();
        EXPECT_EQ(s.solver->GetDynamicConstrainsWithFriction(NoLoad(), short_state.Q(), st.Qd(), st.Qdd(), a[0], a[1],
                                                             a[2], a[3], a[4]),
                  -1);
        // The second refusal happens with logging switched off. The count stays at the one line
        // from the first, while the return code is still -1.
        EXPECT_EQ(log.Lines(), 1);
    }
    EXPECT_TRUE(o.Untouched());
}

// The thread-safe torque shares nothing with the solver's other operations.
TEST(LinearIdSolver, ThreadSafeTorqueRunsBesideOtherCalls) {
    for (MechUnitType type : {MechUnitType::Velmo7, MechUnitType::UR6, MechUnitType::VelmoKVNew}) {
        ArmSetup s = MakeSetup(type, 111);
        const State st = RandomState(s.n, 112);
        LoadInertia load{};
        load.m = 1.5, load.mcz = 0.1;
        KDL::JntArray expected(s.n);
        // The reference is computed before a thread starts, so it cannot be affected by the calls
        // that run at the same time.
        ASSERT_EQ(s.solver->GetTauThreadSafe(load, st.Q(), st.Qd(), st.Qdd(), expected), 0);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                // Inputs and output are local to the thread, so the solver is the one object
                // through which the calls could disturb each other.
                const KDL::JntArray q = st.Q(), qd = st.Qd(), qdd = st.Qdd();
                KDL::JntArray tau(s.n);
                for (int k = 0; k < 300; ++k) {
                    // The comparison is exact, because the same input must give the same bits.
                    // Written as a negated equality it also counts a NaN result as a mismatch.
                    if (s.solver->GetTauThreadSafe(load, q, qd, qdd, tau) != 0 || !(tau.data == expected.data))
                        ++mismatches;
                }
            });
        }
        // A different state and no load, so a value leaking from these calls into the threads
        // would change their torque.
        const State other = RandomState(s.n, 113);
        KDL::JntArray t1(s.n), t2(s.n), t3(s.n), t4(s.n), t5(s.n), t6(s.n);
        for (int k = 0; k < 300; ++k) {
            // Both forms are called for each family, and the return codes are ignored because some
            // types refuse one of them. At least one form does real work for each of the three
            // types.
            s.solver->GetAllDynamicsWithFriction(NoLoad(), other.Q(), other.Qd(), other.Qdd(), t1, t2, t3, t4, t5);
            s.solver->GetAllDynamicsWithFriction(NoLoad(), other.Q(), other.Qd(), other.Qdd(), t1, t2, t3, t4, t5, t6);
        }
        // The threads hold references to the solver, the state and the counter of this loop pass.
        // They have to finish before the counter is read and before those objects go out of scope.
        for (auto& th : threads) th.join();
        EXPECT_EQ(mismatches.load(), 0);
    }
}
