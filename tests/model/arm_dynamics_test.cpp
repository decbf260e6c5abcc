// The solver's inverse dynamics on link parameters against the base
// regressors: for any parameter set, physical or not, Newton-Euler on the
// link parameters the set maps to must give the regressor times the set, and
// the torque parts must be the regressor's at zero acceleration and at rest.
// A set of random numbers reaches every column, also those a physical set
// leaves small, so a wrong carrier, layout column or sign shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/regressors/arm_dynamics.h"
#include "modelling/dynamics/regressors/base_regressors.h"

namespace {

using arm_descriptions::Random;

using LinkParameters = void (*)(double*, const double*, const double*);
using Total = void (*)(double*, const double*, const double*, const double*, const double*, const double*,
                       const KDL::Vector&);
using Parts = void (*)(double*, double*, double*, const double*, const double*, const double*, const double*,
                       const double*, const KDL::Vector&);
// Fills Y for (q, qd, qdd) with the case's lengths and gravity.
using Regressor = std::function<void(double*, const double*, const double*, const double*, const double*)>;

// All three components are nonzero and differ, so a swapped axis or a wrong sign in the gravity
// terms changes the torques.
const KDL::Vector kTilted(1.0, -2.0, -9.5);

// One way of ordering an arm's base parameters. The mapping, the regressor and the column count
// must belong together, since the same vector is fed to the first two.
struct Layout {
    LinkParameters link_parameters;
    Regressor regressor;
    int columns;
    // First friction column of joint 0. A joint has three, and the next joint's follow ten columns
    // later.
    int friction_base;  // -1 without friction columns
};

// One arm with its two torque functions. These read link parameters only, so the layouts of an arm
// share them and differ just in how those parameters are reached.
struct Case {
    std::string name;
    int joints;
    Total total;
    Parts parts;
    KDL::Vector gravity;  // what the solver passes; ignored where the arm builds its gravity in
    std::vector<Layout> layouts;
};

// The friction columns offer a check when adding an arm: the last joint's three end the row. For
// velmo7, 3 + 10 * 6 = 63 gives columns 63 to 65 of 66. Where a layout without friction exists, it
// is shorter by three per joint, as in 66 - 45 = 21.
std::vector<Case> Cases() {
    using namespace arm_dynamics;
    // Binds gravity as the last argument so that regressors with different signatures fit the
    // Regressor type. The function pointer is captured by value, since the wrapper outlives this
    // call.
    const auto tilted =
        [](void (*f)(double*, const double*, const double*, const double*, const double*, KDL::Vector)) {
            return [f](double* Y, const double* q, const double* qd, const double* qdd, const double* kin) {
                f(Y, q, qd, qdd, kin, kTilted);
            };
        };
    // These regressors take one number for gravity and are given the z component, -9.5.
    const auto along_z = [](void (*f)(double*, const double*, const double*, const double*, const double*, double)) {
        return [f](double* Y, const double* q, const double* qd, const double* qdd, const double* kin) {
            f(Y, q, qd, qdd, kin, kTilted.z());
        };
    };
    // The regressors listed without a wrapper have no gravity argument and already match the
    // Regressor signature.
    return {
        {"velmo7",
         7,
         torques_velmo7,
         torque_parts_velmo7,
         kTilted,
         {{link_parameters_velmo7_general_wf, tilted(base_regressor_velmo_7_general_wf), 66, 3},
          {link_parameters_velmo7_general_nf, tilted(base_regressor_velmo_7_general_nf), 45, -1}}},
        {"velmo6",
         6,
         torques_velmo6,
         torque_parts_velmo6,
         kTilted,
         {{link_parameters_velmo6_wf, along_z(base_regressor_velmo_6), 54, 1},
          {link_parameters_velmo6_nf, along_z(base_regressor_velmo_6_nf), 36, -1}}},
        {"serial6",
         6,
         torques_serial6,
         torque_parts_serial6,
         kTilted,
         {{link_parameters_serial6_wf, base_regressor, 54, 1}}},
        {"serial6_suspended",
         6,
         torques_serial6_suspended,
         torque_parts_serial6_suspended,
         kTilted,
         {{link_parameters_serial6_wf, base_regressor_suspended, 54, 1}}},
        {"ur6", 6, torques_ur6, torque_parts_ur6, kTilted, {{link_parameters_ur6_wf, base_regressor_ur, 54, 1}}},
        {"ur6_suspended",
         6,
         torques_ur6_suspended,
         torque_parts_ur6_suspended,
         kTilted,
         {{link_parameters_ur6_wf, base_regressor_ur_suspended, 54, 1}}},
        {"kv",
         6,
         torques_kv,
         torque_parts_kv,
         kTilted,
         {{link_parameters_kv_general_wf, tilted(base_regressor_kv_general), 56, 3},
          {link_parameters_kv_general_nf, tilted(base_regressor_kv_general_nf), 38, -1}}},
    };
}

// Y(q, qd, qdd) * beta, with a scale for the tolerance (the sum of |Y beta| terms).
void Product(const Layout& layout, int n, const std::vector<double>& kin, const std::vector<double>& beta,
             const std::vector<double>& q, const std::vector<double>& qd, const std::vector<double>& qdd,
             std::vector<double>& tau, std::vector<double>& scale) {
    // Stored row by row with one row per joint: with 54 columns, joint 2 and column 5 are at 2 *
    // 54 + 5 = 113.
    std::vector<double> Y(static_cast<std::size_t>(n * layout.columns));
    layout.regressor(Y.data(), q.data(), qd.data(), qdd.data(), kin.data());
    tau.assign(static_cast<std::size_t>(n), 0.0);
    // Starting at 1 rather than 0 keeps an absolute tolerance of 1e-12 when all terms of a joint
    // are tiny or zero.
    scale.assign(static_cast<std::size_t>(n), 1.0);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < layout.columns; ++k) {
            const double term = Y[static_cast<std::size_t>(i * layout.columns + k)] * beta[static_cast<std::size_t>(k)];
            tau[static_cast<std::size_t>(i)] += term;
            // Rounding error follows the size of the terms, not of their sum. Terms of 100 and
            // -99.9 leave a torque of 0.1 but a scale of 200.9, and a tolerance based on 0.1 would
            // be too strict.
            scale[static_cast<std::size_t>(i)] += std::fabs(term);
        }
    }
}

