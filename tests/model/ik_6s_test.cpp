/*
 * Checks the six-joint closed-form solver by feeding it poses from a separate KDL chain and
 * comparing what comes back. The fixture builds chain and solver from one set of dimensions, so a
 * pose made from known joints has those joints as one of its answers. Random sweeps cover the
 * order of the solutions, the seeded nearest solve and the solve by configuration flags. Fixed
 * cases pin return codes, log records, snapping and the turn helpers. Failure cases fill the
 * output with 42.0 beforehand to show that a failed call leaves it alone.
 */
#include "modelling/kinematics/chainiksolverpos_6s.h"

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
using model_test::WrapToPi;
using AnglesData = Model::ChainIkSolverPosAnalytical::AnglesData;

class SphericalWristIk : public testing::Test {
protected:
    SphericalWristIk()
        : dims_(model_test::SphericalWristDims()),
          chain_(model_test::SphericalWristChain(dims_)),
          solver_(dims_, Limits(6, -2 * KDL::PI), Limits(6, 2 * KDL::PI)) {}

    KDL::Frame Fk(const KDL::JntArray& q) const { return model_test::Fk(chain_, q); }
    KDL::Frame Fk(const AnglesData& a) const {
        return Fk(Joints({a.angles[0], a.angles[1], a.angles[2], a.angles[3], a.angles[4], a.angles[5]}));
    }
    // Steps back by d6 from the flange along its z axis, which the last chain segment lines up
    // with joint 6. The axes of joints 4 to 6 meet in this point, so it depends on joints 1 to 3
    // alone.
    KDL::Vector WristCentre(const KDL::Frame& f) const { return f.p - dims_[15] * f.M.UnitZ(); }
    static KDL::JntArray ToJoints(const AnglesData& a) {
        return Joints({a.angles[0], a.angles[1], a.angles[2], a.angles[3], a.angles[4], a.angles[5]});
    }
    static int Records(const std::string& text, const std::string& prefix) {
        int n = 0;
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++n;
        return n;
    }
    // Largest joint difference with whole turns removed, so an answer of -pi matches a generator
    // at pi.
    static double Gap(const AnglesData& a, const KDL::JntArray& q) {
        double g = 0.0;
        for (unsigned i = 0; i < 6; ++i) g = std::max(g, AngleGap(a.angles[i], q(i)));
        return g;
    }

    // Members are initialised in declaration order, and both the chain and the solver read dims_,
    // so it has to stay first.
    Model::RobDimensions dims_;
    KDL::Chain chain_;
    Model::ChainIkSolverPos_6s solver_;
};

