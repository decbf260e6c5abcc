// Every base regressor against KDL's recursive Newton-Euler solver on the same
// DH chain: Y(q, qd, qdd) * beta(pi) must give the rigid-body torques plus the
// friction torques, for random states, links, lengths and gravity directions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/dynamics/regressors/base_regressors.h"

namespace {

using namespace arm_descriptions;

// Z draws one random z component, Vector a full random vector. Floor and Ceiling pin gravity to
// -9.81 and +9.81 along z, for the regressors whose signature has no gravity argument.
enum class Gravity { Z, Vector, Floor, Ceiling };
enum class SignKind { None, DeadBand };

using Regressor =
    std::function<void(double*, const double*, const double*, const double*, const double*, const KDL::Vector&)>;

// One row of the parameter table. Its fields must agree with each other: the arm and lengths
// choose the reference chain, while columns, link_one and general describe how the regressor lays
// out its matrix.
struct Case {
    std::string name;
    Arm arm;
    int joints;
    int columns;
    int link_one;  // inertial columns of link 1
    bool general;  // base parameters of the general layout
    SignKind sign;
    Gravity gravity;
    // When set, the reference chain gets fixed lengths at five entries, because the regressor does
    // not take them from kin.
    bool built_in_kv_lengths;
    // The three wrappers below bring the differing signatures to this one, so the test can call
    // any regressor the same way.
    Regressor fill;
};

// The function is a template argument, so the lambda captures nothing. Only g.z() is passed on,
// hence such a case must use gravity along z or the reference torques would include a part the
// regressor never sees.
template <void (*F)(double*, const double*, const double*, const double*, const double*, double)>
Regressor ZOnly() {
    return [](double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) { F(Y, q, qd, qdd, kin, g.z()); };
}
template <void (*F)(double*, const double*, const double*, const double*, const double*, KDL::Vector)>
Regressor General() {
    return [](double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) { F(Y, q, qd, qdd, kin, g); };
}
// Drops the gravity vector, so the case's Gravity value has to match the constant inside the
// function.
template <void (*F)(double*, const double*, const double*, const double*, const double*)>
Regressor Fixed() {
    return [](double* Y, const double* q, const double* qd, const double* qdd, const double* kin, const KDL::Vector&) {
        F(Y, q, qd, qdd, kin);
    };
}

std::vector<Case> Cases() {
    using S = SignKind;
    using G = Gravity;
    // Column counts follow from the layout: friction adds three columns per joint (43 + 21 = 64
    // for seven joints, 36 + 18 = 54 for six), and the general layout adds two more for link 1 (66
    // and 56).
    return {
        {"velmo_7", Arm::Velmo7, 7, 64, 1, false, S::DeadBand, G::Z, false, ZOnly<base_regressor_velmo_7>()},
        {"velmo_7_nf", Arm::Velmo7, 7, 43, 1, false, S::None, G::Z, false, ZOnly<base_regressor_velmo_7_nf>()},
        {"velmo_7_general_wf", Arm::Velmo7, 7, 66, 3, true, S::DeadBand, G::Vector, false,
         General<base_regressor_velmo_7_general_wf>()},
        {"velmo_7_general_nf", Arm::Velmo7, 7, 45, 3, true, S::None, G::Vector, false,
         General<base_regressor_velmo_7_general_nf>()},
        {"velmo_6", Arm::Velmo6, 6, 54, 1, false, S::DeadBand, G::Z, false, ZOnly<base_regressor_velmo_6>()},
        {"velmo_6_nf", Arm::Velmo6, 6, 36, 1, false, S::None, G::Z, false, ZOnly<base_regressor_velmo_6_nf>()},
        {"standard", Arm::Serial6, 6, 54, 1, false, S::DeadBand, G::Floor, false, Fixed<base_regressor>()},
        {"standard_suspended", Arm::Serial6, 6, 54, 1, false, S::DeadBand, G::Ceiling, false,
         Fixed<base_regressor_suspended>()},
        {"ur", Arm::Ur6, 6, 54, 1, false, S::DeadBand, G::Floor, false, Fixed<base_regressor_ur>()},
        {"ur_suspended", Arm::Ur6, 6, 54, 1, false, S::DeadBand, G::Ceiling, false,
         Fixed<base_regressor_ur_suspended>()},
        {"kv", Arm::Kv, 6, 54, 1, false, S::DeadBand, G::Z, false, ZOnly<base_regressor_kv>()},
        {"kv_nf", Arm::Kv, 6, 36, 1, false, S::None, G::Z, false, ZOnly<base_regressor_kv_nf>()},
        {"kv_general", Arm::Kv, 6, 56, 3, true, S::DeadBand, G::Vector, false, General<base_regressor_kv_general>()},
        {"kv_general_nf", Arm::Kv, 6, 38, 3, true, S::None, G::Vector, false, General<base_regressor_kv_general_nf>()},
        {"kv_new", Arm::Kv, 6, 54, 1, false, S::DeadBand, G::Z, true, ZOnly<base_regressor_kv_new>()},
        {"kv_new_nf", Arm::Kv, 6, 36, 1, false, S::None, G::Z, true, ZOnly<base_regressor_kv_new_nf>()},
        {"kv_new_general", Arm::Kv, 6, 56, 3, true, S::DeadBand, G::Vector, true,
         General<base_regressor_kv_new_general>()},
        {"kv_new_general_nf", Arm::Kv, 6, 38, 3, true, S::None, G::Vector, true,
         General<base_regressor_kv_new_general_nf>()},
    };
}

// The comparisons are strict, so exactly 1e-10 gives 0.
double Sign(double v) { return v > 1e-10 ? 1.0 : (v < -1e-10 ? -1.0 : 0.0); }

class RegressorOracle : public ::testing::TestWithParam<Case> {};

// Each trial computes the torques twice from the same random state: by Newton-Euler on a chain
// built from the links, and as the matrix times the base parameters of those links.
TEST_P(RegressorOracle, TimesBaseParametersEqualsNewtonEuler) {
    const Case& c = GetParam();
    Random rnd(1234u + static_cast<unsigned>(c.columns * 7 + c.joints));
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> kin = rnd.Vector(14, -0.6, 0.6);  // negative lengths included
        std::vector<double> chain_kin = kin;
        // The regressor still receives the random kin; only the chain and the base parameters use
        // these values. A regressor that read kin here would disagree with the reference.
        if (c.built_in_kv_lengths) {
            chain_kin[1] = 0.76, chain_kin[7] = 0.0, chain_kin[9] = 0.54, chain_kin[10] = 0.14, chain_kin[11] = 0.1;
        }
        KDL::Vector g;
        switch (c.gravity) {
            case Gravity::Z:
                g = KDL::Vector(0, 0, rnd(-12, 12));
                break;
            case Gravity::Vector:
                g = trial == 0 ? KDL::Vector(0, 0, -9.81) : rnd.Gravity();
                break;
            case Gravity::Floor:
                g = KDL::Vector(0, 0, -9.81);
                break;
            case Gravity::Ceiling:
                g = KDL::Vector(0, 0, 9.81);
                break;
        }
        const auto links = rnd.Links(c.joints);
        const auto q = rnd.Vector(c.joints, -M_PI, M_PI);
        const auto qd = rnd.Vector(c.joints, -2, 2);
        const auto qdd = rnd.Vector(c.joints, -3, 3);
        const auto expected_rigid = RneTorques(BuildChain(c.arm, chain_kin.data(), links), g, q, qd, qdd);

        std::vector<double> beta = BaseParameters(c.arm, chain_kin.data(), links, c.general);
        std::vector<std::array<double, 3>> friction(c.joints);
        // Viscous and Coulomb coefficients are not negative, but the offset may have either sign.
        for (auto& f : friction) f = {rnd(0, 5), rnd(0, 5), rnd(-1, 1)};
        if (c.sign != SignKind::None) beta = WithFriction(beta, c.link_one, friction);
        // Stops before the product below, which would otherwise index beta out of range or use the
        // wrong row stride.
        ASSERT_EQ(static_cast<int>(beta.size()), c.columns);

        // An element the regressor leaves unwritten stays NaN, makes the joint's torque NaN and
        // fails the comparison, even where its parameter is zero.
        std::vector<double> Y(c.joints * c.columns, std::nan(""));
        c.fill(Y.data(), q.data(), qd.data(), qdd.data(), kin.data(), g);
        for (int i = 0; i < c.joints; ++i) {
            double tau = 0;
            for (int k = 0; k < c.columns; ++k) tau += Y[i * c.columns + k] * beta[k];
            double expected = expected_rigid[i];
            if (c.sign != SignKind::None) {
                expected += friction[i][0] * qd[i] + friction[i][1] * Sign(qd[i]) + friction[i][2];
            }
            // The tolerance is absolute up to a torque of 1 and relative above it: an expected 250
            // allows 2.5e-7.
            EXPECT_NEAR(tau, expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                << c.name << " trial " << trial << " joint " << i;
        }
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllRegressors, RegressorOracle, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