// The length comes from the expected values, so the raw array must hold at least that many
// entries; further ones are ignored.
void ExpectClose(const double* actual, const std::vector<double>& expected, const std::vector<double>& scale,
                 const std::string& what) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-12 * scale[i]) << what << " joint " << i;
    }
}

// For each layout the same random set goes two ways: through the regressor, and through the link
// parameters into the torque functions. Three regressor products, with full motion, at rest and
// without acceleration, are enough to check the total and its parts.
TEST(ArmDynamics, NewtonEulerOnLinkParametersIsTheRegressorTimesTheSet) {
    Random rnd(5);
    for (const Case& c : Cases()) {
        for (const Layout& layout : c.layouts) {
            const std::string name = c.name + (layout.friction_base < 0 ? " without friction" : " with friction");
            for (int trial = 0; trial < 4; ++trial) {
                // Lengths of either sign, so that an error in the sign of an offset is not hidden.
                // The arrays are sized for seven joints and six-joint arms receive them as they
                // are.
                const std::vector<double> kin = rnd.Vector(14, -0.9, 0.9);
                std::vector<double> beta = rnd.Vector(layout.columns, -2.0, 2.0);
                // Friction stays outside Newton-Euler: its columns must not leak in.
                if (layout.friction_base >= 0) {
                    for (int j = 0; j < c.joints; ++j) {
                        // With a base of 1 this clears columns 1 to 3 for joint 0 and 51 to 53 for
                        // joint 5. Left nonzero, they would add friction to the regressor's side
                        // only.
                        std::fill_n(beta.begin() + layout.friction_base + 10 * j, 3, 0.0);
                    }
                }
                const std::vector<double> q = rnd.Vector(7, -3.2, 3.2), qd = rnd.Vector(7, -2.0, 2.0),
                                          qdd = rnd.Vector(7, -4.0, 4.0), zero(7, 0.0);
                // NaN marks entries the mapping does not set. If the dynamics used one, the torque
                // would become NaN, and EXPECT_NEAR fails on NaN.
                std::vector<double> lp(66, std::nan(""));
                layout.link_parameters(lp.data(), beta.data(), kin.data());

                std::vector<double> expected, scale, at_rest, rest_scale, no_acc, no_acc_scale;
                Product(layout, c.joints, kin, beta, q, qd, qdd, expected, scale);
                // Without velocity and acceleration only gravity remains, which isolates that
                // part.
                Product(layout, c.joints, kin, beta, q, zero, zero, at_rest, rest_scale);
                Product(layout, c.joints, kin, beta, q, qd, zero, no_acc, no_acc_scale);

                // Seven entries fit the largest arm; for six joints the last one stays unset and
                // is not read here.
                double tau[7], total[7], velocity[7], gravity[7];
                c.total(tau, lp.data(), q.data(), qd.data(), qdd.data(), kin.data(), c.gravity);
                ExpectClose(tau, expected, scale, name + " total");
                c.parts(total, velocity, gravity, lp.data(), q.data(), qd.data(), qdd.data(), kin.data(), c.gravity);
                for (int i = 0; i < c.joints; ++i) {
                    // Compared exactly, not within a tolerance: both functions are expected to do
                    // the same arithmetic for the total.
                    EXPECT_EQ(total[i], tau[i]) << name << ": the parts' total differs from the total, joint " << i;
                    // The velocity part comes without gravity, while the regressor at zero
                    // acceleration contains both. The sum is therefore formed before the
                    // comparison with no_acc.
                    velocity[i] += gravity[i];
                }
                ExpectClose(gravity, at_rest, rest_scale, name + " gravity part");
                ExpectClose(velocity, no_acc, no_acc_scale, name + " velocity and gravity parts");
            }
        }
    }
}