TEST_F(SphericalWristIk, EverySolutionReachesTheTargetInTheDocumentedOrder) {
    std::mt19937 rng(61);
    // Joint 3 angle at which the forearm, 0.64 forward and 0.12 up, lines up with the upper arm:
    // -atan2(0.64, 0.12), about -1.385 rad. The two elbow solutions lie on either side of it.
    const double elbow_threshold = -std::atan2(dims_[9] + dims_[12], dims_[11]);
    int checked = 0;
    int eight = 0;
    while (checked < 3000) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        // With joint 5 at 0 or pi the axes of joints 4 and 6 coincide and only a combination of
        // the two is fixed, so the generating joints could not be found again. Skipped draws do
        // not count towards the 3000.
        if (std::fabs(q(4)) < 0.02 || std::fabs(std::fabs(q(4)) - KDL::PI) < 0.02) continue;
        const KDL::Frame target = Fk(q);
        const KDL::Vector w = WristCentre(target);
        // A wrist centre on the base axis leaves joint 1 undefined.
        if (std::hypot(w.x(), w.y()) < 1e-3) continue;
        std::vector<AnglesData> solutions;
        const int n = solver_.InverseKinematics(target, solutions);
        // A joint 1 candidate contributes two elbow and two wrist choices, hence four. Eight needs
        // the wrist to be within reach both facing it and turned away from it.
        ASSERT_TRUE(n == 4 || n == 8) << n;
        ASSERT_EQ(static_cast<int>(solutions.size()), n);
        eight += n == 8;
        ++checked;

        bool generator_found = false;
        for (int k = 0; k < n; ++k) {
            const AnglesData& s = solutions[k];
            ASSERT_LT(model_test::PoseError(Fk(s), target), 1e-9) << "solution " << k;
            for (double a : s.angles) ASSERT_LE(std::fabs(a), KDL::PI);
            generator_found = generator_found || Gap(s, q) < 1e-7;

            // Wrist pairs: the first has q5 in [0, pi], the second is its flip.
            if (k % 2 == 0) {
                EXPECT_GE(s.angles[4], 0.0);
                // The index k + 1 stays in range because n was asserted to be 4 or 8 and k is even
                // here.
                const AnglesData& flip = solutions[k + 1];
                EXPECT_LT(AngleGap(flip.angles[3], s.angles[3] + KDL::PI), 1e-9);
                EXPECT_NEAR(flip.angles[4], -s.angles[4], 1e-12);
                EXPECT_LT(AngleGap(flip.angles[5], s.angles[5] + KDL::PI), 1e-9);
                // Exact equality is intended: a wrist flip must leave the three arm joints
                // untouched.
                for (int j = 0; j < 3; ++j) EXPECT_EQ(flip.angles[j], s.angles[j]);
            }
            // Flags: reach side by joint-1 candidate, wrist bit by pair position,
            // elbow bit by the fixed threshold.
            ConfData conf;
            ASSERT_EQ(solver_.ConfJudge(ToJoints(s), target, conf), 0);
            // With four solutions the position no longer tells the side, since either joint 1
            // candidate may be the one left. Joint 1 is then either along the wrist direction or
            // pi away from it, and 1.0 separates the two.
            const bool behind = n == 8 ? k >= 4 : std::fabs(AngleGap(s.angles[0], std::atan2(w.y(), w.x()))) > 1.0;
            // For example, k = 5 of eight with joint 3 at -2.0 gives 4 + 2 + 1 = 7.
            const unsigned expected_cfx =
                (behind ? 4U : 0U) + (s.angles[2] < elbow_threshold ? 2U : 0U) + (k % 2 == 1 ? 1U : 0U);
            EXPECT_EQ(conf.cfx, expected_cfx) << "solution " << k;
        }
        ASSERT_TRUE(generator_found);
        if (n == 8) {
            EXPECT_NEAR(solutions[0].angles[0], std::atan2(w.y(), w.x()), 1e-12);
            EXPECT_LT(AngleGap(solutions[4].angles[0], solutions[0].angles[0] + KDL::PI), 1e-12);
        }
    }
    // Makes sure the sweep really exercised the eight-solution order and not just the shorter
    // lists.
    EXPECT_GT(eight, 100);
}

TEST_F(SphericalWristIk, NearestSolutionReturnsTheGeneratorWithTheSeedTurns) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    // Wider limits than the fixture's: joint 4 plus one turn can come close to 3 pi, and already
    // 1.0 + 2 pi = 7.28 would exceed 2 pi.
    Model::ChainIkSolverPos_6s solver(dims_, Limits(6, -3 * KDL::PI), Limits(6, 3 * KDL::PI));
    int solved = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        if (std::fabs(q(4)) < 0.3 || std::fabs(q(4)) > KDL::PI - 0.3) continue;
        // Near the stretched elbow both elbow solutions lie within the noise.
        if (AngleGap(q(2), -std::atan2(dims_[9] + dims_[12], dims_[11])) < 0.2) continue;
        const KDL::Frame target = Fk(q);
        KDL::JntArray seed = q;
        for (unsigned i = 0; i < 6; ++i) seed(i) += noise(rng);
        // Give joint 4 an extra turn: the answer keeps it.
        seed(3) += 2 * KDL::PI;
        KDL::JntArray out(6);
        const int rc = solver.NearestSolution(seed, target, out);
        if (rc == -3) continue;  // the noise pushed a joint over the step limit
        ASSERT_EQ(rc, 0) << trial;
        ++solved;
        ASSERT_LT(model_test::PoseError(Fk(out), target), 1e-9);
        for (unsigned i = 0; i < 6; ++i) {
            // Half a radian is ten times the noise deviation yet well below the pi by which a
            // wrist flip turns joint 4, so a wrong branch or a lost turn shows up.
            EXPECT_LT(std::fabs(out(i) - seed(i)), 0.5) << trial << " joint " << i;
        }
        EXPECT_NEAR(out(3), q(3) + 2 * KDL::PI, 1e-7);
    }
    // Bounds the trials lost to the skips above, which could otherwise empty the test unnoticed.
    EXPECT_GT(solved, 500);
}

