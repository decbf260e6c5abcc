/*
 * Checks a closed-form solver for a four-joint arm with two horizontal links, a stroke as joint 3
 * and a last turning joint. Joint vectors go through a separately built KDL chain to give a target
 * frame, the solver turns that frame back into joints, and the tests compare joints or poses.
 * InverseKinematics lists raw solutions, ConfJudge labels a posture by elbow side and quarter
 * turns, and NearestSolution and CartToJntWithConf pick one solution by seed or by label. Output
 * vectors are often prefilled with 42, so a refusal that still writes to them shows up.
 */
#include "modelling/kinematics/chainiksolverpos_jq.h"

#include "model/closed_form_arms.h"
#include "model/model_test_util.h"

#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using model_test::AngleGap;
using model_test::Joints;
using model_test::Limits;
using AnglesData = Model::ChainIkSolverPosAnalytical::AnglesData;

// Takes the first four entries only; the target test checks separately that entries 4 and 5 stay
// 0.
KDL::JntArray ToJoints(const AnglesData& a) { return Joints({a.angles[0], a.angles[1], a.angles[2], a.angles[3]}); }

// One bound for the three turning joints and another for the stroke, which is the third entry.
// Called with negated values it gives the lower limits.
KDL::JntArray JqLimits(double angle, double stroke) { return Joints({angle, angle, stroke, angle}); }

// Links exact in binary, so that stretched and folded targets are exact.
Model::RobDimensions BinaryDims() {
    Model::RobDimensions d;
    d[3] = 0.5;
    d[6] = 0.25;
    return d;
}

class JqIk : public testing::Test {
protected:
    JqIk()
        : dims_(model_test::JqDims()),
          chain_(model_test::JqChain(dims_)),
          solver_(dims_, JqLimits(-2 * KDL::PI, -0.5), JqLimits(2 * KDL::PI, 0.5)) {}

    KDL::Frame Fk(const KDL::JntArray& q) const { return model_test::Fk(chain_, q); }

    // Declared first because chain_ and solver_ are both built from it, and members are
    // initialised in declaration order.
    Model::RobDimensions dims_;
    KDL::Chain chain_;
    Model::ChainIkSolverPos_JQ solver_;
};

TEST_F(JqIk, BothElbowSolutionsReachTheTarget) {
    std::mt19937 rng(404);
    std::uniform_real_distribution<double> angle(-KDL::PI, KDL::PI);
    std::uniform_real_distribution<double> stroke(-0.3, 0.3);
    int checked = 0;
    while (checked < 3000) {
        const KDL::JntArray q = Joints({angle(rng), angle(rng), stroke(rng), angle(rng)});
        // At elbow 0 or a half turn the two solutions merge and ConfJudge gives no side. Such
        // draws are skipped before the counter, so 3000 usable postures are still checked.
        if (std::fabs(q(1)) < 1e-3 || KDL::PI - std::fabs(q(1)) < 1e-3) continue;
        const KDL::Frame target = Fk(q);
        std::vector<AnglesData> solutions;
        ASSERT_EQ(solver_.InverseKinematics(target, solutions), 2);
        ++checked;
        for (int k = 0; k < 2; ++k) {
            ASSERT_LT(model_test::PoseError(Fk(ToJoints(solutions[k])), target), 1e-9) << k;
            EXPECT_EQ(solutions[k].angles[4], 0.0);
            EXPECT_EQ(solutions[k].angles[5], 0.0);
            ConfData conf;
            ASSERT_EQ(solver_.ConfJudge(ToJoints(solutions[k]), target, conf), 0);
            // The index in the list is also the elbow flag: solution 0 has cfx 0, solution 1 has
            // cfx 1. Reordering the solutions would break this.
            EXPECT_EQ(conf.cfx, static_cast<unsigned>(k));
        }
        EXPECT_GE(solutions[0].angles[1], 0.0);
        EXPECT_EQ(solutions[1].angles[1], -solutions[0].angles[1]);
        // The drawn posture must itself be among the solutions, on the side given by the sign of
        // its elbow.
        const AnglesData& same_side = solutions[q(1) < 0.0 ? 1 : 0];
        for (unsigned j = 0; j < 4; ++j) EXPECT_LT(AngleGap(same_side.angles[j], q(j)), 1e-9) << j;
    }
}

