/*
 * Exercises the rules an analytical inverse-kinematics base class applies to a derived solver's
 * candidates: default answers, folding by one turn, limit checks, choice of the nearest candidate
 * and the joint callback. ScriptedSolver replaces the kinematics with a list of angles, so a test
 * sets limits and candidates first and then calls the base's methods. Outputs are filled with
 * marker values beforehand, which lets the tests tell a refused call that left them alone from one
 * that wrote. Tests that read log text switch logging on before they capture it.
 */
#include "modelling/kinematics/chainiksolverpos_analytical.h"

#include "model/closed_form_arms.h"
#include "model/model_log_capture.h"

#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>

#include <cmath>
#include <vector>

namespace {

using model_test::Joints;
using model_test::Limits;
using AnglesData = Model::ChainIkSolverPosAnalytical::AnglesData;

// A solver whose candidates are set by the test, to exercise the shared rules.
class ScriptedSolver : public Model::ChainIkSolverPosAnalytical {
public:
    // Writes the base's joint count and limits directly, with the same range for all joints. The
    // base's SetJntLimit would not do, as its default changes nothing.
    ScriptedSolver(unsigned joints, double lower, double upper) {
        m_joint_num = static_cast<int>(joints);
        m_min_joint = Limits(joints, lower);
        m_max_joint = Limits(joints, upper);
    }
    // Appends the script to whatever the caller's vector already holds, and the count covers both.
    // An empty result is reported as -1, the no-solution case.
    int InverseKinematics(const KDL::Frame&, std::vector<AnglesData>& out) override {
        out.insert(out.end(), candidates.begin(), candidates.end());
        return out.empty() ? -1 : static_cast<int>(out.size());
    }
    // Fills from joint 0 without a bounds check, so the list must fit the angles array; entries
    // past the list keep what AnglesData starts with.
    void Add(std::initializer_list<double> angles) {
        AnglesData a;
        int i = 0;
        for (double v : angles) a.angles[i++] = v;
        candidates.push_back(a);
    }
    // Leaves m_joint_num alone, so the arrays passed should have as many rows as the solver has
    // joints.
    void SetLimits(const KDL::JntArray& lower, const KDL::JntArray& upper) {
        m_min_joint = lower;
        m_max_joint = upper;
    }
    void Notify(unsigned joint) const { NotifyJointOutOfLimit(joint); }