TEST_F(SphericalWristIk, NearestSolutionCodes) {
    const KDL::JntArray q = Joints({0.3, 0.2, 0.4, 0.5, 0.9, -0.2});
    const KDL::Frame target = Fk(q);
    KDL::JntArray out = Limits(6, 42.0);

    // Joint 4 of the seed 83 degrees away: refused; 74 degrees: accepted.
    KDL::JntArray seed = q;
    seed(3) += 83 * KDL::deg2rad;
    EXPECT_EQ(solver_.NearestSolution(seed, target, out), -3);
    EXPECT_EQ(out(0), 42.0);
    // Set from q again, not added to the earlier shift. The two cases bracket the step limit
    // between 74 and 83 degrees.
    seed(3) = q(3) + 74 * KDL::deg2rad;
    ASSERT_EQ(solver_.NearestSolution(seed, target, out), 0);
    EXPECT_NEAR(out(3), q(3), 1e-9);

    // Wrist centre on the base axis: -1; out of reach: -2.
    out = Limits(6, 42.0);
    // The position is the axis point (0, 0, 1) plus d6 along the tilted tool axis, so taking d6
    // off again puts the wrist centre exactly on the base axis.
    const KDL::Frame on_axis(KDL::Rotation::RotY(0.3), KDL::Vector(0, 0, 1.0) + 0.1 * KDL::Rotation::RotY(0.3).UnitZ());
    EXPECT_EQ(solver_.NearestSolution(q, on_axis, out), -1);
    // Fully stretched, the arm spans about 0.15 + 0.6 + 0.65 + 0.1 = 1.5, half of the 3.0 asked
    // for.
    EXPECT_EQ(solver_.NearestSolution(q, KDL::Frame(KDL::Vector(3.0, 0.0, 0.5)), out), -2);
    EXPECT_EQ(solver_.CartToJnt(q, GeneralizedFrame{KDL::Frame(KDL::Vector(3.0, 0.0, 0.5)), 0.0}, out), -2);
    EXPECT_EQ(out(0), 42.0);
    // An arm without an upper arm reaches nothing.
    Model::RobDimensions no_upper_arm = dims_;
    no_upper_arm[8] = 0.0;
    Model::ChainIkSolverPos_6s degenerate(no_upper_arm, Limits(6, -4.0), Limits(6, 4.0));
    EXPECT_EQ(degenerate.NearestSolution(q, target, out), -2);

    // Outside the joint limits: -2, nothing written.
    Model::ChainIkSolverPos_6s narrow(dims_, Limits(6, -0.35), Limits(6, 0.35));
    EXPECT_EQ(narrow.NearestSolution(q, target, out), -2);
    EXPECT_EQ(out(0), 42.0);
    // Joints 4 and 5, at 0.5 and 0.9, also exceed 0.35, but the text names just the first
    // offender, joint 3 at 0.4.
    EXPECT_EQ(narrow.ErrorText(), "第3轴超出运动范围, ");

    // Wrong sizes.
    EXPECT_EQ(solver_.NearestSolution(Limits(5, 0.0), target, out), -3);
    KDL::JntArray short_out = Limits(5, 42.0);
    EXPECT_EQ(solver_.NearestSolution(q, target, short_out), -3);
    EXPECT_EQ(short_out(0), 42.0);
    // A longer output keeps its extra entries.
    KDL::JntArray long_out = Limits(7, 42.0);
    ASSERT_EQ(solver_.CartToJnt(q, GeneralizedFrame{target, 0.0}, long_out), 0);
    EXPECT_EQ(long_out(6), 42.0);
}

TEST_F(SphericalWristIk, FailuresAreLoggedWhileTheSwitchIsOn) {
    const KDL::Frame unreachable(KDL::Vector(3.0, 0.0, 0.5));
    std::vector<AnglesData> solutions;
    {
        model_test::ModelLogCapture log;
        // The inner scope ends this silent capture before the second one starts, so the counts
        // below cannot include its lines.
        algo_utils::MotionLogSwitchOff_All();
        EXPECT_EQ(solver_.InverseKinematics(unreachable, solutions), -2);
        EXPECT_EQ(log.Lines(), 0);
    }
    model_test::ModelLogCapture log;
    EXPECT_EQ(solver_.InverseKinematics(unreachable, solutions), -2);
    EXPECT_TRUE(solutions.empty());
    const std::string text = log.Text();
    // Three records for one failure, matching the three texts looked for below.
    EXPECT_EQ(Records(text, "InverseKinematics|"), 3) << text;
    EXPECT_NE(text.find("InverseKinematics|求解K均小于等于0,temp[0]="), std::string::npos) << text;
    EXPECT_NE(text.find("InverseKinematics|wrist="), std::string::npos);
    EXPECT_NE(text.find("InverseKinematics|FLan="), std::string::npos);

    KDL::JntArray out(6);
    // The return code is ignored on purpose: the -2 is looked for in the log record instead.
    solver_.NearestSolution(Limits(6, 0.0), unreachable, out);
    EXPECT_NE(log.Text().find("NearestSolution|SolutionsNum <= 0,SolutionsNum=-2"), std::string::npos);
}

