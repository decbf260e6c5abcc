// Feasible arm-angle regions of the seven-joint solver: the region around
// the current arm angle against a brute-force scan of the self-motion, and
// the interval algebra underneath.
#include <gtest/gtest.h>

#include <kdl/utilities/utility.h>

#include <cmath>
#include <random>
#include <vector>

#include "velmo7_fixture.h"

namespace {

using Model::ChainIkSolverPos_7dof;
using Model::Conf_Velmo;
using Model::Interval;
using Model::Q4_ABC;
using Region = std::vector<Interval>;

class PsiRegionTest : public ::testing::Test {
protected:
    velmo7::Arm arm;
    ChainIkSolverPos_7dof& ik = arm.solver;
    std::mt19937 rng{77};
};

void ExpectRegion(const Region& actual, const Region& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].low, expected[i].low, 1e-12) << i;
        EXPECT_NEAR(actual[i].high, expected[i].high, 1e-12) << i;
    }
}

// Every joint but the elbow within [lower, upper] at arm angle psi.
bool Feasible(const KDL::JntArray& q, const KDL::JntArray& lower, const KDL::JntArray& upper) {
    for (unsigned i : {0U, 1U, 2U, 4U, 5U, 6U}) {
        if (!(lower(i) <= q(i) && q(i) <= upper(i))) return false;
    }
    return true;
}

TEST_F(PsiRegionTest, RegionAgreesWithABruteForceScanOfTheSelfMotion) {
    constexpr double kStep = 2e-3;
    std::uniform_real_distribution<double> width(0.1, 2.0);
    int compared = 0;
    int narrow = 0;
    for (int n = 0; n < 150; ++n) {
        const KDL::JntArray q = velmo7::RandomPosture(rng, 2.8, 0.2);
        KDL::JntArray lower(7), upper(7);
        for (unsigned i = 0; i < 7; ++i) {
            lower(i) = std::max(-3.1, q(i) - width(rng));
            upper(i) = std::min(3.1, q(i) + width(rng));
        }
        // The elbow does not move with the arm angle; its limits only need to
        // admit q4.
        lower(3) = -3.1;
        upper(3) = 3.1;
        ASSERT_TRUE(ik.SetJntLimit(lower, upper));

        Interval region{99.0, 99.0};
        const int status = ik.FeasiblePsiRegion(q, region);
        ASSERT_EQ(status, 0) << "sample " << n;

        Conf_Velmo conf;
        double psi = 0.0;
        ASSERT_TRUE(ik.Solve_CurPsi_Conf(q, arm.Fk(q), conf, psi));
        Q4_ABC abc;
        ASSERT_EQ(ik.Compute_Q4_ABC(arm.Fk(q), conf, abc), 0);
        KDL::JntArray at(7);
        auto feasible = [&](double p) {
            ik.Solve_Jnt(conf, p, abc, at);
            return Feasible(at, lower, upper);
        };
        ASSERT_TRUE(feasible(psi));
        double lo = psi, hi = psi;
        while (lo - kStep >= -KDL::PI && feasible(lo - kStep)) lo -= kStep;
        while (hi + kStep <= KDL::PI && feasible(hi + kStep)) hi += kStep;
        // The true border lies within one step beyond the last feasible point.
        EXPECT_LE(region.low, lo + 1e-9) << "sample " << n;
        EXPECT_GE(region.low, std::max(-KDL::PI, lo - kStep) - 1e-9) << "sample " << n;
        EXPECT_GE(region.high, hi - 1e-9) << "sample " << n;
        EXPECT_LE(region.high, std::min(KDL::PI, hi + kStep) + 1e-9) << "sample " << n;
        ++compared;
        if (region.high - region.low < KDL::PI) ++narrow;
    }
    EXPECT_EQ(compared, 150);
    // The limits bind in most samples, so the borders were really compared.
    EXPECT_GT(narrow, 100);
}

TEST_F(PsiRegionTest, WholeCircleWhenNoLimitBinds) {
    ASSERT_TRUE(ik.SetJntLimit(velmo7::Filled(-3.14159), velmo7::Filled(3.14159)));
    // Joint 2 and 6 keep their sign along the self-motion; with joints 1, 3,
    // 5 and 7 unbounded short of the seam, only those seams cut the circle.
    const KDL::JntArray q = velmo7::Joints({0.2, 1.0, 0.1, 1.5, 0.2, 1.0, 0.1});
    Interval region{99.0, 99.0};
    ASSERT_EQ(ik.FeasiblePsiRegion(q, region), 0);
    EXPECT_LT(region.low, region.high);
    double psi = 0.0;
    ASSERT_EQ(ik.GetCurPsi(q, psi), 1);
    EXPECT_LE(region.low, psi);
    EXPECT_GE(region.high, psi);
}