TEST_F(JqIk, OnlyTheHeadingOfTheTargetRotationMatters) {
    const KDL::JntArray q = Joints({0.4, 1.1, 0.05, -0.7});
    const KDL::Frame level = Fk(q);
    const KDL::Frame tilted(KDL::Rotation::RotZ(0.4 + 1.1 - 0.7) * KDL::Rotation::RotY(0.3) * KDL::Rotation::RotX(0.2),
                            level.p);
    // RotY then RotX about the heading keeps the first column's heading only
    // when the tilt is about the first axis; tilt about x keeps it exactly.
    const KDL::Frame about_x(KDL::Rotation::RotZ(0.4 + 1.1 - 0.7) * KDL::Rotation::RotX(0.6), level.p);
    std::vector<AnglesData> a;
    std::vector<AnglesData> b;
    ASSERT_EQ(solver_.InverseKinematics(level, a), 2);
    ASSERT_EQ(solver_.InverseKinematics(about_x, b), 2);
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[k].angles[j], b[k].angles[j], 1e-12);
    }
    std::vector<AnglesData> c;
    ASSERT_EQ(solver_.InverseKinematics(tilted, c), 2);
    // Both targets share one position, which alone fixes joints 1 to 3; joint 4 is left out of
    // this comparison.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[0].angles[j], c[0].angles[j], 1e-12);
}

TEST_F(JqIk, ReachCodes) {
    const double l1 = dims_[3];
    const double l2 = dims_[6];
    std::vector<AnglesData> solutions;
    // The reachable area is a ring from l1 - l2 to l1 + l2 around the joint-1 axis. These three
    // targets lie just outside it, just inside its inner edge and at its centre, and z plays no
    // part in the refusal.
    EXPECT_EQ(solver_.InverseKinematics(KDL::Frame(KDL::Vector(l1 + l2 + 1e-6, 0, 0.3)), solutions), -2);
    EXPECT_EQ(solver_.InverseKinematics(KDL::Frame(KDL::Vector(0, l1 - l2 - 1e-6, 0.3)), solutions), -2);
    EXPECT_EQ(solver_.InverseKinematics(KDL::Frame(KDL::Vector(0, 0, 0.3)), solutions), -2);
    EXPECT_TRUE(solutions.empty());
    // Stretched (links exact in binary): both solutions equal.
    Model::ChainIkSolverPos_JQ binary(BinaryDims(), JqLimits(-4, -1), JqLimits(4, 1));
    // With links 0.5 and 0.25 the cosine rule gives (0.5625 - 0.25 - 0.0625) / 0.25 = 1 without
    // rounding, so the elbow can be compared with exactly 0. The target lies along y, hence joint
    // 1 at a quarter turn.
    ASSERT_EQ(binary.InverseKinematics(KDL::Frame(KDL::Vector(0, 0.75, 0.3)), solutions), 2);
    EXPECT_EQ(solutions[0].angles[1], 0.0);
    EXPECT_NEAR(solutions[0].angles[0], KDL::PI / 2, 1e-12);
    EXPECT_NEAR(solutions[1].angles[0], solutions[0].angles[0], 1e-12);

    // Without an elbow link nothing is reachable.
    Model::RobDimensions no_elbow = dims_;
    no_elbow[6] = 0.0;
    Model::ChainIkSolverPos_JQ degenerate(no_elbow, JqLimits(-4, -1), JqLimits(4, 1));
    EXPECT_EQ(degenerate.InverseKinematics(KDL::Frame(KDL::Vector(0.35, 0, 0.3)), solutions), -2);

    // Equal links: the joint-1 axis is reachable, but its heading is not
    // defined.
    Model::RobDimensions equal = dims_;
    equal[6] = equal[3];
    Model::ChainIkSolverPos_JQ equal_links(equal, JqLimits(-4, -1), JqLimits(4, 1));
    // The vector was filled by the stretched case, so it is emptied before checking that a refusal
    // adds nothing.
    solutions.clear();
    EXPECT_EQ(equal_links.InverseKinematics(KDL::Frame(KDL::Vector(0, 0, 0.3)), solutions), -1);
    EXPECT_TRUE(solutions.empty());
}

