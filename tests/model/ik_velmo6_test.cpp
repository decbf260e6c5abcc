/*
 * Checks a closed-form inverse kinematics solver by round trips: joint angles go through forward
 * kinematics on a KDL chain built from the same dimensions, the solver gets the resulting pose,
 * and its answers are run forward again and compared with that pose. The fixture holds the
 * dimensions, the chain and the solver, so both sides describe one arm. Further tests pin the
 * return codes, the order of the solutions, the configuration flags and the joint limits. Output
 * arrays are often pre-filled with 42.0, so that a refused call which wrote to them shows. The
 * random sweeps use fixed seeds and so repeat exactly.
 */
#include "modelling/kinematics/chainiksolverpos_velmo_6.h"

#include "model/closed_form_arms.h"
#include "model/model_log_capture.h"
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

KDL::JntArray Velmo6Joints(const AnglesData& a) {
    return Joints({a.angles[0], a.angles[1], a.angles[2], a.angles[3], a.angles[4], a.angles[5]});
}

// Takes the largest of the six joint gaps, so one bound on the result bounds the whole arm.
double Gap(const AnglesData& a, const KDL::JntArray& q) {
    double g = 0.0;
    for (unsigned i = 0; i < 6; ++i) g = std::max(g, AngleGap(a.angles[i], q(i)));
    return g;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// GoogleTest builds a new fixture for each test, so limits replaced through SetJntLimit in one
// test do not reach the next.
class VelmoSixIk : public testing::Test {
protected:
    // Members are initialised in the order they are declared, not the order written here. dims_
    // has to stay declared first, because chain_ and solver_ are built from it.
    VelmoSixIk()
        : dims_(model_test::VelmoSixDims()),
          chain_(model_test::VelmoSixChain(dims_)),
          solver_(dims_, Limits(6, -2 * KDL::PI), Limits(6, 2 * KDL::PI)) {}

    KDL::Frame Fk(const KDL::JntArray& q) const { return model_test::Fk(chain_, q); }
    // Target whose wrist centre sits at w (tool axis up).
    KDL::Frame WristAt(const KDL::Vector& w) const {
        // The frame has no rotation, so the tool axis is the base z axis and the flange lies
        // dims_[17] + dims_[20] straight above w. The solution-order test undoes the same step
        // when it recovers w from a pose.
        return KDL::Frame(w + KDL::Vector(0.0, 0.0, dims_[17] + dims_[20]));
    }
    // A point on the joint-1 axis. A horizontal offset added to it is directly the distance from
    // shoulder to wrist centre that the reach tests vary.
    KDL::Vector Shoulder() const { return KDL::Vector(0.0, 0.0, dims_[2] + dims_[5]); }

    Model::RobDimensions dims_;
    KDL::Chain chain_;
    Model::ChainIkSolverPos_VELMO_6 solver_;
};

TEST_F(VelmoSixIk, EightSolutionsReachTheTargetInTheDocumentedOrder) {
    std::mt19937 rng(2024);
    int checked = 0;
    // Counts accepted poses rather than draws, so the skips below do not thin out the 3000 checks.
    while (checked < 3000) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        // At q3 = 0 the two elbow solutions merge, and at q5 = 0 or half a turn the axes of joints
        // 4 and 6 line up, so their angles are no longer unique. The generating joints could then
        // not be found again among the answers.
        if (std::fabs(q(2)) < 0.02 || std::fabs(q(4)) < 0.02 || KDL::PI - std::fabs(q(4)) < 0.02) continue;
        const KDL::Frame target = Fk(q);
        const KDL::Vector w = target.p - (dims_[17] + dims_[20]) * target.M.UnitZ();
        // With the wrist centre on the joint-1 axis the direction atan2(y, x) means nothing, and
        // the solver refuses such targets with -1, as ReachLimits checks.
        if (std::hypot(w.x(), w.y()) < 1e-3) continue;
        std::vector<AnglesData> solutions;
        ASSERT_EQ(solver_.InverseKinematics(target, solutions), 8);
        ++checked;

        bool generator_found = false;
        for (int k = 0; k < 8; ++k) {
            const AnglesData& s = solutions[k];
            ASSERT_LT(model_test::PoseError(Fk(Velmo6Joints(s)), target), 1e-9) << "solution " << k;
            // The pose check alone would accept eight poses that miss the original joints, so one
            // answer must also match q itself.
            generator_found = generator_found || Gap(s, q) < 1e-7;
            // q1a for the first four, elbow up (q3 >= 0) first within each side,
            // wrist pairs (q4 + pi, -q5, q6 + pi).
            EXPECT_LT(AngleGap(s.angles[0], std::atan2(w.y(), w.x()) + (k >= 4 ? KDL::PI : 0.0)), 1e-12);
            // Indices 0, 1, 4 and 5 must have a positive q3, and 2, 3, 6 and 7 must not.
            EXPECT_EQ(s.angles[2] > 0.0, k % 4 < 2) << k;
            if (k % 2 == 0) {
                EXPECT_GE(s.angles[4], 0.0);
                const AnglesData& flip = solutions[k + 1];
                EXPECT_LT(AngleGap(flip.angles[3], s.angles[3] + KDL::PI), 1e-9);
                EXPECT_NEAR(flip.angles[4], -s.angles[4], 1e-12);
                EXPECT_LT(AngleGap(flip.angles[5], s.angles[5] + KDL::PI), 1e-9);
            }
            ConfData conf;
            ASSERT_EQ(solver_.ConfJudge(Velmo6Joints(s), target, conf), 0);
            // The three bits add up to the index itself: k = 6 gives 4 + 2 + 0 = 6, and k = 3
            // gives 0 + 2 + 1 = 3. Reordering the solutions therefore breaks this check as well.
            const unsigned expected = (k >= 4 ? 4U : 0U) + (k % 4 >= 2 ? 2U : 0U) + (k % 2 == 1 ? 1U : 0U);
            EXPECT_EQ(conf.cfx, expected) << "solution " << k;
        }
        ASSERT_TRUE(generator_found);
    }
}

