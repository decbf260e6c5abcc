// The stop-condition wait: how long waitCondition waits, and that every wait
// gets the time its own conditions call for.

#include <chrono>
#include <optional>

#include "force_fixture.h"

namespace qorvex::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Fc = ForceControl_T<6>;

const std::array<double, 6> kConditionRange{-20, 20, -20, 20, -15, 15};

// The protocol's own time-outs, in whole seconds.
class WaitRuleTest : public VelmoForceControlTest {
protected:
    void SetUp() override {
        VelmoForceControlTest::SetUp();
        auto& timeouts = ForceControlProbe::timeouts(*fc_);
        timeouts.waitLimit = 600s;
        timeouts.conditionUnit = 1s;
        timeouts.conditionMargin = 5s;
    }
};

TEST_F(WaitRuleTest, TheWaitFollowsTheConditionsSetSinceThePreviousWait) {
    enum Kind { force, torque, box, wait };
    struct Step {
        Kind kind;
        double timeout;
        std::chrono::seconds nextWait;  // after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a new object waits up to the limit", {}},
        {"ceil plus the margin", {{force, 10, 15s}, {torque, 2.2, 8s}, {box, 1, 6s}}},
        {"the shortest condition bounds the wait", {{force, 10, 15s}, {torque, 100, 15s}}},
        {"a condition set again replaces its time-out", {{force, 10, 15s}, {force, 100, 105s}}},
        {"never beyond the limit", {{force, 596, 600s}, {box, 600, 600s}}},
        {"each wait starts afresh", {{force, 1, 6s}, {wait, 0, 600s}, {torque, 100, 105s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fc_->waitCondition(ec_);  // starts each case afresh
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case force:
                    fc_->setForceCondition(kConditionRange, true, step.timeout, ec_);
                    break;
                case torque:
                    fc_->setTorqueCondition(kConditionRange, true, step.timeout, ec_);
                    break;
                case box:
                    fc_->setPoseBoxCondition(Frame(), {0, 1, 0, 1, 0, 1}, true, step.timeout, ec_);
                    break;
                case wait:
                    fc_->waitCondition(ec_);
                    break;
            }
            ASSERT_EQ(ec_.value(), 0) << ec_.message();
            EXPECT_EQ(ForceControlProbe::nextWait(*fc_), step.nextWait) << step.timeout;
        }
        if (c.steps.empty()) {
            EXPECT_EQ(ForceControlProbe::nextWait(*fc_), 600s);
        }
    }
}

TEST_F(WaitRuleTest, FailedConditionsLeaveTheWaitUnchanged) {
    fc_->setForceCondition(kConditionRange, true, 10, ec_);
    sim_->script("eci.fc.set", tandu::sim::Reply::error(-5));
    fc_->setTorqueCondition(kConditionRange, true, 2, ec_);
    EXPECT_EQ(ec_.value(), -5);
    controller().change([](auto& v) { v.refusals["posbox_cond"] = -7; });
    sim_->clearScript("eci.fc.set");
    fc_->setPoseBoxCondition(Frame(), kConditionRange, true, 1, ec_);
    EXPECT_EQ(ec_.value(), -7);
    fc_->setForceCondition(kConditionRange, true, 0.5, ec_);
    EXPECT_EQ(ec_.value(), 258);
    EXPECT_EQ(ForceControlProbe::nextWait(*fc_), 15s);
}

TEST_F(WaitRuleTest, ObjectsOfOneRobotKeepTheirOwnWait) {
    auto other = std::make_unique<Fc>(robot_->forceControl());
    fc_->setForceCondition(kConditionRange, true, 10, ec_);
    EXPECT_EQ(ForceControlProbe::nextWait(*other), 600s);
    other->setForceCondition(kConditionRange, true, 1, ec_);
    EXPECT_EQ(ForceControlProbe::nextWait(*fc_), 15s);
    other.reset();
    fc_->fcStart(ec_);
    EXPECT_EQ(ec_.value(), 0);
}

// The wait itself, on a condition unit scaled down to milliseconds; a wait
// that must end with the condition has a margin only a stall reaches, one
// that must time out the short one (see the fixture).
TEST_F(VelmoForceControlTest, WaitEndsWhenTheConditionBecomesTrue) {
    controller().change([](auto& v) { v.conditionMetAfter = 120ms; });
    fc_->setForceCondition(kConditionRange, true, 30, ec_);  // 300 ms and the margin
    const auto start = Clock::now();
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_GE(Clock::now() - start, 120ms);
    EXPECT_EQ(controller().values().waits, 1u);
}

TEST_F(VelmoForceControlTest, ConditionNeverMetTimesOutAndTheNextWaitGetsItsFullTime) {
    // The waits that must time out are short.
    auto& timeouts = ForceControlProbe::timeouts(*fc_);
    const auto patient = timeouts;
    timeouts.waitLimit = 400ms;
    timeouts.conditionMargin = 50ms;
    controller().change([](auto& v) { v.conditionMetAfter.reset(); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto start = Clock::now();
        fc_->waitCondition(ec_);
        EXPECT_EQ(ec_.value(), 263);
        EXPECT_GE(Clock::now() - start, 400ms);
    }

    // A short condition must not cut the wait of later, longer conditions
    // short: the later one, met after 150 ms, waits until a stall.
    fc_->setForceCondition(kConditionRange, true, 1, ec_);  // a 60 ms wait
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), 263);
    controller().change([](auto& v) { v.conditionMetAfter = 150ms; });
    timeouts = patient;
    fc_->setTorqueCondition(kConditionRange, true, 30, ec_);  // 300 ms and the stall deadline
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_NE(log().find("| waitCondition finish (263,"), std::string::npos);
}

TEST_F(VelmoForceControlTest, AnsweredConditionReportsTheControllersCode) {
    controller().change([](auto& v) {
        v.conditionMetAfter = 20ms;
        v.conditionResult = -11;
    });
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), -11);
    controller().change([](auto& v) { v.refusals["wait"] = -12; });
    fc_->waitCondition(ec_);
    EXPECT_EQ(ec_.value(), -12);
    EXPECT_EQ(controller().values().waits, 1u);
}

}  // namespace
}  // namespace qorvex::testing