TEST_F(JqIk, ConfJudgeFlags) {
    // One identity frame serves all the postures below, so the expected flags depend on the joints
    // alone.
    const KDL::Frame any;
    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(Joints({0.2, 0.8, 0.0, 0.1}), any, conf), 0);
    EXPECT_EQ(conf.cfx, 0U);
    // A flag is the number of whole quarter turns, rounded down: -0.8 gives -1, and just below -PI
    // / 2 gives -2. Joint 1 at exactly PI / 2 still counts as 0.
    ASSERT_EQ(solver_.ConfJudge(Joints({KDL::PI / 2, -0.8, 0.0, -KDL::PI / 2 - 1e-9}), any, conf), 0);
    EXPECT_EQ(conf.cfx, 1U);
    EXPECT_EQ(conf.cf1, 0);
    EXPECT_EQ(conf.cf2, -1);
    EXPECT_EQ(conf.cf4, -2);  // joint 4 is neither snapped nor wrapped
    // 5.0 / (PI / 2) is about 3.18 and 7.0 / (PI / 2) about 4.46, so the flags are 3 and 4. The
    // elbow side uses the wrapped angle instead: 5.0 - 2 PI is about -1.28.
    ASSERT_EQ(solver_.ConfJudge(Joints({0.0, 5.0, 0.0, 7.0}), any, conf), 0);
    EXPECT_EQ(conf.cfx, 1U);  // 5.0 wraps to a negative elbow
    EXPECT_EQ(conf.cf2, 3);
    EXPECT_EQ(conf.cf4, 4);
    // A marker that must survive three refusals: elbow at 0, elbow at a half turn, and a vector of
    // three joints.
    conf.cfx = 42;
    EXPECT_EQ(solver_.ConfJudge(Joints({0.2, 0.0, 0.0, 0.1}), any, conf), -1);
    EXPECT_EQ(solver_.ConfJudge(Joints({0.2, -KDL::PI, 0.0, 0.1}), any, conf), -1);
    EXPECT_EQ(solver_.ConfJudge(Joints({0.2, 0.5, 0.0}), any, conf), -1);
    EXPECT_EQ(conf.cfx, 42U);
}

