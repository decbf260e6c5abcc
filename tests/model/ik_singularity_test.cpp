// Every inverse kinematics family on and next to its singular postures, with
// non-finite inputs and with targets whose rotation is none. A solver may refuse such a target, but whatever it
// reports as solved must reach the target: each success is checked by an
// independent forward kinematics (a KDL chain of the same arm).
#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "closed_form_arms.h"
#include "model_test_util.h"
#include "modelling/dynamics/arm_descriptions.h"
#include "modelling/kinematics/chainiksolverpos_6s.h"
#include "modelling/kinematics/chainiksolverpos_7dof.h"
#include "modelling/kinematics/chainiksolverpos_jq.h"
#include "modelling/kinematics/chainiksolverpos_lma.h"
#include "modelling/kinematics/chainiksolverpos_ur.h"
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"
#include "velmo7_fixture.h"

namespace {

using Model::ChainIkSolverPosAnalytical;

// An arm: its chain (the independent forward kinematics) and its solver,
// which may refer to the chain and to a forward solver on it.
struct SolverArm {
    KDL::Chain chain;
    std::unique_ptr<KDL::ChainFkSolverPos_recursive> fk;
    std::unique_ptr<ChainIkSolverPosAnalytical> ik;
    bool arm_angle = false;  // the target carries the posture's arm angle

