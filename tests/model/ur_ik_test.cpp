// UR-type closed-form inverse kinematics, checked with KDL's forward
// kinematics of the arm the solver inverts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "closed_form_arms.h"
#include "model_test_util.h"
#include "modelling/kinematics/chainiksolverpos_ur.h"
#include "modelling/kinematics/closed_form_ik.h"

namespace {

using Model::ChainIkSolverPos_UR;
using Angles = Model::ChainIkSolverPosAnalytical::AnglesData;
const double kUrPi = KDL::PI;

using model_test::UrChain;
using model_test::UrDims;

// Copies the six solver angles into a KDL joint array, the form that the forward kinematics and
// ConfJudge take.
KDL::JntArray ToJnt(const Angles& a) {
    KDL::JntArray q(6);
    for (unsigned i = 0; i < 6; ++i) q(i) = a.angles[i];
    return q;
}

// Fills all six joints with one value. It mostly builds joint limits, but UrLimits(0.1) also
// serves as a plain seed in the error-code test.
KDL::JntArray UrLimits(double v) {
    KDL::JntArray q(6);
    q.data.setConstant(v);
    return q;
}

// Largest joint difference, ignoring whole turns. std::remainder folds each difference into [-pi,
// pi], so 3.1 and -3.1 are 6.2 - 6.283 = -0.083 apart, not 6.2. The loop runs over the rows of a,
// so b must have at least as many.
double JointDistance(const KDL::JntArray& a, const KDL::JntArray& b) {
    double d = 0.0;
    for (unsigned i = 0; i < a.rows(); ++i) d = std::max(d, std::fabs(std::remainder(a(i) - b(i), 2 * kUrPi)));
    return d;
}

// Both chains come from the same dimensions and differ only in the flag given to UrChain. The
// tests pair chain_z_ with InverseKinematics and chain_x_ with InverseKinematicsNew. Limits of +-4
// pi leave room for seeds and results that are a whole turn away from [-pi, pi].
class UrIk : public ::testing::Test {
protected:
    UrIk()
        : dims_(UrDims()),
          chain_z_(UrChain(dims_, true)),
          chain_x_(UrChain(dims_, false)),
          solver_(dims_, UrLimits(-4 * kUrPi), UrLimits(4 * kUrPi)) {}

    // Random posture away from the arm's singularities: wrist flat, elbow
    // straight, wrist point near the joint-1 axis.
    std::optional<KDL::JntArray> RegularPosture(std::mt19937& rng) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -kUrPi, kUrPi);
        // Testing the sine rejects angles near +-pi as well as near 0. Callers simply call again
        // on nullopt; the generator has advanced, so the next draw differs.
        if (std::fabs(std::sin(q(4))) < 1e-2 || std::fabs(std::sin(q(2))) < 1e-2) return std::nullopt;
        const KDL::Frame f = model_test::Fk(chain_z_, q);
        // Steps back from the tool along its own z axis to reach the wrist point, whose x and y
        // then give its distance from the joint-1 axis.
        const KDL::Vector w = f.p - dims_[18] * f.M.UnitZ();
        if (std::hypot(w.x(), w.y()) < 0.10915 + 0.02) return std::nullopt;
        return q;
    }

    // Must stay declared before the chains and the solver: members are initialised in declaration
    // order, and the initialisers of all three read dims_.
    Model::RobDimensions dims_;
    KDL::Chain chain_z_;
    KDL::Chain chain_x_;
    ChainIkSolverPos_UR solver_;
};