TEST_F(SphericalWristIk, SnapsNearQuarterTurnsAndFlagsQuarterTurnIndices) {
    // Joints 1 and 4 sit a few 1e-9 beyond a quarter turn, close enough to be snapped. The
    // comparison below is exact, so a merely near value would fail.
    const KDL::JntArray q = Joints({KDL::PI / 2 + 5e-9, 0.3, 0.2, -KDL::PI / 2 - 4e-9, 0.7, 0.4});
    std::vector<AnglesData> solutions;
    ASSERT_GT(solver_.InverseKinematics(Fk(q), solutions), 0);
    bool found = false;
    for (const AnglesData& s : solutions) {
        if (s.angles[0] == KDL::PI / 2 && s.angles[3] == -KDL::PI / 2) found = true;
    }
    EXPECT_TRUE(found);

    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(Joints({0.1, 0, 0, KDL::PI / 2, 0.5, 0}), KDL::Frame(KDL::Vector(1, 0, 1)), conf), 0);
    // Plain division and floor would give 1 for pi/2. Here a positive boundary belongs to the
    // quarter below it, so pi/2 gives 0 and 3 pi/2 gives 2, while -pi/2 stays in quarter -1.
    EXPECT_EQ(conf.cf4, 0);
    ASSERT_EQ(solver_.ConfJudge(Joints({0.1, 0, 0, -KDL::PI / 2, 0.5, 3 * KDL::PI / 2}),
                                KDL::Frame(KDL::Vector(1, 0, 1)), conf),
              0);
    EXPECT_EQ(conf.cf4, -1);
    EXPECT_EQ(conf.cf6, 2);
    // A marker value: joint 5 at 5e-11 counts as singular, and the refused call must not touch the
    // flags.
    conf.cfx = 99;
    EXPECT_EQ(solver_.ConfJudge(Joints({0.1, 0, 0, 0.2, 5e-11, 0}), KDL::Frame(KDL::Vector(1, 0, 1)), conf), -1);
    EXPECT_EQ(conf.cfx, 99U);
    EXPECT_EQ(solver_.ConfJudge(Limits(5, 0.3), KDL::Frame(KDL::Vector(1, 0, 1)), conf), -1);
}

TEST_F(SphericalWristIk, CartToJntWithConfReturnsTheSolutionWithThoseFlags) {
    std::mt19937 rng(11);
    int checked = 0;
    while (checked < 500) {
        const KDL::JntArray q = model_test::RandomJoints(rng, 6, -KDL::PI, KDL::PI);
        if (std::fabs(q(4)) < 0.02) continue;
        const KDL::Frame target = Fk(q);
        ConfData conf;
        ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
        KDL::JntArray out(6);
        ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), 0);
        ASSERT_LT(model_test::PoseError(Fk(out), target), 1e-9);
        ConfData got;
        ASSERT_EQ(solver_.ConfJudge(out, target, got), 0);
        // Flags and pose are compared rather than joints, as these are what the caller asked for.
        EXPECT_EQ(got.cfx, conf.cfx);
        EXPECT_EQ(got.cf1, conf.cf1);
        EXPECT_EQ(got.cf4, conf.cf4);
        EXPECT_EQ(got.cf6, conf.cf6);
        ++checked;
    }
}