TEST_F(JqIk, NearestSolutionChoosesByShoulderAndElbow) {
    const KDL::JntArray q = Joints({0.4, -1.1, 0.05, -0.7});
    const KDL::Frame target = Fk(q);
    KDL::JntArray out = Limits(4, 42.0);

    // Joints 3 and 4 of the seed play no part.
    ASSERT_EQ(solver_.NearestSolution(Joints({0.45, -1.0, -0.4, 3.0}), target, out), 0);
    for (unsigned j = 0; j < 4; ++j) EXPECT_NEAR(out(j), q(j), 1e-9) << j;
    // A turn on the seed's joint 1 is kept.
    ASSERT_EQ(solver_.NearestSolution(Joints({0.45 - 2 * KDL::PI, -1.0, 0.0, 0.0}), target, out), 0);
    EXPECT_NEAR(out(0), q(0) - 2 * KDL::PI, 1e-9);
    ASSERT_EQ(solver_.CartToJnt(Joints({0.45, -1.0, 0.0, 0.0}), GeneralizedFrame{target, 0.0}, out), 0);
    EXPECT_NEAR(out(0), q(0), 1e-9);

    out = Limits(4, 42.0);
    // Joint 1 of the seed 83 degrees from both answers.
    const KDL::JntArray far_seed = Joints({q(0) + 83 * KDL::deg2rad, q(1), 0.0, 0.0});
    std::vector<AnglesData> solutions;
    solver_.InverseKinematics(target, solutions);
    EXPECT_EQ(solver_.NearestSolution(far_seed, target, out), -1);
    // An unreachable target gives -1 here, not the -2 of InverseKinematics; in this method -2
    // reports a joint limit.
    EXPECT_EQ(solver_.NearestSolution(q, KDL::Frame(KDL::Vector(2, 0, 0)), out), -1);
    EXPECT_EQ(out(0), 42.0);
    // Stroke limit of joint 3.
    Model::ChainIkSolverPos_JQ short_stroke(dims_, JqLimits(-4, -0.01), JqLimits(4, 0.01));
    EXPECT_EQ(short_stroke.NearestSolution(q, target, out), -2);
    EXPECT_EQ(short_stroke.ErrorText(), "第3轴超出运动范围, ");
    EXPECT_EQ(out(0), 42.0);
    // Sizes.
    EXPECT_EQ(solver_.NearestSolution(Limits(3, 0.0), target, out), -1);
    KDL::JntArray short_out = Limits(3, 42.0);
    EXPECT_EQ(solver_.NearestSolution(q, target, short_out), -1);
    EXPECT_EQ(short_out(0), 42.0);
}

TEST_F(JqIk, CartToJntWithConf) {
    const KDL::JntArray q = Joints({0.4, 1.1, 0.05, -0.7});
    const KDL::Frame target = Fk(q);
    for (double elbow : {1.1, -1.1}) {
        // Each elbow sign gets its own target, so the label from ConfJudge must lead back to the
        // very posture it was taken from.
        const KDL::JntArray g = Joints({0.4, elbow, 0.05, -0.7});
        ConfData conf;
        ASSERT_EQ(solver_.ConfJudge(g, Fk(g), conf), 0);
        KDL::JntArray out(4);
        ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{Fk(g), 0.0}, conf, out), 0);
        for (unsigned j = 0; j < 4; ++j) EXPECT_NEAR(out(j), g(j), 1e-9) << j;
    }

    // cfx 0 with cf2 = -4: the positive elbow one turn down.
    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
    // 1.1 - 2 PI is about -5.18, or -3.3 quarter turns, which rounds down to -4. It still lies
    // within the limit of one full turn.
    conf.cf2 = -4;
    KDL::JntArray out(4);
    ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), 0);
    EXPECT_NEAR(out(1), q(1) - 2 * KDL::PI, 1e-9);
    EXPECT_NEAR(out(0), q(0), 1e-9);

    out = Limits(4, 42.0);
    // Put back to its true value, so that cf1 alone causes the next refusal.
    conf.cf2 = 0;
    conf.cf1 = 8;  // beyond the flag tolerance
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -1);
    conf.cf1 = 0;
    // Only 0 and 1 name an elbow side.
    conf.cfx = 3;
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -1);
    // Stretched arm: no elbow side to choose.
    conf.cfx = 0;
    Model::ChainIkSolverPos_JQ binary(BinaryDims(), JqLimits(-4, -1), JqLimits(4, 1));
    EXPECT_EQ(binary.CartToJntWithConf(GeneralizedFrame{KDL::Frame(KDL::Vector(0, 0.75, 0.3)), 0.0}, conf, out), -1);
    // Folded arm: 0.5 - 0.25 = 0.25 puts the elbow at a half turn, which has no side either.
    EXPECT_EQ(binary.CartToJntWithConf(GeneralizedFrame{KDL::Frame(KDL::Vector(0.25, 0, 0.3)), 0.0}, conf, out), -1);
    EXPECT_EQ(out(0), 42.0);
    KDL::JntArray short_out(3);
    // The label and target are valid again here, so the refusal comes from the output size alone.
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, short_out), -1);
}

}  // namespace
