// The in-flight count as claims, give-backs, finish reports and clears move it.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "motion_control/in_flight_points.h"

namespace in_flight_points_test {

using qorvex::internal::motion::InFlightPoints;

// giveBack takes off all that is left of a command's claim, releaseOne a single point of it, and
// clear drops every claim at once.
enum class Op { claim, giveBack, releaseOne, clear };

// One step on the command `id` (claims take `value` points); `changed` is
// what giveBack or releaseOne answer.
struct Step {
    Op op;
    const char* id;
    // Read by claim steps only; the other steps pass 0.
    std::uint32_t value;
    // The total over all commands, not what is left of this step's own command.
    std::uint32_t pointsAfter;
    // Not looked at for claim and clear, which are called without checking an answer.
    bool changed = true;
};

// The name becomes part of the GoogleTest test name, so it must be unique in the list and hold
// only letters, digits and underscores.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

class InFlightSequenceTest : public ::testing::TestWithParam<Sequence> {};

// Each sequence starts on a fresh counter, so no claim carries over from one to the next. The step
// index in the failure text points to the first entry that went wrong.
TEST_P(InFlightSequenceTest, CountsAsEachStepSays) {
    InFlightPoints count;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        switch (step.op) {
            case Op::claim:
                count.claim(step.id, step.value);
                break;
            case Op::giveBack:
                EXPECT_EQ(count.giveBack(step.id), step.changed) << "step " << i;
                break;
            case Op::releaseOne:
                EXPECT_EQ(count.releaseOne(step.id), step.changed) << "step " << i;
                break;
            case Op::clear:
                count.clear();
                break;
        }
        // Checked after every step and not just at the end, since two wrong steps could cancel out
        // in the final total.
        EXPECT_EQ(count.points(), step.pointsAfter) << "step " << i;
    }
}