TEST_F(SphericalWristIk, CartToJntWithConfMovesJointsIntoTheRequestedTurn) {
    const KDL::JntArray q = Joints({0.4, 0.2, 0.3, 0.5, 0.8, 0.6});
    const KDL::Frame target = Fk(q);
    ConfData conf;
    ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
    // Joint 1 at 0.4 goes one turn down to -5.88, which lies in quarter -4. That is one off the
    // requested -3 and still accepted, so the match is not exact.
    conf.cf1 = -3;
    KDL::JntArray out(6);
    ASSERT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), 0);
    EXPECT_NEAR(out(0), q(0) - 2 * KDL::PI, 1e-9);
    EXPECT_NEAR(out(3), q(3), 1e-9);

    // A flag further than the tolerance from every candidate.
    out = Limits(6, 42.0);
    // Within limits of two pi the quarters run from -4 to 3, so 9 is out of reach of the
    // tolerance.
    conf.cf1 = 9;
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -1);
    // A cfx no candidate has inside the limits.
    Model::ChainIkSolverPos_6s narrow(dims_, Limits(6, -1.0), Limits(6, 1.0));
    ASSERT_EQ(solver_.ConfJudge(q, target, conf), 0);
    // Flips the reach side, which turns joint 1 by pi from 0.4 to about -2.74, outside the limits
    // of 1.0. The flags were recomputed first because cf1 had been overwritten.
    conf.cfx ^= 4U;
    EXPECT_EQ(narrow.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, out), -1);
    // Unreachable target and a short output.
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{KDL::Frame(KDL::Vector(3, 0, 0)), 0.0}, conf, out), -1);
    // The output was last filled before the three failing calls above, so this one check covers
    // them all.
    EXPECT_EQ(out(0), 42.0);
    KDL::JntArray short_out(5);
    EXPECT_EQ(solver_.CartToJntWithConf(GeneralizedFrame{target, 0.0}, conf, short_out), -1);
}

TEST_F(SphericalWristIk, ConfigurationHelpers) {
    // Flags 1 and 3 lift an angle that is zero or negative by one turn, and -2 and -4 lower a
    // positive one. The rows with -1, 0 and 4 stay as they are.
    const struct {
        int flag;
        double in, out;
    } turn_cases[] = {
        {1, -0.5, -0.5 + 2 * KDL::PI}, {3, 0.0, 2 * KDL::PI}, {1, 0.5, 0.5},   {-2, 0.5, 0.5 - 2 * KDL::PI},
        {-4, KDL::PI, -KDL::PI},       {-1, 0.5, 0.5},        {0, -0.5, -0.5}, {4, -0.5, -0.5}};
    for (const auto& c : turn_cases) {
        for (int joint : {1, 4, 6}) {
            ConfData conf;
            conf.cf1 = conf.cf4 = conf.cf6 = c.flag;
            AnglesData a;
            a.angles[joint - 1] = c.in;
            solver_.InitConfAngleProcess(conf, joint, a);
            EXPECT_NEAR(a.angles[joint - 1], c.out, 1e-15) << "flag " << c.flag << " joint " << joint;
        }
    }
    ConfData conf;
    conf.cf2 = 1;
    AnglesData a;
    a.angles[1] = -0.5;
    solver_.InitConfAngleProcess(conf, 2, a);
    // The same flag and angle gain a turn on joints 1, 4 and 6, but joint 2 is left alone.
    EXPECT_EQ(a.angles[1], -0.5);

    std::vector<ConfData> flags(4);
    flags[0].cf4 = 2;
    flags[1].cf4 = -1;
    flags[2].cf4 = 0;
    flags[3].cf4 = 2;
    conf.cf4 = 1;
    std::vector<int> out;
    // The 4 selects cf4 for the comparison. Against the requested 1, the values 2, 0 and 2 are one
    // step away and pass, while -1 is two steps away and drops out.
    EXPECT_EQ(solver_.ExpandConfSolver({0, 1, 2, 3}, flags, conf, 4, out), 3);
    EXPECT_EQ(out, (std::vector<int>{0, 2, 3}));
    out.clear();
    EXPECT_EQ(solver_.ExpandConfSolver({}, flags, conf, 4, out), 0);
    EXPECT_EQ(solver_.ExpandConfSolver({0, 1}, flags, conf, 2, out), 0);
    EXPECT_EQ(solver_.ExpandConfSolver({0, 9}, flags, conf, 4, out), 1);  // 9 is not a candidate
    out.clear();
    flags[1].cf2 = 1;
    conf.cf2 = 1;
    // Only candidate 1 was given the requested cf2 of 1.
    EXPECT_EQ(solver_.ExpandConfSolverNew({0, 1, 2}, flags, conf, 2, out), 1);
    EXPECT_EQ(out, std::vector<int>{1});
}

}  // namespace