TEST_F(PsiRegionTest, RegionIsLeftUntouchedWhenItCannotBeDetermined) {
    const KDL::JntArray q = velmo7::Joints({0.2, 1.0, 0.1, 1.5, 0.2, 1.0, 0.1});
    Interval region{7.0, 8.0};
    ik.GetCurFeasiblePsiRegion(KDL::JntArray(6), region);
    EXPECT_EQ(region.low, 7.0);

    // Elbow limits narrower than q4: no coefficients, no region.
    KDL::JntArray lower = velmo7::Filled(-3.0), upper = velmo7::Filled(3.0);
    upper(3) = 1.0;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    EXPECT_EQ(ik.FeasiblePsiRegion(q, region), -7);
    ik.GetCurFeasiblePsiRegion(q, region);
    EXPECT_EQ(region.low, 7.0);
    EXPECT_EQ(region.high, 8.0);

    // q outside its own limits: the current arm angle lies in no region.
    upper(3) = 3.0;
    upper(0) = 0.1;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    EXPECT_EQ(ik.FeasiblePsiRegion(q, region), -106);
    EXPECT_EQ(region.low, 7.0);

    // Joint 2 can never reach [3.0, 3.1]: no feasible arm angle at all.
    lower(1) = 3.0;
    upper(1) = 3.1;
    upper(0) = 3.0;
    ASSERT_TRUE(ik.SetJntLimit(lower, upper));
    EXPECT_EQ(ik.FeasiblePsiRegion(q, region), -105);
    ik.GetCurFeasiblePsiRegion(q, region);
    EXPECT_EQ(region.high, 8.0);
}

// ---- interval algebra ----

TEST_F(PsiRegionTest, NormalAngle) {
    EXPECT_DOUBLE_EQ(ChainIkSolverPos_7dof::NormalAngle(3 * KDL::PI), KDL::PI);
    EXPECT_DOUBLE_EQ(ChainIkSolverPos_7dof::NormalAngle(-3 * KDL::PI), -KDL::PI);
    EXPECT_NEAR(ChainIkSolverPos_7dof::NormalAngle(KDL::PI + 0.1), -KDL::PI + 0.1, 1e-15);
    for (double x : {-KDL::PI, -1.0, 0.0, 2.5, KDL::PI}) {
        EXPECT_EQ(ChainIkSolverPos_7dof::NormalAngle(x), x);
    }
    EXPECT_NEAR(ChainIkSolverPos_7dof::NormalAngle(13.0), 13.0 - 4 * KDL::PI, 1e-14);
}