// Traced for GiveBackAfterFinishReportsTakesOffWhatIsLeft: claims of 3 and 2 make 5, two finish
// reports for l#1 bring it to 3, and giving l#1 back takes off only its last point, leaving the 2
// of l#2. Taking off the original 3 again would end at 0 and eat the other command's points.
INSTANTIATE_TEST_SUITE_P(Steps, InFlightSequenceTest,
                         ::testing::Values(Sequence{"GiveBackTakesOffItsOwnClaim",
                                                    {{Op::claim, "l#1", 5, 5},
                                                     {Op::claim, "l#2", 3, 8},
                                                     {Op::giveBack, "l#1", 0, 3},
                                                     {Op::giveBack, "l#2", 0, 0}}},
                                           Sequence{"ClaimForgottenByAClearLeavesLaterClaims",
                                                    {{Op::claim, "l#1", 5, 5},
                                                     {Op::clear, "", 0, 0},
                                                     {Op::claim, "l#2", 3, 3},
                                                     {Op::giveBack, "l#1", 0, 3, false}}},
                                           Sequence{"EveryClearStartsAnewEvenAtZero",
                                                    {{Op::clear, "", 0, 0},
                                                     {Op::claim, "l#1", 2, 2},
                                                     {Op::clear, "", 0, 0},
                                                     {Op::clear, "", 0, 0},
                                                     {Op::claim, "l#2", 1, 1},
                                                     {Op::giveBack, "l#1", 0, 1, false},
                                                     {Op::giveBack, "l#2", 0, 0}}},
                                           Sequence{"GiveBackAfterFinishReportsTakesOffWhatIsLeft",
                                                    {{Op::claim, "l#1", 3, 3},
                                                     {Op::claim, "l#2", 2, 5},
                                                     {Op::releaseOne, "l#1", 0, 4},
                                                     {Op::releaseOne, "l#1", 0, 3},
                                                     {Op::giveBack, "l#1", 0, 2}}},
                                           Sequence{"ACommandReleasesNoMoreThanItClaimed",
                                                    {{Op::releaseOne, "l#1", 0, 0, false},
                                                     {Op::claim, "l#1", 1, 1},
                                                     {Op::claim, "l#2", 2, 3},
                                                     {Op::releaseOne, "l#1", 0, 2},
                                                     {Op::releaseOne, "l#1", 0, 2, false},
                                                     {Op::releaseOne, "pendant", 0, 2, false}}},
                                           // A late report for a command the clear forgot keeps the points of
                                           // the commands claimed since.
                                           Sequence{"FinishReportOfAForgottenClaimReleasesNothing",
                                                    {{Op::claim, "l#1", 4, 4},
                                                     {Op::clear, "", 0, 0},
                                                     {Op::claim, "l#2", 2, 2},
                                                     {Op::releaseOne, "l#1", 0, 2, false},
                                                     {Op::releaseOne, "l#2", 0, 1},
                                                     {Op::giveBack, "l#1", 0, 1, false},
                                                     {Op::giveBack, "l#2", 0, 0}}}),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// A lost connection ends the claims: each command that still held points is
// handed out once, in the order it was claimed, and a give-back that comes
// later (a send that failed meanwhile) learns that it was, until a clear.
TEST(InFlightPoints, EndAllHandsOutEachHeldCommandOnceInClaimOrder) {
    using Claim = InFlightPoints::Claim;
    InFlightPoints count;
    // The ids follow neither alphabetical nor numeric order, so a counter that kept its claims
    // sorted by id would hand them out in another order and fail below.
    const std::vector<std::string> claimed = {"l#9", "l#3", "j#12", "l#1", "c#7", "l#40", "j#2", "l#5"};
    for (const std::string& id : claimed) count.claim(id, 2);
    // Finished: not in flight any more.
    ASSERT_TRUE(count.releaseOne("l#1"));
    // Each command claimed two points, so it takes two releases before l#1 holds none; after one
    // it would still be handed out.
    ASSERT_TRUE(count.releaseOne("l#1"));
    std::vector<std::string> held = claimed;
    // Position 3 is l#1, the one command that no longer holds points. Keep this index in step with
    // the list above.
    held.erase(held.begin() + 3);

    EXPECT_EQ(count.endAll(), held);
    EXPECT_EQ(count.points(), 0u);
    // The first call already handed out every held command, so a second lost connection must not
    // report them again.
    EXPECT_TRUE(count.endAll().empty());
    // l#9 still held points when the claims were ended, so its late give-back is told so. l#1 had
    // released both of its points before that and therefore counts as forgotten, not ended.
    EXPECT_EQ(count.takeBack("l#9"), Claim::ended);
    EXPECT_EQ(count.takeBack("l#1"), Claim::forgotten);
    EXPECT_FALSE(count.releaseOne("l#3"));

    count.claim("l#41", 1);
    // Only the claim made since the last call comes out; the commands ended earlier are not
    // repeated.
    EXPECT_EQ(count.endAll(), std::vector<std::string>{"l#41"});
    count.claim("l#42", 3);
    EXPECT_EQ(count.takeBack("l#42"), Claim::held);
    // Clearing also drops the memory of ended commands: l#5 was ended by the first endAll and l#41
    // by the last one, and both now answer forgotten.
    count.clear();
    EXPECT_EQ(count.takeBack("l#5"), Claim::forgotten);
    EXPECT_EQ(count.takeBack("l#41"), Claim::forgotten);
}

// Claims, finish reports and give-backs from several threads never lose or
// invent a point.
TEST(InFlightPoints, ConcurrentChangesBalance) {
    InFlightPoints count;
    std::vector<std::thread> threads;
    // The thread number is also the claim size. With 1 point, releaseOne empties the claim and
    // giveBack has nothing left to take; with 4, they take 1 and 3. Either way each round adds up
    // to zero.
    for (std::uint32_t t = 1; t <= 4; ++t) {
        threads.emplace_back([&count, t] {
            for (int i = 0; i < 2000; ++i) {
                // The id is unique to thread and round, so the threads never share a command, only
                // the counter itself.
                const std::string id = "l#" + std::to_string(t) + "-" + std::to_string(i);
                count.claim(id, t);
                count.releaseOne(id);
                count.giveBack(id);
            }
        });
    }
    // Claimed while the workers may still be running, and never given back by them. The total must
    // therefore end at exactly 7; a lost or doubled update would show as another number.
    count.claim("kept", 7);
    // The workers hold a reference to the local counter, so they must all be joined before it is
    // read for the last time or goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count.points(), 7u);
    EXPECT_TRUE(count.giveBack("kept"));
    EXPECT_EQ(count.points(), 0u);
}

}  // namespace in_flight_points_test
