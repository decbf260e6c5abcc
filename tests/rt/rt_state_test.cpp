// The real-time controller's own subscription to the state stream.

#include "loopback_source.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Takes a real-time subscription from start to stop against a simulated controller, checking both
// the requests that go out and the values read back. The simulator records each request under its
// name, so a test can tell a call that sent something from one that was settled locally. Replies
// scripted ahead of a start make it fail at a chosen step. SetUp runs the base fixture's set-up
// before starting the robot.
class RtStateTest : public RtFixture<VelmoHnProRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoHnProRobot");
    }
};

TEST_F(RtStateTest, SubscriptionAndTypedReads) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    // With no subscription a read throws; it does not return an error code.
    EXPECT_THROW(rt_->updateRobotState(), RealtimeStateException);
    rt_->startReceiveRobotState({});  // nothing to do
    EXPECT_TRUE(sim_->requests("eci.fields.out").empty());

    rt_->startReceiveRobotState({"q_m", "dq_m"});
    const auto out = sim_->requests("eci.fields.out");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].payload.size(), 2u);
    EXPECT_EQ(out[0].payload[0].asString(), "dq_m");  // set order
    EXPECT_EQ(out[0].payload[1].asString(), "q_m");
    EXPECT_EQ(sim_->requests("eci.pub.start").back().payload.asInt(), 1);

    // Emptying the record makes the zero count below cover the repeated start alone. Order and
    // duplicates don't matter, but a different set while subscribed throws.
    sim_->clearRequests();
    rt_->startReceiveRobotState({"dq_m", "q_m", "q_m"});  // the same set
    EXPECT_EQ(sim_->requestCount(), 0u);
    EXPECT_THROW(rt_->startReceiveRobotState({"q_m"}), RealtimeStateException);

    std::array<double, 7> q{};
    double wrongType = 5.0;
    std::uint64_t ts = 0;
    EXPECT_EQ(rt_->getStateData("q_m", q), 0);
    // q_m fills seven doubles, so a single double is refused with -1 and keeps its 5.0.
    EXPECT_EQ(rt_->getStateData("q_m", wrongType), -1);
    EXPECT_EQ(wrongType, 5.0);
    EXPECT_EQ(rt_->getStateData("tau_m", q), -1);  // not subscribed
    rt_->updateRobotState();
    EXPECT_EQ(rt_->getStateData("ts", ts), 0);
    EXPECT_GT(ts, 0u);

    rt_->stopReceiveRobotState();
    EXPECT_EQ(sim_->requests("eci.pub.stop").size(), 1u);
    EXPECT_THROW(rt_->getStateData("ts", ts), RealtimeStateException);
}

// Every packet starts with "ts" and "errors": named again in the
// subscription, the controller would repeat them and shift every later field.
TEST_F(RtStateTest, NamingTsAndErrorsKeepsTheLaterFieldsInPlace) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    rt_->startReceiveRobotState({"ts", "errors", "q_m"});
    const auto out = sim_->requests("eci.fields.out");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].payload.size(), 1u);
    EXPECT_EQ(out[0].payload[0].asString(), "q_m");
    // Seven distinct values, so a shift by even one double would show.
    const std::array<double, 7> published{0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7};
    ASSERT_TRUE(udp().setField("q_m", tandu::sim::encodeDoubles({published.begin(), published.end()})));
    std::array<double, 7> q{};
    // Packets arrive on their own time and early ones may hold older values, so this polls until
    // the new ones appear.
    EXPECT_TRUE(waitUntil([&] {
        rt_->updateRobotState();
        return rt_->getStateData("q_m", q) == 0 && q == published;
    }));
    // On a timeout this prints the values that differ.
    EXPECT_EQ(q, published);
    rt_->stopReceiveRobotState();
}

TEST_F(RtStateTest, RefusalsRaiseWithTheirTexts) {
    sim_->scriptNext("eci.fields.out", Reply::withCode(-1));
    try {
        rt_->startReceiveRobotState({"q_m"});
        // Without this line a start that doesn't throw would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(3) + " (" +
                                             internal::apiErrorCategory().message(513) + ")"),
                  std::string::npos)
            << e.what();
    }
    // Accepted by the controller, unknown to the schema.
    sim_->scriptNext("eci.fields.out", Reply::withCode(0));
    try {
        rt_->startReceiveRobotState({"no_such_field"});
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find(internal::apiErrorCategory().message(513)), std::string::npos);
    }
    // The field list gets its normal reply; the start request then gets a string as its result,
    // which must raise too.
    sim_->scriptNext("eci.pub.start", Reply::value("later"));
    EXPECT_THROW(rt_->startReceiveRobotState({"q_m"}), RealtimeControlException);
}

}  // namespace
}  // namespace qorvex::testing