TEST_F(UrIk, EverySolutionReproducesThePoseInCandidateOrder) {
    std::mt19937 rng(2024);
    // Expected cfx for each position in a full set of eight. With k in binary, its top bit clears
    // the 4 in cfx, its lowest bit clears the 2 and its middle bit clears the 1: k = 1 gives 7 - 2
    // = 5, and k = 2 gives 7 - 1 = 6.
    const unsigned expected_cfx[8] = {7, 5, 6, 4, 3, 1, 2, 0};
    int checked = 0, full_sets = 0;
    while (checked < 3000) {
        const auto q = RegularPosture(rng);
        if (!q) continue;
        ++checked;
        const KDL::Frame target = model_test::Fk(chain_z_, *q);
        std::vector<Angles> solutions;
        const int n = solver_.InverseKinematics(target, solutions);
        ASSERT_EQ(n, static_cast<int>(solutions.size()));
        // The target was computed from a real posture, so at least that one solution must exist.
        ASSERT_GE(n, 1) << "sample " << checked;

        bool generator_found = false;
        for (int k = 0; k < n; ++k) {
            const KDL::JntArray s = ToJnt(solutions[k]);
            for (unsigned i = 0; i < 6; ++i) ASSERT_LE(std::fabs(s(i)), kUrPi);
            ASSERT_LT(model_test::PoseError(model_test::Fk(chain_z_, s), target), 1e-9) << "sample " << checked;
            // Comparing modulo whole turns lets a generator angle near -pi match a solution near
            // +pi.
            generator_found = generator_found || JointDistance(s, *q) < 1e-8;
            ConfData conf{};
            ASSERT_EQ(solver_.ConfJudge(s, target, conf), 0);
            // Despite its name, cf4 is checked against q5 (index 4), and the angle is snapped
            // before its quarter turn is taken.
            EXPECT_EQ(conf.cf4, Model::closed_form::QuarterTurnIndex(Model::closed_form::Snap(s(4))));
            // The table applies only to complete sets; when candidates are missing, later ones
            // move up and k no longer matches a row.
            if (n == 8) {
                EXPECT_EQ(conf.cfx, expected_cfx[k]) << "sample " << checked << " candidate " << k;
            }
        }
        EXPECT_TRUE(generator_found) << "sample " << checked;
        full_sets += n == 8;

        // The same pose in its tool-x form gives the same solutions, in [0, 2 pi].
        std::vector<Angles> raw;
        // Equal counts rely on the regular posture: with a straight elbow the raw form returns
        // extra entries, as the degenerate test shows.
        ASSERT_EQ(solver_.InverseKinematicsNew(model_test::Fk(chain_x_, *q), raw), n);
        for (int k = 0; k < n; ++k) {
            const KDL::JntArray s = ToJnt(raw[k]);
            for (unsigned i = 0; i < 6; ++i) {
                EXPECT_GE(s(i), 0.0);
                EXPECT_LE(s(i), 2 * kUrPi);
            }
            EXPECT_LT(model_test::PoseError(model_test::Fk(chain_x_, s), model_test::Fk(chain_x_, *q)), 1e-9);
            // Position k must hold the same solution in both lists. Only the range differs, so a
            // raw 3 pi/2 matches a wrapped -pi/2.
            EXPECT_LT(JointDistance(s, ToJnt(solutions[k])), 1e-8);
        }
    }
    // Ensures that the candidate order was really exercised, since it is compared only for sets of
    // eight.
    EXPECT_GT(full_sets, 1000);
}

TEST_F(UrIk, NearestSolutionKeepsTurnsAndRefusesLargeSteps) {
    std::mt19937 rng(7);
    int checked = 0;
    while (checked < 500) {
        const auto q = RegularPosture(rng);
        if (!q) continue;
        ++checked;
        const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.3};
        KDL::JntArray seed = *q;
        // Offsets run from -0.06 on joint 1 to +0.04 on joint 6. Without the cast, i - 3 would
        // wrap to a huge unsigned value for i below 3.
        for (unsigned i = 0; i < 6; ++i) seed(i) += 0.02 * (static_cast<int>(i) - 3);
        seed(3) += 2 * kUrPi;  // one turn up on joint 4
        KDL::JntArray out(6);
        ASSERT_EQ(solver_.CartToJnt(seed, target, out), 0);
        for (unsigned i = 0; i < 6; ++i) {
            // The output keeps the seed's turn: the wrapped generator plus the
            // seed's whole turns, exactly.
            EXPECT_NEAR(out(i), (*q)(i) + (i == 3 ? 2 * kUrPi : 0.0), 1e-8) << "joint " << i;
        }
        EXPECT_LT(model_test::PoseError(model_test::Fk(chain_z_, out), target.frame), 1e-9);
    }

    // A joint 83 degrees away from every candidate is refused, 74 accepted.
    bool refused_once = false;
    // Stops at the first posture that passes the filter; the check after the loop fails if none of
    // the 200 attempts did.
    for (int attempt = 0; attempt < 200 && !refused_once; ++attempt) {
        const auto q = RegularPosture(rng);
        if (!q) continue;
        const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.0};
        std::vector<Angles> solutions;
        solver_.InverseKinematics(target.frame, solutions);
        KDL::JntArray seed = *q;
        seed(5) = (*q)(5) + 83.0 * KDL::deg2rad;
        // Only postures whose nearest candidate is the generator itself.
        const bool other_q6_close = std::any_of(solutions.begin(), solutions.end(), [&](const Angles& a) {
            return std::fabs(std::remainder(a.angles[5] - seed(5), 2 * kUrPi)) < 80.0 * KDL::deg2rad;
        });
        if (other_q6_close) continue;
        KDL::JntArray out(6);
        // 9.0 is a marker value: finding it afterwards shows that a refused call left the output
        // alone.
        out.data.setConstant(9.0);
        EXPECT_EQ(solver_.CartToJnt(seed, target, out), -1);
        EXPECT_EQ(out(0), 9.0);
        seed(5) = (*q)(5) + 74.0 * KDL::deg2rad;
        EXPECT_EQ(solver_.CartToJnt(seed, target, out), 0);
        refused_once = true;
    }
    EXPECT_TRUE(refused_once);
}

