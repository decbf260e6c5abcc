// The local model's torques against KDL's recursive Newton-Euler solver on the
// arm the simulated controller reports: its regressor's DH chain with the link
// inertias "wf" and "nf" were composed from. The DH chain must move like the
// local model's own chain for the comparison to mean anything, so that is
// checked first.

#include <kdl/chainfksolverpos_recursive.hpp>

#include "model_fixture.h"

namespace qorvex::testing {
namespace {

using arm_descriptions::RneTorques;
using arm_descriptions::ToJnt;

using arm_descriptions::Screw;

// Joint lines of the local model: joint k turns about the Z or Y axis of the
// frame its SegmentFrame selects; `lift` moves the base down to the DH
// chain's (the height of joint 2 enters no torque).
template <unsigned short N>
std::vector<Screw> localScrews(VelmoModel<N>& model, const std::array<double, N>& q, const KDL::Vector& lift) {
    const bool seven = N == 7;
    std::vector<Screw> out;
    SegmentFrame frame = SegmentFrame::joint1;
    for (unsigned k = 0; k < N; ++k) {
        const KDL::Frame f = frameOf(model.getCartPose(q, frame++));
        const bool aboutZ = seven ? k % 2 == 0 : (k == 0 || k == 3 || k == 5);
        const KDL::Vector axis = f.M * (aboutZ ? KDL::Vector(0, 0, 1) : KDL::Vector(0, 1, 0));
        out.push_back({axis, (f.p - lift) * axis});
    }
    return out;
}

KDL::Frame model_test_fk(const KDL::Chain& chain, const std::vector<double>& q) {
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::Frame f;
    fk.JntToCart(ToJnt(q), f);
    return f;
}

// A payload on the flange: its mass, centre of mass (m) and inertia about
// that centre (kg m², no products: the model passes none about the flange).
struct Payload {
    double m;
    KDL::Vector c;
    double ixx, iyy, izz;
};

// The torques of `model` carrying `payload` equal Newton-Euler's on the
// reported arm within `absolute` (N m) plus `relative` times the torque.
template <unsigned short N>
void checkPayload(VelmoModel<N>& model, const tandu::sim::SimArm& arm, const char* name, const Payload& payload,
                  double absolute, double relative);

struct DynamicsType {
    const char* name;
    int joints;
};

const DynamicsType kDynamicsTypes[] = {{"VelmoPro3", 7}, {"VelmoPro7", 7}, {"Velmo3", 6},   {"Velmo7", 6},
                                       {"VelmoWD3", 6},  {"ZUD4", 6},      {"VelmoKV7", 6}, {"KV12", 6}};

class LocalDynamics : public ModelTest, public ::testing::WithParamInterface<DynamicsType> {
protected:
    template <unsigned short N>
    void check() {
        const DynamicsType t = GetParam();
        start(t.name, t.joints);
        const tandu::sim::SimArm arm = tandu::sim::simArmOf(t.name, t.joints);
        VelmoModel<N> model = localModel<N>(t.name);
        const KDL::Vector lift(0, 0, (arm.dimensionsMm[2] + arm.dimensionsMm[5]) / 1000.0);
        const KDL::Vector gravity(0, 0, -9.81);
        arm_descriptions::Random rnd(7);

        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> q = rnd.Vector(N, -2.5, 2.5), qd = rnd.Vector(N, -2, 2),
                                      qdd = rnd.Vector(N, -3, 3);
            const auto qa = arrayOf<N>(q), qda = arrayOf<N>(qd), qdda = arrayOf<N>(qdd);
            const KDL::Chain dh = arm_descriptions::BuildChain(arm.arm, arm.kin.data(), arm.links);

            const auto a = localScrews<N>(model, qa, lift), b = arm_descriptions::Screws(dh, ToJnt(q));
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t j = 0; j < a.size(); ++j) {
                EXPECT_LT((a[j].axis - b[j].axis).Norm(), 1e-9) << t.name << " joint " << j + 1;
                EXPECT_LT((a[j].moment - b[j].moment).Norm(), 1e-9) << t.name << " joint " << j + 1;
            }