TEST_F(VelmoSixIk, ReachLimits) {
    // The messages are part of what is checked, so logging has to be on before the solver is
    // called.
    algo_utils::MotionLogSwitchOn_All();
    model_test::ModelLogCapture log;
    std::vector<AnglesData> solutions;
    // Upper arm plus both forearm parts. The message below shows the numbers: 0.5 + 0.45 = 0.95,
    // and one millimetre more gives d25 = 0.951.
    const double reach = dims_[8] + dims_[11] + dims_[14];

    // Wrist centre on the joint-1 axis.
    EXPECT_EQ(solver_.InverseKinematics(WristAt(KDL::Vector(0.0, 0.0, 0.7)), solutions), -1);
    EXPECT_EQ(Count(log.Text(), "InverseKinematics|px=0 py=0"), 1) << log.Text();
    // 1 mm beyond the stretched arm.
    EXPECT_EQ(solver_.InverseKinematics(WristAt(Shoulder() + KDL::Vector(reach + 1e-3, 0, 0)), solutions), -2);
    EXPECT_EQ(Count(log.Text(), "InverseKinematics|目标点超出运动范围,l23=0.5 l35=0.45 d25=0.951\n FLan="), 1)
        << log.Text();
    // Nearer than the folded arm reaches: unreachable too, never a folded
    // "solution" that misses the target.
    EXPECT_EQ(solver_.InverseKinematics(WristAt(Shoulder() + KDL::Vector(0.03, 0, 0)), solutions), -2);
    // The inner limit is 0.5 - 0.45 = 0.05 from the shoulder, so 0.03 is refused just like a point
    // too far out.
    EXPECT_TRUE(solutions.empty());
    KDL::JntArray out = Limits(6, 42.0);
    EXPECT_EQ(solver_.NearestSolution(Joints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}),
                                      WristAt(Shoulder() + KDL::Vector(0.03, 0, 0)), out),
              -1);
    EXPECT_EQ(out(0), 42.0);

    // Without a forearm nothing is reachable.
    Model::RobDimensions no_forearm = dims_;
    // Both parts go to zero because the forearm length is their sum. The target then lies 0.5 from
    // the shoulder, exactly the upper arm's length, and is still refused.
    no_forearm[11] = no_forearm[14] = 0.0;
    Model::ChainIkSolverPos_VELMO_6 degenerate(no_forearm, Limits(6, -4.0), Limits(6, 4.0));
    EXPECT_EQ(degenerate.InverseKinematics(WristAt(Shoulder() + KDL::Vector(0.5, 0, 0)), solutions), -2);

    // Just outside the folded arm: solved, and the answers reach the target.
    const KDL::Frame near_fold = WristAt(Shoulder() + KDL::Vector(0.0, 0.0501, 0.0));
    // 0.0501 is a tenth of a millimetre outside the inner limit of 0.05, so the arm is almost
    // folded but the full set of eight must come back.
    ASSERT_EQ(solver_.InverseKinematics(near_fold, solutions), 8);
    for (const AnglesData& s : solutions) EXPECT_LT(model_test::PoseError(Fk(Velmo6Joints(s)), near_fold), 1e-9);
}