TEST_F(UrIk, LimitsCallbackAndMargin) {
    std::mt19937 rng(11);
    std::optional<KDL::JntArray> q;
    while (!(q = RegularPosture(rng))) {
    }
    const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.0};
    KDL::JntArray out(6);
    // Solves once with wide limits, so that the limits below can be placed relative to the
    // solver's own result rather than to the generator.
    ASSERT_EQ(solver_.CartToJnt(*q, target, out), 0);

    // Builds a solver with +-2 pi on every joint except for one replaced upper limit.
    const auto with_upper = [&](unsigned joint, double value) {
        KDL::JntArray upper = UrLimits(2 * kUrPi);
        upper(joint) = value;
        return ChainIkSolverPos_UR(dims_, UrLimits(-2 * kUrPi), upper);
    };
    // The solution exceeds this limit by 1e-9 and is still accepted, while the 1e-7 excess below
    // is refused, so the limit margin lies between the two.
    ChainIkSolverPos_UR accepted = with_upper(2, out(2) - 1e-9);
    KDL::JntArray result(6);
    EXPECT_EQ(accepted.CartToJnt(*q, target, result), 0);

    ChainIkSolverPos_UR refused = with_upper(2, out(2) - 1e-7);
    std::vector<unsigned> reported;
    refused.SetCallBack([&](unsigned joint) { reported.push_back(joint); });
    result.data.setConstant(9.0);
    EXPECT_EQ(refused.CartToJnt(*q, target, result), -2);
    // The callback fires once, with the zero-based joint index.
    EXPECT_EQ(reported, std::vector<unsigned>{2});
    EXPECT_EQ(result(0), 9.0);

    // An empty callback is skipped, not called.
    refused.SetCallBack({});
    EXPECT_EQ(refused.CartToJnt(*q, target, result), -2);

    // Soft-limit switching does not reach this solver.
    EXPECT_TRUE(refused.SetJntLimit(UrLimits(-10), UrLimits(10)));
    EXPECT_EQ(refused.CartToJnt(*q, target, result), -2);

    // Limit arrays shorter than the arm never read past their end.
    ChainIkSolverPos_UR short_limits(dims_, KDL::JntArray(3), KDL::JntArray(3));
    EXPECT_EQ(short_limits.CartToJnt(*q, target, result), -2);
    // The same short limits give -1 here but -2 from CartToJnt, so callers cannot share one
    // reading of the codes.
    EXPECT_EQ(short_limits.CartToJntWithConf(target, ConfData{}, result), -1);
}

