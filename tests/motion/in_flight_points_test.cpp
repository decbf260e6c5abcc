// The in-flight count as claims, give-backs, finish reports and clears move it.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "motion_control/in_flight_points.h"

namespace {

using qorvex::internal::motion::InFlightPoints;

enum class Op { claim, giveBack, releaseOne, clear };

// One step: claims take `value` points and are numbered in order; a give-back
// names the claim by that number.
struct Step {
    Op op;
    std::uint32_t value;
    std::uint32_t pointsAfter;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

class InFlightSequenceTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(InFlightSequenceTest, CountsAsEachStepSays) {
    InFlightPoints count;
    std::vector<InFlightPoints::Claim> claims;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        switch (step.op) {
            case Op::claim:
                claims.push_back(count.claim(step.value));
                break;
            case Op::giveBack:
                count.giveBack(claims.at(step.value));
                break;
            case Op::releaseOne:
                count.releaseOne();
                break;
            case Op::clear:
                count.clear();
                break;
        }
        EXPECT_EQ(count.points(), step.pointsAfter) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InFlightSequenceTest,
    ::testing::Values(Sequence{"GiveBackTakesOffItsOwnClaim",
                               {{Op::claim, 5, 5}, {Op::claim, 3, 8}, {Op::giveBack, 0, 3}, {Op::giveBack, 1, 0}}},
                      Sequence{"ClaimForgottenByAClearLeavesLaterClaims",
                               {{Op::claim, 5, 5}, {Op::clear, 0, 0}, {Op::claim, 3, 3}, {Op::giveBack, 0, 3}}},
                      Sequence{"EveryClearStartsAnewEvenAtZero",
                               {{Op::clear, 0, 0},
                                {Op::claim, 2, 2},
                                {Op::clear, 0, 0},
                                {Op::clear, 0, 0},
                                {Op::claim, 1, 1},
                                {Op::giveBack, 0, 1},
                                {Op::giveBack, 1, 0}}},
                      Sequence{
                          "GiveBackAfterFinishReportsStopsAtZero",
                          {{Op::claim, 3, 3}, {Op::releaseOne, 0, 2}, {Op::releaseOne, 0, 1}, {Op::giveBack, 0, 0}}},
                      Sequence{"FinishReportAtZeroKeepsZero",
                               {{Op::releaseOne, 0, 0},
                                {Op::claim, 1, 1},
                                {Op::releaseOne, 0, 0},
                                {Op::releaseOne, 0, 0},
                                {Op::claim, 2, 2}}},
                      Sequence{"FinishReportsReleaseLaterClaimsAfterAClear",
                               {{Op::claim, 4, 4},
                                {Op::clear, 0, 0},
                                {Op::claim, 2, 2},
                                {Op::releaseOne, 0, 1},
                                {Op::giveBack, 0, 1},
                                {Op::giveBack, 1, 0}}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// Claims and give-backs from several threads never lose or invent a point.
TEST(InFlightPoints, ConcurrentClaimsAndGiveBacksBalance) {
    InFlightPoints count;
    std::vector<std::thread> threads;
    for (std::uint32_t t = 1; t <= 4; ++t) {
        threads.emplace_back([&count, t] {
            for (int i = 0; i < 2000; ++i) count.giveBack(count.claim(t));
        });
    }
    const InFlightPoints::Claim kept = count.claim(7);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count.points(), 7u);
    EXPECT_TRUE(count.giveBack(kept));
    EXPECT_EQ(count.points(), 0u);
}

}  // namespace
