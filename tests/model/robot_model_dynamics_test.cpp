// Joint torques of every arm type with dynamics, built the way callers build
// them: a robot model from link dimensions, whose DH vector feeds the
// regressors. Each part of the torque (inertia, Coriolis, gravity, friction
// and their total) must equal KDL's recursive Newton-Euler solver on the
// chain the dimensions describe.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "closed_form_arms.h"
#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/robot_model/robot_model.h"

namespace {

using namespace arm_descriptions;
using Model::MechUnitType;

// Where a family's DH chain takes each length from the dimension record: the
// chain the record describes, independently of the robot model's mapping.
struct Length {
    int kin;                                                // DH (kin) index the chain reads
    std::function<double(const Model::RobDimensions&)> of;  // its value from the record
};

struct TypeCase {
    std::string name;
    MechUnitType type;
    Arm arm;
    bool general;  // base parameters of the general layout (3 columns of link 1)
    std::vector<Length> lengths;
};

double D(const Model::RobDimensions& d, int i) { return d[static_cast<std::size_t>(i)]; }
std::function<double(const Model::RobDimensions&)> Entry(int i) {
    return [i](const Model::RobDimensions& d) { return D(d, i); };
}

std::vector<Length> KvLengths() {
    return {{1, Entry(8)}, {7, Entry(7)}, {9, Entry(11)}, {10, Entry(13)}, {11, Entry(17)}};
}

std::vector<TypeCase> TypeCases() {
    return {
        {"Serial6s",
         MechUnitType::Serial6s,
         Arm::Serial6,
         false,
         {{0, Entry(3)},
          {1, Entry(8)},
          {2, Entry(11)},
          {9, [](const Model::RobDimensions& d) { return d[9] + d[12]; }},
          {11, Entry(15)}}},
        {"UR6",
         MechUnitType::UR6,
         Arm::Ur6,
         false,
         {{1, Entry(8)},
          {2, Entry(11)},
          {9, [](const Model::RobDimensions& d) { return d[3] - d[9] + d[12]; }},
          {10, Entry(17)},
          {11, Entry(18)}}},
        {"Velmo6", MechUnitType::Velmo6, Arm::Velmo6, false, {{1, Entry(8)}, {9, Entry(11)}, {11, Entry(17)}}},
        {"Velmo7", MechUnitType::Velmo7, Arm::Velmo7, true, {{9, Entry(8)}, {11, Entry(14)}, {13, Entry(20)}}},
        // Both KV parameter sets on the arm's own lengths.
        {"VelmoKV", MechUnitType::VelmoKV, Arm::Kv, true, KvLengths()},
        {"VelmoKVNew", MechUnitType::VelmoKVNew, Arm::Kv, true, KvLengths()},
    };
}

class RobotModelTorques : public ::testing::TestWithParam<TypeCase> {};

TEST_P(RobotModelTorques, EveryPartEqualsNewtonEulerOnTheChainOfTheDimensions) {
    const TypeCase& c = GetParam();
    const unsigned n = c.arm == Arm::Velmo7 ? 7 : 6;
    const KDL::Vector gravity(0, 0, -9.81);
    Random rnd(300 + static_cast<unsigned>(c.type));
    for (int trial = 0; trial < 5; ++trial) {
        Model::RobDimensions dims;
        for (std::size_t i = 0; i < Model::RobDimensions::kSize; ++i) dims[i] = rnd(0.05, 0.6);
        std::vector<double> kin(2 * n, 0.0);
        for (const Length& l : c.lengths) kin[static_cast<std::size_t>(l.kin)] = l.of(dims);

        const std::vector<LinkInertia> links = rnd.Links(static_cast<int>(n));
        const KDL::Chain chain = BuildChain(c.arm, kin.data(), links);
        std::vector<std::array<double, 3>> friction(n);
        for (auto& f : friction) f = {rnd(0.5, 3), rnd(0.5, 3), rnd(-1, 1)};
        const std::vector<double> nf = BaseParameters(c.arm, kin.data(), links, c.general);
        const std::vector<double> wf = WithFriction(nf, c.general ? 3 : 1, friction);
        const std::vector<Model::JointModel> joints(n, Model::JointModel("robot_joint", Model::JointKinematicLimits{}));
        Model::RobotModel model(dims, gravity, wf, nf, std::vector<double>(22, 0.0), 10.0, chain, joints, c.type, true);

        const std::vector<double> q = rnd.Vector(static_cast<int>(n), -M_PI, M_PI);
        const std::vector<double> qd = rnd.Vector(static_cast<int>(n), -2, 2);
        const std::vector<double> qdd = rnd.Vector(static_cast<int>(n), -3, 3);
        const std::vector<double> zero(n, 0.0);
        const std::vector<double> rne = RneTorques(chain, gravity, q, qd, qdd);
        const std::vector<double> rne_gravity = RneTorques(chain, gravity, q, zero, zero);
        const std::vector<double> rne_no_acc = RneTorques(chain, gravity, q, qd, zero);

        KDL::JntArray total(n), inertia(n), coriolis(n), fric(n), grav(n), viscous_plus_offset(n);
        const int rc = c.type == MechUnitType::Serial6s || c.type == MechUnitType::UR6
                           ? model.GetIdSolverLinear()->GetAllDynamicsWithFriction(LoadInertia{}, ToJnt(q), ToJnt(qd),
                                                                                   ToJnt(qdd), total, inertia, coriolis,
                                                                                   fric, grav, viscous_plus_offset)
                           : model.GetIdSolverLinear()->GetAllDynamicsWithFriction(
                                 LoadInertia{}, ToJnt(q), ToJnt(qd), ToJnt(qdd), total, inertia, coriolis, fric, grav);
        ASSERT_EQ(rc, 0);
        for (unsigned i = 0; i < n; ++i) {
            const double s = qd[i] > 1e-10 ? 1.0 : (qd[i] < -1e-10 ? -1.0 : 0.0);
            const double expected_friction = friction[i][0] * qd[i] + friction[i][1] * s + friction[i][2];
            const double tol = 1e-8 * std::max(1.0, std::fabs(rne[i]));
            EXPECT_NEAR(grav(i), rne_gravity[i], tol) << "trial " << trial << " joint " << i;
            EXPECT_NEAR(coriolis(i), rne_no_acc[i] - rne_gravity[i], tol) << "trial " << trial << " joint " << i;
            EXPECT_NEAR(inertia(i), rne[i] - rne_no_acc[i], tol) << "trial " << trial << " joint " << i;
            EXPECT_NEAR(total(i), rne[i] + expected_friction, tol) << "trial " << trial << " joint " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TypesWithDynamics, RobotModelTorques, ::testing::ValuesIn(TypeCases()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// The DH chains above stand for the arms the closed-form solvers of the same
// types invert: their joint axes coincide for any joints (the UR chain turned
// a quarter turn about the vertical, which changes no torque under vertical
// gravity). Joint screws are compared in the base frame.
TEST(RobotModelDhChains, MoveLikeTheArmsTheirSolversInvert) {
    struct Pair {
        const char* name;
        int type_case;
        Model::RobDimensions dims;
        KDL::Chain solver_arm;
        KDL::Rotation turn;  // of the DH chain's base
    };
    Model::RobDimensions spherical = model_test::SphericalWristDims(), ur = model_test::UrDims();
    spherical[5] = ur[5] = 0.0;  // the shoulder height enters no torque and no DH chain
    const std::vector<TypeCase> cases = TypeCases();
    const Pair pairs[] = {
        {"Serial6s", 0, spherical, model_test::SphericalWristChain(spherical), KDL::Rotation::Identity()},
        {"UR6", 1, ur, model_test::UrChain(ur, true), KDL::Rotation::RotZ(KDL::PI / 2)},
    };
    Random rnd(9);
    for (const Pair& p : pairs) {
        const TypeCase& c = cases[static_cast<std::size_t>(p.type_case)];
        std::vector<double> kin(12, 0.0);
        for (const Length& l : c.lengths) kin[static_cast<std::size_t>(l.kin)] = l.of(p.dims);
        const KDL::Chain dh = BuildChain(c.arm, kin.data(), rnd.Links(6));
        for (int trial = 0; trial < 10; ++trial) {
            const KDL::JntArray q = ToJnt(rnd.Vector(6, -3, 3));
            const auto a = Screws(dh, q, p.turn), b = Screws(p.solver_arm, q, KDL::Rotation::Identity());
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t j = 0; j < a.size(); ++j) {
                EXPECT_LT((a[j].axis - b[j].axis).Norm(), 1e-12) << p.name << " joint " << j;
                EXPECT_LT((a[j].moment - b[j].moment).Norm(), 1e-12) << p.name << " joint " << j;
            }
        }
    }
}

}  // namespace