// Round trip: flags judged from each candidate are requested back, and the result must carry
// exactly those flags and reach the same pose.
TEST_F(UrIk, CartToJntWithConfReturnsTheSolutionWithThoseFlags) {
    std::mt19937 rng(13);
    int checked = 0;
    while (checked < 300) {
        const auto q = RegularPosture(rng);
        if (!q) continue;
        ++checked;
        const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.0};
        std::vector<Angles> solutions;
        solver_.InverseKinematics(target.frame, solutions);
        for (const Angles& candidate : solutions) {
            ConfData wanted{};
            ASSERT_EQ(solver_.ConfJudge(ToJnt(candidate), target.frame, wanted), 0);
            KDL::JntArray out(6);
            ASSERT_EQ(solver_.CartToJntWithConf(target, wanted, out), 0);
            ConfData got{};
            ASSERT_EQ(solver_.ConfJudge(out, target.frame, got), 0);
            EXPECT_EQ(got.cfx, wanted.cfx);
            EXPECT_EQ(got.cf1, wanted.cf1);
            EXPECT_EQ(got.cf4, wanted.cf4);
            EXPECT_EQ(got.cf6, wanted.cf6);
            EXPECT_LT(model_test::PoseError(model_test::Fk(chain_z_, out), target.frame), 1e-9);
        }
    }
}

TEST_F(UrIk, RequestedQuarterTurnMovesJointFive) {
    std::mt19937 rng(17);
    for (;;) {
        const auto q = RegularPosture(rng);
        if (!q) continue;
        const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.0};
        std::vector<Angles> solutions;
        solver_.InverseKinematics(target.frame, solutions);
        // A candidate with q5 in [0, pi] asked for in the turn below.
        const auto it =
            std::find_if(solutions.begin(), solutions.end(), [](const Angles& a) { return a.angles[4] > 0.0; });
        if (it == solutions.end()) continue;
        ConfData wanted{};
        ASSERT_EQ(solver_.ConfJudge(ToJnt(*it), target.frame, wanted), 0);
        // For a candidate with q5 = 2.0, one turn down is 2.0 - 6.283 = -4.283, which lies between
        // -3 and -2 quarter turns. The fixture's +-4 pi limits admit it.
        wanted.cf4 = -3;
        KDL::JntArray out(6);
        ASSERT_EQ(solver_.CartToJntWithConf(target, wanted, out), 0);
        EXPECT_LT(out(4), -kUrPi);
        EXPECT_LT(model_test::PoseError(model_test::Fk(chain_z_, out), target.frame), 1e-9);
        break;
    }
}

TEST_F(UrIk, ErrorCodesOfUnreachableAndUnmatchedTargets) {
    // Wrist point on the joint-1 axis: closer than the sideways offset.
    const KDL::Frame on_axis(KDL::Rotation::Identity(), KDL::Vector(0.0, 0.0, 0.5 + dims_[18]));
    std::vector<Angles> none;
    EXPECT_EQ(solver_.InverseKinematics(on_axis, none), 0);
    EXPECT_EQ(solver_.InverseKinematicsNew(on_axis, none), 0);
    KDL::JntArray out(6);
    out.data.setConstant(9.0);
    EXPECT_EQ(solver_.CartToJnt(UrLimits(0.1), GeneralizedFrame{on_axis, 0.0}, out), -1);
    // The codes are the reverse of CartToJnt's: having no solution at all gives -2 here and -1
    // there, whereas solutions barred by limits give -1 here and -2 there.
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{on_axis, 0.0}, ConfData{}, out), -2);
    // Far out of reach.
    const KDL::Frame far(KDL::Rotation::Identity(), KDL::Vector(3.0, 0.0, 0.0));
    EXPECT_EQ(solver_.InverseKinematics(far, none), 0);
    EXPECT_EQ(solver_.CartToJnt(UrLimits(0.1), GeneralizedFrame{far, 0.0}, out), -1);
    EXPECT_EQ(out(0), 9.0);

    // A reachable pose whose requested cfx is barred by the limits: -1.
    std::mt19937 rng(19);
    std::optional<KDL::JntArray> q;
    while (!(q = RegularPosture(rng))) {
    }
    const GeneralizedFrame target{model_test::Fk(chain_z_, *q), 0.0};
    KDL::JntArray lower = UrLimits(-2 * kUrPi), upper = UrLimits(2 * kUrPi);
    // A window of 2e-3 rad around the generator's joint 1 shuts out the other joint-1 solution and
    // also any whole-turn shift of this one.
    lower(0) = (*q)(0) - 1e-3;
    upper(0) = (*q)(0) + 1e-3;
    ChainIkSolverPos_UR narrow(dims_, lower, upper);
    ConfData mine{};
    ASSERT_EQ(narrow.ConfJudge(*q, target.frame, mine), 0);
    ConfData other = mine;
    other.cfx ^= 4u;  // the other joint-1 solution
    EXPECT_EQ(narrow.CartToJntWithConf(target, other, out), -1);
    EXPECT_EQ(out(0), 9.0);
    // Flags beyond the tolerance of 3 quarter turns: -1.
    ConfData distant = mine;
    distant.cf6 += 5;
    // Joint 1 is pinned by its narrow window, so no whole turn can bring it closer to the
    // requested cf1.
    distant.cf1 += 5;
    EXPECT_EQ(narrow.CartToJntWithConf(target, distant, out), -1);
    // The unchanged flags succeed on the same solver, which shows that the two refusals above came
    // from the requested flags and not from limits that admit nothing.
    EXPECT_EQ(narrow.CartToJntWithConf(target, mine, out), 0);

    // Arrays too short are refused, not read past.
    KDL::JntArray short_out(5);
    EXPECT_EQ(solver_.CartToJnt(KDL::JntArray(5), target, out), -1);
    EXPECT_EQ(solver_.CartToJnt(UrLimits(0.1), target, short_out), -1);
    EXPECT_EQ(solver_.CartToJntWithConf(target, mine, short_out), -1);
    ConfData untouched{};
    untouched.cfx = 99;
    EXPECT_EQ(solver_.ConfJudge(KDL::JntArray(5), target.frame, untouched), -1);
    EXPECT_EQ(untouched.cfx, 99u);
}