            std::array<double, N> full, inertia, coriolis, friction, grav;
            model.getTorqueWithFriction(qa, qda, qdda, full, inertia, coriolis, friction, grav);
            const std::vector<double> zero(N, 0.0);
            const auto rne = RneTorques(dh, gravity, q, qd, qdd), rneRest = RneTorques(dh, gravity, q, zero, zero),
                       rneNoAcc = RneTorques(dh, gravity, q, qd, zero);
            std::array<double, N> nfFull, nfInertia, nfCoriolis, nfGravity;
            model.getTorqueNoFriction(qa, qda, qdda, nfFull, nfInertia, nfCoriolis, nfGravity);
            for (unsigned i = 0; i < N; ++i) {
                const auto& f = arm.friction[i];
                const double s = qd[i] > 0 ? 1.0 : -1.0;
                const double expectedFriction = f[0] * qd[i] + f[1] * s + f[2];
                const double tol = 1e-8 * std::max(1.0, std::fabs(rne[i]));
                EXPECT_NEAR(full[i], rne[i] + expectedFriction, tol) << t.name << " joint " << i;
                EXPECT_NEAR(grav[i], rneRest[i], tol) << t.name << " joint " << i;
                EXPECT_NEAR(coriolis[i], rneNoAcc[i] - rneRest[i], tol) << t.name << " joint " << i;
                EXPECT_NEAR(inertia[i], rne[i] - rneNoAcc[i], tol) << t.name << " joint " << i;
                EXPECT_NEAR(friction[i], expectedFriction, tol) << t.name << " joint " << i;
                EXPECT_NEAR(nfFull[i], rne[i], tol) << t.name << " joint " << i;
                EXPECT_NEAR(nfGravity[i], rneRest[i], tol) << t.name << " joint " << i;
            }
            // Each part of getTorque is the same computation's.
            const std::pair<TorqueType, std::array<double, N>*> parts[] = {
                {TorqueType::full, &full},         {TorqueType::inertia, &inertia},
                {TorqueType::coriolis, &coriolis}, {TorqueType::friction, &friction},
                {TorqueType::gravity, &nfGravity}, {static_cast<TorqueType>(7), &full}};
            for (const auto& [type, expected] : parts) {
                EXPECT_EQ(model.getTorque(qa, qda, qdda, type), *expected) << t.name << " type " << int(type);
            }
        }
        checkPayload<N>(model, arm, t.name, {1.8, KDL::Vector(0.03, -0.02, 0.08), 0.02, 0.03, 0.01}, 1e-8, 1e-8);
    }
};