TEST(VelmoSixIkExact, FullStretchIsAcceptedWithEqualElbowPairs) {
    // Dimensions exact in binary, so the wrist centre lies exactly at full
    // stretch.
    Model::RobDimensions d;
    d[2] = 0.25;
    d[8] = 0.5;
    d[11] = 0.25;
    d[17] = 0.125;
    Model::ChainIkSolverPos_VELMO_6 solver(d, Limits(6, -KDL::PI), Limits(6, KDL::PI));
    const KDL::Chain chain = model_test::VelmoSixChain(d);
    // Without rotation the wrist centre lies 0.125 below the target, at height 0.25, which is the
    // shoulder height d[2]. Its horizontal distance 0.75 equals 0.5 + 0.25, the stretched arm.
    const KDL::Frame target(KDL::Vector(0.75, 0.0, 0.375));
    std::vector<AnglesData> solutions;
    ASSERT_EQ(solver.InverseKinematics(target, solutions), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(solutions[k].angles[2], 0.0);
        EXPECT_LT(model_test::PoseError(model_test::Fk(chain, Velmo6Joints(solutions[k])), target), 1e-12);
        if (k % 4 < 2) {
            // A stretched arm has one elbow position, so elbow-up and elbow-down answers coincide:
            // 0 with 2, 1 with 3, 4 with 6 and 5 with 7.
            for (int j = 0; j < 6; ++j) EXPECT_EQ(solutions[k].angles[j], solutions[k + 2].angles[j]);
        }
    }
    // Every answer has a stretched elbow: singular, so no nearest solution.
    KDL::JntArray out(6);
    KDL::JntArray seed = Velmo6Joints(solutions[1]);
    for (unsigned i = 0; i < 6; ++i) seed(i) += 0.05;
    // Moves the seed's own elbow away from zero. Otherwise the singular seed would already give -1
    // and the singular result would go untested.
    seed(2) = 0.3;
    EXPECT_EQ(solver.NearestSolution(seed, target, out), -1);
}

TEST_F(VelmoSixIk, NearestSolutionFollowsTheSeed) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    // The seed's joint 6 lies a whole turn lower, near -3 pi for a q6 of -pi. The fixture's limits
    // of two turns would refuse such an answer.
    Model::ChainIkSolverPos_VELMO_6 wide(dims_, Limits(6, -4 * KDL::PI), Limits(6, 4 * KDL::PI));
    int solved = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        // Away from stretched and folded elbows and wrists, where two answers
        // lie within the noise of each other.
        bool near_singular = false;
        for (unsigned j : {2U, 4U}) near_singular |= std::fabs(q(j)) < 0.3 || KDL::PI - std::fabs(q(j)) < 0.3;
        if (near_singular) continue;
        const KDL::Frame target = Fk(q);
        KDL::JntArray seed = q;
        // The noise moves the seed off the answer, and the extra turn on joint 6 checks that the
        // solver keeps the seed's turn instead of returning an angle near zero.
        for (unsigned i = 0; i < 6; ++i) seed(i) += noise(rng) + (i == 5 ? -2 * KDL::PI : 0.0);
        KDL::JntArray out(6);
        const int rc = wide.NearestSolution(seed, target, out);
        // Codes -3 and below mean a step refusal, which large noise can cause. Codes -1 and -2 are
        // not excused and fail the next check.
        if (rc <= -3) continue;  // noise beyond the step limit
        ASSERT_EQ(rc, 0) << trial;
        ++solved;
        ASSERT_LT(model_test::PoseError(Fk(out), target), 1e-9);
        for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(out(i), q(i) + (i == 5 ? -2 * KDL::PI : 0.0), 1e-7);
    }
    // Skipped draws are not replaced, so this keeps the test from passing with hardly a pose
    // compared.
    EXPECT_GT(solved, 300);
}