TEST_F(PsiRegionTest, OverlapIntersectionAndUnion) {
    Interval out{5, 5};
    EXPECT_FALSE(ik.RegionOverlap({0, 1}, {1, 2}, out));
    EXPECT_EQ(out.low, 5);
    ASSERT_TRUE(ik.RegionOverlap({0, 2}, {1, 3}, out));
    EXPECT_EQ(out.low, 1);
    EXPECT_EQ(out.high, 2);

    Region result{{9, 9}};
    EXPECT_EQ(ik.RegionSetIntersect({{-3, -1}, {0, 2}}, {{1, 3}, {-2, 0.5}}, result), 0);
    ExpectRegion(result, {{-2, -1}, {1, 2}, {0, 0.5}});  // pairwise order, not merged
    EXPECT_EQ(ik.RegionSetIntersect({{0, 1}}, {{1, 2}}, result), -1);
    EXPECT_TRUE(result.empty());

    Region merged{{-3, -2.5}};
    ik.RegionSetUnion({{0, 1}}, {{3, 4}, {1, 2}}, merged);
    ExpectRegion(merged, {{-3, -2.5}, {0, 2}, {3, 4}});  // appended after what was there
    Region none;
    ik.RegionSetUnion({}, {}, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(PsiRegionTest, PointMembershipClampsWithinTheTolerance) {
    int index = 9;
    double psi = 1.00001;
    EXPECT_TRUE(ik.IsPointInRegion({{-2, -1}, {0, 1}}, psi, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(psi, 1.0);
    psi = 1.1;
    EXPECT_FALSE(ik.IsPointInRegion({{0, 1}}, psi, index));
    EXPECT_EQ(index, -1);
    psi = 2 * KDL::PI + 0.5;  // normalised first
    EXPECT_TRUE(ik.IsPointInRegion({{0, 1}}, psi, index));
    EXPECT_NEAR(psi, 0.5, 1e-15);
}

TEST_F(PsiRegionTest, SingularArmAngleSplitsTheIntervalContainingIt) {
    // at = 0, bt - ct > 0 puts the singular arm angle at 0.
    Region region{{-1, 1}};
    EXPECT_EQ(ik.NumSingularProtect(0.0, 2.0, 1.0, region), 0);
    ExpectRegion(region, {{-1, 0}, {0, 1}});
    Region away{{0.5, 1}};
    EXPECT_EQ(ik.NumSingularProtect(0.0, 2.0, 1.0, away), 0);
    ExpectRegion(away, {{0.5, 1}});
    Region empty;
    EXPECT_EQ(ik.NumSingularProtect(0.0, 2.0, 1.0, empty), -1);
}

TEST_F(PsiRegionTest, CosineTypeJoint) {
    // A negative configuration constrains |q| the same way.
    Region negative, positive;
    ASSERT_EQ(ik.RegionCosineType(0.3, 0.4, 0.2, -2.0, -0.5, negative), 0);
    ASSERT_EQ(ik.RegionCosineType(0.3, 0.4, 0.2, 0.5, 2.0, positive), 0);
    ExpectRegion(negative, positive);
    // Check the borders: cos q = 0.3 s + 0.4 c + 0.2 equals cos 0.5 / cos 2.0.
    for (const Interval& r : positive) {
        for (double p : {r.low, r.high}) {
            if (std::fabs(std::fabs(p) - KDL::PI) < 1e-12) continue;
            const double g = 0.3 * std::sin(p) + 0.4 * std::cos(p) + 0.2;
            EXPECT_TRUE(std::fabs(g - std::cos(0.5)) < 1e-12 || std::fabs(g - std::cos(2.0)) < 1e-12) << p;
        }
    }
    Region whole;
    ASSERT_EQ(ik.RegionCosineType(0.1, 0.0, 0.5, 0.5, 1.5, whole), 0);
    ExpectRegion(whole, {{-KDL::PI, KDL::PI}});
    Region never;
    EXPECT_EQ(ik.RegionCosineType(0.1, 0.0, 0.5, 2.5, 3.0, never), -1);
}

TEST_F(PsiRegionTest, TangentTypeJoint) {
    std::vector<double> roots;
    // q = atan2(0.1 sin psi, 1) never reaches 1 rad.
    EXPECT_EQ(ik.InvTangentSolver(0.1, 0, 0, 0, 0, 1, 1.0, roots), -1);
    EXPECT_TRUE(roots.empty());

    // q = psi - 2.5, monotonic: the lower-limit root lies above the upper's,
    // so the region wraps.
    const double c = std::cos(-2.5), s = std::sin(-2.5);
    Region wrapped;
    ASSERT_EQ(ik.RegionTangentType(c, s, 0, -s, c, 0, -1.0, 1.0, wrapped), 0);
    ExpectRegion(wrapped, {{-KDL::PI, 3.5 - 2 * KDL::PI}, {1.5, KDL::PI}});
    // q = psi + 2: plain interval.
    Region plain;
    ASSERT_EQ(ik.RegionTangentType(std::cos(2.0), std::sin(2.0), 0, -std::sin(2.0), std::cos(2.0), 0, -1.0, 1.0, plain),
              0);
    ExpectRegion(plain, {{-3.0, -1.0}});

    // q = atan2(sin psi, cos psi + 2) swings within +-0.5236 without reaching
    // the seam: limits inside the swing cut it, limits outside do not.
    Region swing;
    ASSERT_EQ(ik.RegionTangentType(1, 0, 0, 0, 1, 2, -1.0, 0.3, swing), 0);
    ASSERT_EQ(swing.size(), 2U);
    for (const Interval& r : swing) {
        if (r.high < KDL::PI - 1e-12) {
            EXPECT_NEAR(std::atan2(std::sin(r.high), std::cos(r.high) + 2), 0.3, 1e-9);
        }
    }
    Region free;
    ASSERT_EQ(ik.RegionTangentType(1, 0, 0, 0, 1, 2, -1.0, 1.0, free), 0);
    ExpectRegion(free, {{-KDL::PI, KDL::PI}});
    Region out_of_reach;
    EXPECT_EQ(ik.RegionTangentType(1, 0, 0, 0, 1, 2, 0.6, 1.0, out_of_reach), -1);
}

TEST_F(PsiRegionTest, JointAngleLimitsFollowTheConfiguration) {
    KDL::JntArray lower = velmo7::Filled(-2.0), upper = velmo7::Filled(2.0);
    Conf_Velmo conf;
    conf.gc2 = 1;
    conf.gc4 = -1;
    conf.gc6 = 1;
    ik.JointAngleLimits(conf, lower, upper);
    EXPECT_EQ(lower(1), 0.0);
    EXPECT_EQ(upper(1), 2.0);
    EXPECT_EQ(lower(3), -2.0);
    EXPECT_EQ(upper(3), 0.0);
    EXPECT_EQ(lower(5), 0.0);
    EXPECT_EQ(lower(0), -2.0);
}

TEST_F(PsiRegionTest, LocatingTheCurrentArmAngle) {
    const Region all{{-KDL::PI, KDL::PI}};
    Interval out{9, 9};
    double psi = 0.2;
    EXPECT_EQ(ik.RegionCurPsiLocate(psi, {{-1, 1}}, all, {{-3, -2}, {0, 0.5}}, all, {{-0.5, 2}}, all, out), 0);
    EXPECT_EQ(out.low, 0.0);
    EXPECT_EQ(out.high, 0.5);
    psi = 0.7;
    EXPECT_EQ(ik.RegionCurPsiLocate(psi, {{-1, 1}}, all, {{0, 0.5}}, all, all, all, out), -1);
    // Regions that only touch at psi leave no interval of positive length.
    psi = 0.5;
    EXPECT_EQ(ik.RegionCurPsiLocate(psi, {{0, 0.5}}, {{0.5, 1}}, all, all, all, all, out), -1);
}

}  // namespace