// The solver's decomposition comes from one evaluation; its total must be the
// plain total to the bit, and its parts must add up to it.
TEST(ArmDynamics, DecompositionTotalIsThePlainTotal) {
    using Model::MechUnitType;
    // Runs a seven-axis and a six-axis arm, each with its own seed.
    for (const bool seven : {true, false}) {
        const unsigned n = seven ? 7 : 6;
        const arm_descriptions::Arm arm = seven ? arm_descriptions::Arm::Velmo7 : arm_descriptions::Arm::Velmo6;
        Random rnd(seven ? 17 : 18);
        std::vector<double> kin = rnd.Vector(14, 0.1, 0.8);
        // Two lengths per joint: 14 stay for seven axes and 12 for six. This has to happen before
        // the vector goes to BaseParameters and the solver.
        kin.resize(2 * n);
        const auto nf = arm_descriptions::BaseParameters(arm, kin.data(), rnd.Links(static_cast<int>(n)), seven);
        const std::vector<std::array<double, 3>> friction(n, {0.7, 1.5, 0.2});
        // Builds the set with friction from the one without, so both describe the same links. The
        // bases 3 and 1 are the friction_base values of velmo7 and velmo6 in Cases.
        const auto wf = arm_descriptions::WithFriction(nf, seven ? 3 : 1, friction);
        Model::LinearInverseDynamicSolver solver(n, wf, nf, kin, std::vector<double>(23, 0.0), 10.0,
                                                 KDL::Vector(0, 0, -9.81),
                                                 seven ? MechUnitType::Velmo7 : MechUnitType::Velmo6);
        // A nonzero load, so that its share of the torque also has to agree between the plain and
        // the decomposed calls.
        const LoadInertia load{1.5, 0.0, 0.0, 0.05, 0.0, 0.0, 0.075, 0.01, 0.01, 0.01, 0.0, 0.0, 0.0};
        for (int trial = 0; trial < 5; ++trial) {
            const KDL::JntArray q = arm_descriptions::ToJnt(rnd.Vector(static_cast<int>(n), -3, 3)),
                                qd = arm_descriptions::ToJnt(rnd.Vector(static_cast<int>(n), -2, 2)),
                                qdd = arm_descriptions::ToJnt(rnd.Vector(static_cast<int>(n), -3, 3));
            KDL::JntArray tau_wf(n), tau_nf(n), total(n), inertia(n), coriolis(n), fr(n), gravity(n);
            ASSERT_EQ(solver.GetTauWithFriction(load, q, qd, qdd, tau_wf), 0);
            // Receives the same load and state as the plain call before it; only then can the
            // totals be expected to match to the bit.
            ASSERT_EQ(solver.GetAllDynamicsWithFriction(load, q, qd, qdd, total, inertia, coriolis, fr, gravity), 0);
            for (unsigned i = 0; i < n; ++i) {
                EXPECT_EQ(total(i), tau_wf(i)) << n << " axes, with friction, joint " << i;
                // Adding the separately rounded parts need not reproduce the total's last bits,
                // hence a tolerance here that grows with the torque, next to the exact comparison
                // above.
                EXPECT_NEAR(inertia(i) + coriolis(i) + fr(i) + gravity(i), total(i), 1e-12 * (1 + std::fabs(total(i))));
            }
            ASSERT_EQ(solver.GetTauNoFriction(load, q, qd, qdd, tau_nf), 0);
            // Overwrites the arrays of the pass with friction, so the checks on those must come
            // first. There is no friction output, and the three remaining parts alone must make up
            // the total.
            ASSERT_EQ(solver.GetAllDynamicsNoFriction(load, q, qd, qdd, total, inertia, coriolis, gravity), 0);
            for (unsigned i = 0; i < n; ++i) {
                EXPECT_EQ(total(i), tau_nf(i)) << n << " axes, without friction, joint " << i;
                EXPECT_NEAR(inertia(i) + coriolis(i) + gravity(i), total(i), 1e-12 * (1 + std::fabs(total(i))));
            }
        }
    }
}

}  // namespace