TEST_F(VelmoSixIk, NearestSolutionCodes) {
    const KDL::JntArray q = Joints({0.3, 0.2, 0.9, 0.5, 0.8, -0.2});
    const KDL::Frame target = Fk(q);
    KDL::JntArray out = Limits(6, 42.0);

    // Singular seed: nothing is solved.
    KDL::JntArray seed = q;
    seed(2) = 0.001;
    EXPECT_EQ(solver_.NearestSolution(seed, target, out), -1);
    // Joint 4 83 degrees away: the code tells where the seed joint lay.
    seed = q;
    // The seed's joint 4 is about 1.95 rad here, 8.23 after the added turn and -4.33 after two
    // turns down. These three give -5, -3 and -4 although the joint is equally far from the answer
    // up to whole turns.
    seed(3) = q(3) + 83 * KDL::deg2rad;
    EXPECT_EQ(solver_.NearestSolution(seed, target, out), -5);
    seed(3) += 2 * KDL::PI;
    EXPECT_EQ(solver_.NearestSolution(seed, target, out), -3);
    seed(3) -= 4 * KDL::PI;
    EXPECT_EQ(solver_.NearestSolution(seed, target, out), -4);
    EXPECT_EQ(out(0), 42.0);
    // 74 degrees: accepted, the seed's turn kept.
    seed(3) = q(3) + 74 * KDL::deg2rad - 2 * KDL::PI;
    ASSERT_EQ(solver_.NearestSolution(seed, target, out), 0);
    EXPECT_NEAR(out(3), q(3) - 2 * KDL::PI, 1e-9);

    // Answer within half a degree of the stretched elbow: singular result.
    out = Limits(6, 42.0);
    // 0.004 rad is about 0.23 degrees. The seed q has its elbow at 0.9, so the -1 comes from the
    // answer and not from the seed.
    const KDL::JntArray stretched = Joints({0.3, 0.2, 0.004, 0.5, 0.8, -0.2});
    EXPECT_EQ(solver_.NearestSolution(q, Fk(stretched), out), -1);
    EXPECT_EQ(out(0), 42.0);
    // Out of reach.
    EXPECT_EQ(solver_.CartToJnt(q, GeneralizedFrame{KDL::Frame(KDL::Vector(2, 0, 0)), 0.0}, out), -1);
    // Wrong sizes.
    EXPECT_EQ(solver_.NearestSolution(Limits(5, 0.5), target, out), -1);
    KDL::JntArray short_out = Limits(5, 42.0);
    EXPECT_EQ(solver_.NearestSolution(q, target, short_out), -1);
    EXPECT_EQ(short_out(0), 42.0);
    EXPECT_EQ(out(0), 42.0);
}

TEST_F(VelmoSixIk, LimitsReplacedBySetJntLimit) {
    const KDL::JntArray q = Joints({0.3, 0.2, 0.9, 0.5, 0.8, -0.2});
    const KDL::Frame target = Fk(q);
    KDL::JntArray out = Limits(6, 42.0);

    // Limits of the wrong length are refused and the old ones stay in force: the next call
    // succeeds although q3 = 0.9 lies outside 0.5.
    EXPECT_FALSE(solver_.SetJntLimit(Limits(7, -0.5), Limits(7, 0.5)));
    EXPECT_FALSE(solver_.SetJntLimit(Limits(6, -0.5), Limits(5, 0.5)));
    ASSERT_EQ(solver_.NearestSolution(q, target, out), 0);

    // Of the angles in q, just q3 = 0.9 exceeds 0.85. The error text counts joints from one, so
    // index 2 appears as axis 3.
    ASSERT_TRUE(solver_.SetJntLimit(Limits(6, -0.85), Limits(6, 0.85)));
    out = Limits(6, 42.0);
    EXPECT_EQ(solver_.NearestSolution(q, target, out), -2);
    EXPECT_EQ(out(0), 42.0);
    EXPECT_EQ(solver_.ErrorText(), "第3轴超出运动范围, ");
    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -2);
    EXPECT_EQ(out(0), 42.0);
}