    // Order matters: with equal distances the earlier entry wins. Public so that a test can clear
    // it between scenarios.
    std::vector<AnglesData> candidates;
};

// The defaults do not share one convention: CartToJnt answers -1, the next two -100, and others
// return 0 or true without doing anything. In each case the arguments must come back unchanged.
TEST(AnalyticalIkBase, DefaultsReportMissingOperations) {
    ScriptedSolver solver(6, -KDL::PI, KDL::PI);
    KDL::JntArray q = Limits(6, 0.25);
    KDL::JntArray out = Limits(6, 9.0);
    GeneralizedFrame target;
    ConfData conf;
    conf.cfx = 5;

    EXPECT_FALSE(solver.ImplementsCartToJnt());
    EXPECT_EQ(solver.CartToJnt(q, target, out), -1);
    EXPECT_EQ(solver.CartToJntWithConf(target, conf, out), -100);
    EXPECT_EQ(solver.NearestSolution(q, target.frame, out), -100);
    EXPECT_EQ(out(0), 9.0);
    // The return value 0 does not mean that conf was filled; cfx keeps its 5.
    EXPECT_EQ(solver.ConfJudge(q, target.frame, conf), 0);
    EXPECT_EQ(conf.cfx, 5U);
    double psi = 7.0;
    EXPECT_EQ(solver.GetCurPsi(q, psi), 0);
    EXPECT_EQ(psi, 7.0);
    Model::Interval region{1.0, 2.0};
    solver.GetCurFeasiblePsiRegion(q, region);
    EXPECT_EQ(region.low, 1.0);
    EXPECT_TRUE(solver.SetJntLimit(Limits(6, -0.1), Limits(6, 0.1)));
    // The angle 3.0 lies inside the constructor's range of plus or minus pi but outside the 0.1
    // just passed.
    EXPECT_TRUE(solver.CheckAngleIsInLimit(Limits(6, 3.0)));  // limits unchanged
    EXPECT_TRUE(solver.SetInitPara(1, 2.0, 3.0));
}

TEST(AnalyticalIkBase, SolveNearestAngleFoldsOneTurnTowardTheSeed) {
    // The expected value is what the output holds after the call, also on failure, where it equals
    // the candidate. For seed 3 and candidate -3 the gap of 6 exceeds half a turn, and one turn up
    // gives 3.283: too far for limits of pi, accepted for limits of 2 pi. For 10 one turn down
    // gives 3.717, still above pi.
    const struct {
        double lower, upper, seed, candidate;
        bool ok;
        double expected;
    } cases[] = {
        // Folding toward the seed would leave the limits: candidate kept.
        {-KDL::PI, KDL::PI, 3.0, -3.0, true, -3.0},
        {-2 * KDL::PI, 2 * KDL::PI, 3.0, -3.0, true, -3.0 + 2 * KDL::PI},
        {-2 * KDL::PI, 2 * KDL::PI, -3.0, 3.0, true, 3.0 - 2 * KDL::PI},
        // Above the limit: one turn down.
        {-KDL::PI, KDL::PI, 0.0, 7.0, true, 7.0 - 2 * KDL::PI},
        {-KDL::PI, KDL::PI, 0.0, -7.0, true, -7.0 + 2 * KDL::PI},
        // One turn is not enough.
        {-KDL::PI, KDL::PI, 0.0, 10.0, false, 10.0},
        // Exactly at the margin is not strictly inside; a hair within is.
        {-1.0, 1.0, 0.0, 1.0 + 1e-10, false, 1.0 + 1e-10},
        {-1.0, 1.0, 0.0, 1.0 + 0.5e-10, true, 1.0 + 0.5e-10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " candidate " << c.candidate);
        ScriptedSolver solver(1, c.lower, c.upper);
        KDL::JntArray out = Joints({c.candidate});
        EXPECT_EQ(solver.SolveNearestAngle(Joints({c.seed}), out), c.ok);
        // Finer than the limit margin of 1e-10, so clamping 1 + 0.5e-10 to the limit 1 would fail
        // here.
        EXPECT_NEAR(out(0), c.expected, 1e-12);
    }
}

TEST(AnalyticalIkBase, SolveNearestAngleNeverWritesOnFailure) {
    ScriptedSolver solver(3, -KDL::PI, KDL::PI);
    // Joint 0 would fold, joint 1 cannot: nothing of the fold is kept.
    KDL::JntArray out = Joints({7.0, 10.0, 0.0});
    // Joint 0 would fold to 7 - 2 pi = 0.717 and fit, but joint 1 only reaches 3.717. The output
    // therefore cannot be updated joint by joint before all have passed.
    EXPECT_FALSE(solver.SolveNearestAngle(Limits(3, 0.0), out));
    EXPECT_EQ(out(0), 7.0);

    // Row counts that differ, and limits shorter than the joint vector.
    KDL::JntArray seven = Limits(7, 0.5);
    EXPECT_FALSE(solver.SolveNearestAngle(Limits(6, 0.0), seven));
    EXPECT_EQ(seven(0), 0.5);
    KDL::JntArray four = Limits(4, 0.5);
    // Seed and output agree on four rows here; it is the three stored limits that are too few.
    EXPECT_FALSE(solver.SolveNearestAngle(Limits(4, 0.0), four));
    EXPECT_EQ(four(3), 0.5);
    KDL::JntArray none;
    // Empty arrays have no joint that could fail, so the answer is true even though the solver has
    // three joints.
    EXPECT_TRUE(solver.SolveNearestAngle(KDL::JntArray(), none));
}

TEST(AnalyticalIkBase, CheckAngleIsInLimitNamesTheFirstJointOutside) {
    ScriptedSolver solver(4, -1.0, 1.0);
    // This check accepts an angle exactly 1e-10 beyond the limit, which SolveNearestAngle refuses
    // in the cases above.
    EXPECT_TRUE(solver.CheckAngleIsInLimit(Joints({1.0 + 1e-10, -1.0 - 1e-10, 0.0, 0.0})));
    EXPECT_TRUE(solver.ErrorText().empty());

    algo_utils::MotionLogSwitchOn_All();
    model_test::ModelLogCapture log;
    EXPECT_FALSE(solver.CheckAngleIsInLimit(Joints({0.0, 0.5, 1.5, 2.0})));
    // Joints 2 and 3 are both outside, and only the first is named. The message counts axes from
    // one, so index 2 becomes 3.
    EXPECT_EQ(solver.ErrorText(), "第3轴超出运动范围, ");
    // The log counts from zero and prints degrees: 1 rad is 57.2958 and 1.5 rad is 85.9437.
    EXPECT_NE(log.Text().find("i=2 min_joint(i)=-57.2958 max_joint(i)=57.2958 OutJointPose(i)=85.9437"),
              std::string::npos)
        << log.Text();
    // A later pass keeps the old message.
    EXPECT_TRUE(solver.CheckAngleIsInLimit(Limits(4, 0.0)));
    EXPECT_EQ(solver.ErrorText(), "第3轴超出运动范围, ");
    // A joint beyond the stored limits is never read past the end.
    EXPECT_FALSE(solver.CheckAngleIsInLimit(Limits(5, 0.0)));
    EXPECT_EQ(solver.ErrorText(), "第5轴超出运动范围, ");
}

// Return codes: 0 for a solution, -1 for no candidate or arrays that are too short, -2 when
// candidates exist but none fits the limits.
TEST(AnalyticalIkBase, CartToJntNearestChoosesTheClosestFoldedCandidate) {
    ScriptedSolver solver(2, -2 * KDL::PI, 2 * KDL::PI);
    GeneralizedFrame target;
    KDL::JntArray out = Limits(2, 42.0);

    // No candidate at all.
    algo_utils::MotionLogSwitchOn_All();
    {
        model_test::ModelLogCapture log;
        EXPECT_EQ(solver.CartToJntNearest(Limits(2, 0.0), target, out), -1);
        EXPECT_NE(log.Text().find("逆解无解"), std::string::npos);
    }
    EXPECT_EQ(out(0), 42.0);

    // -3.0 folds to -3.0 + 2 pi near the seed 3.0 and beats 2.0; the folded
    // value is what the caller gets.
    solver.Add({2.0, 0.0});
    solver.Add({-3.0, 0.0});
    // Distances from the seed 3.0 are 1.0 for the first candidate and 0.283 for the second once
    // folded. Compared unfolded, at 6.0, the second would lose.
    ASSERT_EQ(solver.CartToJntNearest(Joints({3.0, 0.0}), target, out), 0);
    EXPECT_NEAR(out(0), -3.0 + 2 * KDL::PI, 1e-12);
    EXPECT_EQ(out(1), 0.0);

    // Equal distances: the earlier candidate.
    solver.candidates.clear();
    solver.Add({0.5, 0.0});
    solver.Add({-0.5, 0.0});
    ASSERT_EQ(solver.CartToJntNearest(Limits(2, 0.0), target, out), 0);
    EXPECT_EQ(out(0), 0.5);

    // Nothing fits the limits.
    solver.SetLimits(Limits(2, -0.1), Limits(2, 0.1));
    out = Limits(2, 42.0);
    EXPECT_EQ(solver.CartToJntNearest(Limits(2, 0.0), target, out), -2);
    EXPECT_EQ(out(0), 42.0);

    // Seed or output shorter than the joint count.
    solver.SetLimits(Limits(2, -4.0), Limits(2, 4.0));
    EXPECT_EQ(solver.CartToJntNearest(Limits(1, 0.0), target, out), -1);
    KDL::JntArray short_out = Limits(1, 42.0);
    EXPECT_EQ(solver.CartToJntNearest(Limits(2, 0.0), target, short_out), -1);
    EXPECT_EQ(short_out(0), 42.0);
}

TEST(AnalyticalIkBase, CallbackReplacedAndEmptyOneSkipped) {
    ScriptedSolver solver(6, -1.0, 1.0);
    solver.Notify(3);  // the do-nothing default
    std::vector<unsigned> seen;
    solver.SetCallBack([&seen](unsigned j) { seen.push_back(j); });
    solver.Notify(4);
    EXPECT_EQ(seen, std::vector<unsigned>{4});
    // Calling an empty std::function throws std::bad_function_call, so the notification has to
    // test for it. The count staying at 1 shows that the former callback is gone too.
    solver.SetCallBack(std::function<void(unsigned)>());
    EXPECT_NO_THROW(solver.Notify(5));
    EXPECT_EQ(seen.size(), 1U);
}

}  // namespace