TEST_F(UrIk, DegeneratePostures) {
    // Flat wrist (q5 = 0): ConfJudge refuses, and the solutions never include
    // a flat wrist.
    KDL::JntArray q(6);
    q(0) = 0.4;
    q(1) = -0.7;
    q(2) = 1.1;
    q(3) = 0.3;
    q(4) = 0.0;
    q(5) = 0.9;
    const KDL::Frame flat = model_test::Fk(chain_z_, q);
    ConfData conf{};
    conf.cfx = 42;
    EXPECT_EQ(solver_.ConfJudge(q, flat, conf), -1);
    EXPECT_EQ(conf.cfx, 42u);
    std::vector<Angles> solutions;
    const int n = solver_.InverseKinematics(flat, solutions);
    // A full set has eight candidates; those whose sin(q5) vanishes are left out, so no more than
    // four may remain.
    EXPECT_LE(n, 4);
    for (const Angles& a : solutions) {
        EXPECT_GE(std::fabs(std::sin(a.angles[4])), 1e-10);
        EXPECT_LT(model_test::PoseError(model_test::Fk(chain_z_, ToJnt(a)), flat), 1e-9);
    }

    // Elbow straight (q3 = 0): one elbow per wrist here, two in [0, 2 pi].
    q(4) = 1.2;
    q(2) = 0.0;
    q(1) = 0.2;
    const KDL::Frame straight = model_test::Fk(chain_z_, q);
    // The vector still holds the flat-wrist solutions.
    solutions.clear();
    const int m = solver_.InverseKinematics(straight, solutions);
    std::vector<Angles> raw;
    const int m_raw = solver_.InverseKinematicsNew(model_test::Fk(chain_x_, q), raw);
    int zero_elbows = 0;
    // An exact comparison on purpose: the elbow must come back as 0.0 itself, not as a tiny
    // residue.
    for (const Angles& a : solutions) zero_elbows += a.angles[2] == 0.0;
    EXPECT_GE(zero_elbows, 1);
    // The closed range [0, 2 pi] holds a straight elbow twice, as 0 and as 2 pi, while the wrapped
    // list holds it once. Each zero elbow therefore adds one raw entry: with two of them, m_raw is
    // m + 2.
    EXPECT_EQ(m_raw - m, zero_elbows);
    for (const Angles& a : solutions)
        EXPECT_LT(model_test::PoseError(model_test::Fk(chain_z_, ToJnt(a)), straight), 1e-9);
}

}  // namespace