TEST_F(VelmoSixIk, SingularAndRangeTests) {
    const struct {
        double q3, q5;
        bool singular;
    } cases[] = {{0.0087, 1.0, true},  {0.0088, 1.0, false}, {2 * KDL::PI, 1.0, false},
                 {-0.0087, 1.0, true}, {1.0, 0.0087, true},  {1.0, -0.0088, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(solver_.IsSingular(Joints({0, 0, c.q3, 0, c.q5, 0})), c.singular) << c.q3 << " " << c.q5;
    }
    EXPECT_TRUE(solver_.IsSingular(Limits(5, 1.0)));

    ASSERT_TRUE(solver_.SetJntLimit(Limits(6, -1.0), Limits(6, 1.0)));
    unsigned joint = 77;
    // An excess of 1e-10 is tolerated on both sides while 1e-9 below is not, and joint keeps its
    // old value when the range check passes.
    EXPECT_TRUE(solver_.IsInRange(Joints({0, 0, 0, 1.0 + 1e-10, 0, -1.0 - 1e-10}), joint));
    EXPECT_EQ(joint, 77U);
    algo_utils::MotionLogSwitchOn_All();
    model_test::ModelLogCapture log;
    EXPECT_FALSE(solver_.IsInRange(Joints({0, 0, 0, 1.0 + 1e-9, 0, 2.0}), joint));
    // Joint index 5 is out of range as well, but the first offender is reported, counted from zero
    // here.
    EXPECT_EQ(joint, 3U);
    EXPECT_NE(log.Text().find("IsInRange|ik is not in range i=3 q(i)=57.2958 m_max_joint(i)=57.2958 "
                              "m_min_joint(i)=-57.2958"),
              std::string::npos)
        << log.Text();
    EXPECT_FALSE(solver_.IsInRange(Limits(4, 0.0), joint));
    EXPECT_EQ(joint, 4U);
}

TEST_F(VelmoSixIk, ConfJudgeFlags) {
    const KDL::Frame target(KDL::Vector(0.4, 0.1, 0.5));
    const struct {
        double q6;
        int cf6;
    } turn_cases[] = {{2 * KDL::PI + 5e-9, 3}, {2 * KDL::PI + 2e-8, 0}, {KDL::PI / 2, 0},
                      {-KDL::PI / 2, -1},      {-2 * KDL::PI, -4},      {3.0, 1}};
    // cf6 numbers the quarter turn joint 6 lies in. Exactly pi/2 still belongs to quarter 0, and
    // 3.0 lies in quarter 1. An excess of 5e-9 over a full turn still gives 3, while 2e-8 starts
    // again at 0.
    for (const auto& c : turn_cases) {
        ConfData conf;
        ASSERT_EQ(solver_.ConfJudge(Joints({0.1, 0.2, 0.3, 0.4, 0.5, c.q6}), target, conf), 0);
        EXPECT_EQ(conf.cf6, c.cf6) << c.q6;
    }
    ConfData conf;
    conf.cf2 = 17;
    // Stretched wrist: flags still written, wrist bit clear; joint 1 facing
    // away from the wrist centre sets the reach bit.
    ASSERT_EQ(solver_.ConfJudge(Joints({0.25 + KDL::PI, 0.2, -0.3, 2.0, 0.0, 0.0}), target, conf), 0);
    // The wrist centre lies at about 0.245 rad around the base, opposite to joint 1, which gives
    // 4. The negative q3 gives 2. q1 of about 3.39 lies in quarter 2 and q4 = 2.0 in quarter 1,
    // while cf2 keeps its 17.
    EXPECT_EQ(conf.cfx, 4U + 2U);
    EXPECT_EQ(conf.cf1, 2);
    EXPECT_EQ(conf.cf4, 1);
    EXPECT_EQ(conf.cf2, 17);
    EXPECT_EQ(solver_.ConfJudge(Limits(5, 0.3), target, conf), -1);
}

TEST_F(VelmoSixIk, CartToJntWithConfReturnsTheSolutionWithThoseFlags) {
    std::mt19937 rng(99);
    int checked = 0;
    while (checked < 500) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        if (std::fabs(q(2)) < 0.02 || std::fabs(q(4)) < 0.02) continue;
        const KDL::Frame target = Fk(q);
        ConfData conf;
        ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
        KDL::JntArray out(6);
        ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), 0);
        ASSERT_LT(model_test::PoseError(Fk(out), target), 1e-9);
        for (unsigned i = 0; i < 6; ++i) EXPECT_LT(AngleGap(out(i), q(i)), 1e-7) << i;
        ++checked;
    }

    const KDL::JntArray q = Joints({0.4, 0.2, 0.3, 0.5, 0.8, 0.6});
    const KDL::Frame target = Fk(q);
    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
    KDL::JntArray out = Limits(6, 42.0);
    // Joint 6 at 0.6 less one turn is about -5.68 rad, which lies in quarter -4.
    conf.cf6 = -4;  // joint 6 moved one turn down
    ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), 0);
    EXPECT_NEAR(out(5), q(5) - 2 * KDL::PI, 1e-9);

    out = Limits(6, 42.0);
    // The wrong values pile up in the next calls and show which check wins: a bad cf6 alone gives
    // -3, a bad cfx beside it gives -2, and an unreachable target beside both gives -1.
    conf.cf6 = 9;
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -3);
    conf.cfx = 8;
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -2);
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{KDL::Frame(KDL::Vector(2, 0, 0)), 0.0}, conf, out), -1);
    EXPECT_EQ(out(0), 42.0);
    KDL::JntArray short_out(5);
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, short_out), -1);
}

}  // namespace