    unsigned Joints() const { return chain.getNrOfJoints(); }
};

using LimitBand = std::pair<KDL::JntArray, KDL::JntArray>;
using ArmFactory = std::function<std::unique_ptr<SolverArm>(const LimitBand&)>;

LimitBand Band(unsigned n, double half_width) {
    return {model_test::Limits(n, -half_width), model_test::Limits(n, half_width)};
}

std::unique_ptr<SolverArm> Velmo7(const LimitBand& l) {
    auto arm = std::make_unique<SolverArm>();
    arm->chain = velmo7::Chain();
    arm->fk = std::make_unique<KDL::ChainFkSolverPos_recursive>(arm->chain);
    arm->ik =
        std::make_unique<Model::ChainIkSolverPos_7dof>("ikpos_7dof", arm->fk.get(), l.first, l.second, velmo7::Dims());
    arm->arm_angle = true;
    return arm;
}

template <typename Solver>
ArmFactory ClosedForm(Model::RobDimensions (*dims)(), KDL::Chain (*chain)(const Model::RobDimensions&)) {
    return [dims, chain](const LimitBand& l) {
        auto arm = std::make_unique<SolverArm>();
        arm->chain = chain(dims());
        arm->ik = std::make_unique<Solver>(dims(), l.first, l.second);
        return arm;
    };
}

KDL::Chain UrToolZ(const Model::RobDimensions& d) { return model_test::UrChain(d, true); }

// A KV-type arm, solved numerically with the robot model's settings.
std::unique_ptr<SolverArm> Kv(const LimitBand& l) {
    auto arm = std::make_unique<SolverArm>();
    std::vector<double> kin(12, 0.0);
    kin[1] = 0.76, kin[7] = 0.05, kin[9] = 0.54, kin[10] = 0.14, kin[11] = 0.1;
    arm->chain =
        arm_descriptions::BuildChain(arm_descriptions::Arm::Kv, kin.data(), arm_descriptions::Random(5).Links(6));
    const Eigen::Matrix<double, 6, 1> weights = (Eigen::Matrix<double, 6, 1>() << 1, 1, 1, 0.1, 0.1, 0.1).finished();
    arm->ik = std::make_unique<Model::ChainIkSolverPos_LMA>(arm->chain, Model::RobDimensions{}, l.first, l.second,
                                                            weights, 1e-7, 20, 1e-15);
    return arm;
}

// Puts a posture on or next to a singularity; false when this posture has
// no such neighbour.
using Placement = std::function<bool(const SolverArm&, KDL::JntArray&, double offset)>;

Placement JointAt(unsigned joint, double singular_angle) {
    return [joint, singular_angle](const SolverArm&, KDL::JntArray& q, double offset) {
        q(joint) = singular_angle + offset;
        return true;
    };
}

// The wrist centre (the origin after `segments` segments) `offset` away from
// the joint-1 axis, found by bisection over joint 2.
Placement WristCentreOnTheBaseAxis(int segments) {
    return [segments](const SolverArm& arm, KDL::JntArray& q, double offset) {
        auto reach = [&](double q2) {
            KDL::JntArray p = q;
            p(1) = q2;
            const KDL::Vector w = model_test::Fk(arm.chain, p, segments).p;
            return w.x() * std::cos(q(0)) + w.y() * std::sin(q(0)) - offset;
        };
        for (double lo = -KDL::PI; lo < KDL::PI; lo += 0.1) {
            double hi = lo + 0.1;
            if ((reach(lo) < 0.0) == (reach(hi) < 0.0)) continue;
            for (int i = 0; i < 80; ++i) {
                const double mid = 0.5 * (lo + hi);
                ((reach(lo) < 0.0) == (reach(mid) < 0.0) ? lo : hi) = mid;
            }
            q(1) = 0.5 * (lo + hi);
            return true;
        }
        return false;
    };
}

struct SingularCase {
    std::string name;
    ArmFactory make;
    double limit;  // joint limits +-limit
    Placement place;
    double tolerance;  // largest pose error of a success
};

// Closed forms reproduce a target to rounding. The numeric solver accepts a
// weighted residual up to 1e-4 (rotation weighted 0.1), so its successes are
// held to that.
constexpr double kClosedForm = 1e-9;
constexpr double kNumeric = 1e-3;

std::vector<SingularCase> SingularCases() {
    using namespace model_test;
    const Model::RobDimensions s = SphericalWristDims();
    const double spherical_stretched = -std::atan2(s[9] + s[12], s[11]);
    const auto spherical = ClosedForm<Model::ChainIkSolverPos_6s>(SphericalWristDims, SphericalWristChain);
    const auto velmo6 = ClosedForm<Model::ChainIkSolverPos_VELMO_6>(VelmoSixDims, VelmoSixChain);
    const auto ur = ClosedForm<Model::ChainIkSolverPos_UR>(UrDims, UrToolZ);
    const auto jq = ClosedForm<Model::ChainIkSolverPos_JQ>(JqDims, JqChain);
    return {
        {"Velmo7Shoulder", Velmo7, 3.1, JointAt(1, 0.0), kClosedForm},
        {"Velmo7Wrist", Velmo7, 3.1, JointAt(5, 0.0), kClosedForm},
        {"Velmo7ElbowStretched", Velmo7, 3.1, JointAt(3, 0.0), kClosedForm},
        {"Velmo6Shoulder", velmo6, 2 * KDL::PI, WristCentreOnTheBaseAxis(4), kClosedForm},
        {"Velmo6Wrist", velmo6, 2 * KDL::PI, JointAt(4, 0.0), kClosedForm},
        {"Velmo6ElbowStretched", velmo6, 2 * KDL::PI, JointAt(2, 0.0), kClosedForm},
        {"SphericalShoulder", spherical, 2 * KDL::PI, WristCentreOnTheBaseAxis(3), kClosedForm},
        {"SphericalWrist", spherical, 2 * KDL::PI, JointAt(4, 0.0), kClosedForm},
        {"SphericalElbowStretched", spherical, 2 * KDL::PI, JointAt(2, spherical_stretched), kClosedForm},
        {"UrWrist", ur, 2 * KDL::PI, JointAt(4, 0.0), kClosedForm},
        {"UrElbowStretched", ur, 2 * KDL::PI, JointAt(2, 0.0), kClosedForm},
        {"JqElbowStretched", jq, 2 * KDL::PI, JointAt(1, 0.0), kClosedForm},
        {"KvWrist", Kv, 10.0, JointAt(4, 0.0), kNumeric},
        {"KvElbowStretched", Kv, 10.0, JointAt(2, 0.0), kNumeric},
    };
}

// Distances from the singular angle. The closed forms snap an angle within
// 1e-8 of a quarter turn onto it by design, which moves the pose by up to
// that much; the offsets leave out (1e-9, 1e-8), where that rounding alone
// would exceed the tolerance. The 7-axis solver refuses an elbow within
// about 1e-5 of stretched, so the farthest offsets give that row solutions.
const double kOffsets[] = {0.0, 1e-12, -1e-12, 1e-10, -1e-10, 1e-7, -1e-7, 1e-6, -1e-6, 1e-4, -1e-4, 1e-3, -1e-3};
constexpr int kPosturesPerOffset = 6;
constexpr double kSeedNoise = 0.05;

enum class Entry { CartToJnt, Nearest, WithConf };
const Entry kEntries[] = {Entry::CartToJnt, Entry::Nearest, Entry::WithConf};
const char* NameOf(Entry e) {
    return e == Entry::CartToJnt ? "CartToJnt" : (e == Entry::Nearest ? "CartToJntNearest" : "CartToJntWithConf");
}

int Solve(ChainIkSolverPosAnalytical& ik, Entry entry, const KDL::JntArray& seed, const GeneralizedFrame& target,
          const ConfData& conf, KDL::JntArray& out) {
    switch (entry) {
        case Entry::CartToJnt:
            return ik.CartToJnt(seed, target, out);
        case Entry::Nearest:
            return ik.CartToJntNearest(seed, target, out);
        case Entry::WithConf:
            return ik.CartToJntWithConf(target, conf, out);
    }
    return -1;
}

bool AllFinite(const KDL::JntArray& q) { return q.data.allFinite(); }

class IkAtSingularities : public ::testing::TestWithParam<SingularCase> {};

TEST_P(IkAtSingularities, EverySuccessReachesTheTarget) {
    const SingularCase& c = GetParam();
    const auto arm = c.make(Band(7, c.limit));
    const unsigned n = arm->Joints();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> any(-2.6, 2.6), noise(-kSeedNoise, kSeedNoise);
    int successes = 0;
    for (double offset : kOffsets) {
        for (int sample = 0; sample < kPosturesPerOffset; ++sample) {
            KDL::JntArray q(n);
            for (unsigned i = 0; i < n; ++i) q(i) = any(rng);
            if (!c.place(*arm, q, offset)) continue;
            const KDL::Frame pose = model_test::Fk(arm->chain, q);
            GeneralizedFrame target{pose, 0.0};
            if (arm->arm_angle) {
                ASSERT_EQ(arm->ik->GetCurPsi(q, target.psi), 1);
            }
            ConfData conf{};
            arm->ik->ConfJudge(q, pose, conf);

            KDL::JntArray noisy = q;
            for (unsigned i = 0; i < n; ++i) noisy(i) += noise(rng);
            for (const KDL::JntArray* seed : {&q, &noisy}) {
                for (Entry entry : kEntries) {
                    KDL::JntArray out(n);
                    if (Solve(*arm->ik, entry, *seed, target, conf, out) != 0) continue;
                    ++successes;
                    ASSERT_TRUE(AllFinite(out)) << NameOf(entry);
                    EXPECT_LE(model_test::PoseError(model_test::Fk(arm->chain, out), pose), c.tolerance)
                        << NameOf(entry) << (seed == &q ? " exact seed" : " noisy seed") << ", offset " << offset
                        << ", sample " << sample;
                }
            }
        }
    }
    // Refusals are allowed, but a table row that never solves shows nothing.
    EXPECT_GT(successes, 0);
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndSingularities, IkAtSingularities, ::testing::ValuesIn(SingularCases()),
                         [](const ::testing::TestParamInfo<SingularCase>& info) { return info.param.name; });

// ---- non-finite inputs ----

struct FamilyCase {
    std::string name;
    ArmFactory make;
    double limit;
};

std::vector<FamilyCase> Families() {
    using namespace model_test;
    return {
        {"Velmo7", Velmo7, 3.1},
        {"Velmo6", ClosedForm<Model::ChainIkSolverPos_VELMO_6>(VelmoSixDims, VelmoSixChain), 2 * KDL::PI},
        {"Spherical", ClosedForm<Model::ChainIkSolverPos_6s>(SphericalWristDims, SphericalWristChain), 2 * KDL::PI},
        {"Ur", ClosedForm<Model::ChainIkSolverPos_UR>(UrDims, UrToolZ), 2 * KDL::PI},
        {"Jq", ClosedForm<Model::ChainIkSolverPos_JQ>(JqDims, JqChain), 2 * KDL::PI},
        {"Kv", Kv, 10.0},
    };
}

// A regular posture every family solves with sound inputs, its pose as the
// target (with its arm angle where the family takes one) and its configuration.
struct RegularQuestion {
    KDL::JntArray q;
    GeneralizedFrame target;
    ConfData conf;
};

RegularQuestion AskRegular(const FamilyCase& f, const SolverArm& arm, std::mt19937& rng) {
    RegularQuestion k;
    k.q = f.name == "Velmo7" ? velmo7::RandomPosture(rng, 2.5, 0.3)
                             : model_test::RandomJoints(rng, arm.Joints(), -1.0, 1.0);
    if (f.name == "Jq") k.q(2) = 0.05;  // the prismatic joint within its stroke
    k.target = {model_test::Fk(arm.chain, k.q), 0.0};
    if (arm.arm_angle) {
        EXPECT_EQ(arm.ik->GetCurPsi(k.q, k.target.psi), 1);
    }
    arm.ik->ConfJudge(k.q, k.target.frame, k.conf);
    return k;
}

// What is made non-finite.
enum class Spoil { TargetPosition, TargetRotation, InfiniteTarget, Seed, InfiniteSeed, LowerLimit, UpperLimit };

class NonFiniteInputs : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(NonFiniteInputs, AreRefusedByEveryEntryPoint) {
    const FamilyCase& f = GetParam();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const unsigned n = f.make(Band(7, 1.0))->Joints();
    std::mt19937 rng(23);
    for (Spoil spoil : {Spoil::TargetPosition, Spoil::TargetRotation, Spoil::InfiniteTarget, Spoil::Seed,
                        Spoil::InfiniteSeed, Spoil::LowerLimit, Spoil::UpperLimit}) {
        for (unsigned joint = 0; joint < n; ++joint) {
            LimitBand limits = Band(7, f.limit);
            if (spoil == Spoil::LowerLimit) limits.first(joint) = nan;
            if (spoil == Spoil::UpperLimit) limits.second(joint) = nan;
            const auto arm = f.make(limits);
            const RegularQuestion question = AskRegular(f, *arm, rng);
            const KDL::JntArray& q = question.q;
            const ConfData& conf = question.conf;
            GeneralizedFrame target = question.target;
            KDL::JntArray seed = q;
            switch (spoil) {
                case Spoil::TargetPosition:
                    target.frame.p(joint % 3) = nan;
                    break;
                case Spoil::TargetRotation:
                    target.frame.M.data[joint % 9] = nan;
                    break;
                case Spoil::InfiniteTarget:
                    target.frame.p(joint % 3) = inf;
                    break;
                case Spoil::Seed:
                    seed(joint) = nan;
                    break;
                case Spoil::InfiniteSeed:
                    seed(joint) = -inf;
                    break;
                default:
                    break;
            }
            for (Entry entry : kEntries) {
                KDL::JntArray out(n);
                const int code = Solve(*arm->ik, entry, seed, target, conf, out);
                // WithConf takes no seed: a spoilt seed leaves it a sound call.
                if (entry == Entry::WithConf && (spoil == Spoil::Seed || spoil == Spoil::InfiniteSeed)) {
                    if (code == 0) {
                        EXPECT_TRUE(AllFinite(out)) << NameOf(entry);
                    }
                    continue;
                }
                EXPECT_NE(code, 0) << NameOf(entry) << ", spoilt input " << static_cast<int>(spoil) << ", index "
                                   << joint;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, NonFiniteInputs, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

// ---- targets that are no rigid pose ----

// Each family reads only some of the rotation entries, so without a check a
// distorted block still "solves" to joints that reach some other pose.
struct Distortion {
    const char* name;
    std::function<void(KDL::Rotation&)> apply;
};

const Distortion kDistortions[] = {
    {"scaled x2",
     [](KDL::Rotation& r) {
         for (double& v : r.data) v *= 2.0;
     }},
    {"R00 + 0.3", [](KDL::Rotation& r) { r.data[0] += 0.3; }},
    {"scaled x1.001",
     [](KDL::Rotation& r) {
         for (double& v : r.data) v *= 1.001;
     }},
    {"mirrored",
     [](KDL::Rotation& r) {
         for (int row = 0; row < 3; ++row) r.data[3 * row] = -r.data[3 * row];
     }},
    {"sheared",
     [](KDL::Rotation& r) {
         for (int row = 0; row < 3; ++row) r.data[3 * row + 1] += 0.01 * r.data[3 * row];
     }},
    {"zero",
     [](KDL::Rotation& r) {
         for (double& v : r.data) v = 0.0;
     }},
};

class NoRotation : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(NoRotation, IsRefusedByEveryEntryPointWhileRoundedRotationsSolve) {
    const FamilyCase& f = GetParam();
    const auto arm = f.make(Band(7, f.limit));
    const unsigned n = arm->Joints();
    std::mt19937 rng(29);
    std::normal_distribution<double> rounding(0.0, 1e-9);
    for (int sample = 0; sample < 4; ++sample) {
        const RegularQuestion question = AskRegular(f, *arm, rng);
        const KDL::JntArray& q = question.q;
        const GeneralizedFrame& target = question.target;

        // A rotation read back from a file or a controller carries rounding: still a pose.
        GeneralizedFrame rounded = target;
        for (double& v : rounded.frame.M.data) v += rounding(rng);
        KDL::JntArray solved(n);
        EXPECT_EQ(arm->ik->CartToJnt(q, rounded, solved), 0) << "sample " << sample;

        for (const Distortion& d : kDistortions) {
            GeneralizedFrame distorted = target;
            d.apply(distorted.frame.M);
            for (Entry entry : kEntries) {
                KDL::JntArray out(n);
                EXPECT_LT(Solve(*arm->ik, entry, q, distorted, question.conf, out), 0)
                    << NameOf(entry) << ", " << d.name << ", sample " << sample;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, NoRotation, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

}  // namespace