// A payload set on the flange: Newton-Euler with the payload merged into the
// DH chain's last link, placed where the local model's flange is.
template <unsigned short N>
void checkPayload(VelmoModel<N>& model, const tandu::sim::SimArm& arm, const char* name, const Payload& payload,
                  double absolute, double relative) {
    arm_descriptions::Random rnd(11);
    const double m = payload.m;
    const KDL::Vector c = payload.c;
    // Products of inertia about the flange origin vanish: the model passes none.
    const KDL::RigidBodyInertia own(m, c,
                                    KDL::RotationalInertia(payload.ixx, payload.iyy, payload.izz, m * c.x() * c.y(),
                                                           m * c.x() * c.z(), m * c.y() * c.z()));
    const KDL::RotationalInertia io = own.getRotationalInertia();
    model.setLoad(m, {c.x(), c.y(), c.z()}, {io.data[0], io.data[4], io.data[8]});
    const KDL::Vector lift(0, 0, (arm.dimensionsMm[2] + arm.dimensionsMm[5]) / 1000.0);
    const KDL::Vector gravity(0, 0, -9.81);
    for (int trial = 0; trial < 3; ++trial) {
        const std::vector<double> q = rnd.Vector(N, -2.5, 2.5), qd = rnd.Vector(N, -2, 2), qdd = rnd.Vector(N, -3, 3);
        const KDL::Chain bare = arm_descriptions::BuildChain(arm.arm, arm.kin.data(), arm.links);
        KDL::Frame flange = frameOf(model.getCartPose(arrayOf<N>(q)));
        flange.p -= lift;
        const KDL::Frame dhLast = model_test_fk(bare, q);
        const KDL::Chain loaded =
            arm_descriptions::BuildChain(arm.arm, arm.kin.data(), arm.links, (dhLast.Inverse() * flange) * own);
        const std::vector<double> zero(N, 0.0);
        const auto rne = RneTorques(loaded, gravity, q, qd, qdd), rneRest = RneTorques(loaded, gravity, q, zero, zero);
        std::array<double, N> full, inertia, coriolis, friction, grav;
        model.getTorqueWithFriction(arrayOf<N>(q), arrayOf<N>(qd), arrayOf<N>(qdd), full, inertia, coriolis, friction,
                                    grav);
        std::array<double, N> nfFull, nfInertia, nfCoriolis, nfGravity;
        model.getTorqueNoFriction(arrayOf<N>(q), arrayOf<N>(qd), arrayOf<N>(qdd), nfFull, nfInertia, nfCoriolis,
                                  nfGravity);
        for (unsigned i = 0; i < N; ++i) {
            const double tol = absolute + relative * std::fabs(rne[i]);
            EXPECT_NEAR(full[i] - friction[i], rne[i], tol) << name << " joint " << i;
            EXPECT_NEAR(grav[i], rneRest[i], tol) << name << " joint " << i;
            EXPECT_NEAR(nfFull[i], rne[i], tol) << name << " joint " << i;
        }
    }
}

TEST_P(LocalDynamics, TorquesEqualNewtonEulerOnTheReportedArm) {
    if (GetParam().joints == 7) {
        check<7>();
    } else {
        check<6>();
    }
}

INSTANTIATE_TEST_SUITE_P(CollaborativeTypes, LocalDynamics, ::testing::ValuesIn(kDynamicsTypes),
                         [](const auto& info) { return std::string(info.param.name); });

// The 12 kg arms of the KV series with their upper arm offset sideways (as
// the simulated controller reports "KV18" and "ZUB20", by 120 mm to either
// side) or not: a 7 kg payload acts through the offset on the first joint, as
// Newton-Euler on the reported arm has it.
TEST_F(ModelTest, KvPayloadTorquesFollowTheSidewaysOffset) {
    const std::pair<const char*, double> arms[] = {{"KV12", 0.0}, {"KV18", 120.0}, {"ZUB20", -120.0}};
    for (const auto& [type, offsetMm] : arms) {
        SCOPED_TRACE(type);
        start(type, 6);
        const tandu::sim::SimArm arm = tandu::sim::simArmOf(type, 6);
        ASSERT_EQ(arm.dimensionsMm[7], offsetMm);
        VelmoModel<6> model = localModel<6>(type);
        checkPayload<6>(model, arm, type, {7.0, KDL::Vector(0.04, 0.05, 0.12), 0.03, 0.05, 0.02}, 1e-9, 0.0);
    }
}

// The simulated arms of the 6-axis types differ in their lengths: a model
// that computed every type with one arm's would fail the torques above.
TEST(SimulatedArms, EverySixAxisTypeReportsItsOwnLengths) {
    std::vector<std::vector<double>> seen;
    for (const DynamicsType& t : kDynamicsTypes) {
        if (t.joints != 6) continue;
        const auto dims = tandu::sim::simArmOf(t.name, t.joints).dimensionsMm;
        for (const auto& other : seen) EXPECT_NE(dims, other) << t.name;
        seen.push_back(dims);
    }
}

}  // namespace
}  // namespace qorvex::testing
