/*
 * Drives the control calls of the motion queue (start, stop, jog, reset, defaults and continue)
 * against a simulated controller. The tests look at the error code, the state the queue reports
 * and the requests that reached the controller. Many of them script one refusal or one silence for
 * a key, check that the queue's own state has not moved, and then repeat the call to see it
 * succeed. The order of steps matters there, because a scripted answer has to be in place before
 * the call that uses it up.
 */
#include <cmath>
#include <limits>
#include <tuple>

#include "motion_fixture.h"

namespace tandu::test {
namespace {

class QueueControlTest : public MotionQueueTest {
protected:
    // Counts what is logged at this moment and does not wait, so it suits requests whose answer
    // the caller already has and requests that must not be sent.
    std::size_t count(const std::string& key) { return sim_->requests(key).size(); }
};

TEST_F(QueueControlTest, StartRunsQueuedMotionAndReportsAnEmptyCache) {
    ASSERT_EQ(queue_->state(), Queue::kReset);
    std::error_code ec;
    // With nothing queued, start reports 768 and the state stays kReset rather than moving to
    // kRunning.
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(768));
    EXPECT_EQ(queue_->state(), Queue::kReset);

    push(makeNode("l", 2), true);
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(queue_->state(), Queue::kRunning);
    auto request = sim_->requests("move.continue").back();
    EXPECT_EQ(request.payload, Json::Value(0));
    // Waiting for both notifications first keeps the inFlight check from racing the feedback of
    // the node made with 2.
    ASSERT_TRUE(observed_.waitForCount(2));
    EXPECT_EQ(queue_->inFlight(), 0);

    // Scripted answers belong to a key, so the stop in between, which sends move.pause, does not
    // use this one up. The start then fails with -20 and the state stays at the kPaused that the
    // stop had set.
    sim_->scriptNext("move.continue", sim::Reply::value(-20));
    queue_->stop(qorvex::StopLevel::stop2, ec);
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(-20));
    EXPECT_EQ(queue_->state(), Queue::kPaused);
}

TEST_F(QueueControlTest, PauseOnlyWhenTheControllerAgrees) {
    push(makeNode("l", 1), true);
    std::error_code ec;
    queue_->start(ec);
    ASSERT_EQ(queue_->state(), Queue::kRunning);

    sim_->scriptNext("move.pause", sim::Reply::value(-1));
    // The controller's -1 is reported as 769 here and not passed through. The queue goes on
    // counting as running, since the controller did not pause.
    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(ec, apiError(769));
    EXPECT_EQ(queue_->state(), Queue::kRunning);

    setRequestTimeout(100ms);
    sim_->scriptNext("move.pause", sim::Reply::never());
    // Silence leaves the state alone just as a refusal does; only the code differs, 263 instead of
    // 769.
    queue_->stop(qorvex::StopLevel::stop0, ec);
    EXPECT_EQ(ec, apiError(263));
    EXPECT_EQ(queue_->state(), Queue::kRunning);
    // Answered requests get the protocol's time again (a slow build may
    // take longer than the short one to answer).
    setRequestTimeout(qorvex::internal::Timeouts().request);

    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(queue_->state(), Queue::kPaused);
    auto pause = sim_->requests("move.pause").back();
    EXPECT_TRUE(pause.payload.isNull());
    EXPECT_FALSE(motion_->values().running);
}

TEST_F(QueueControlTest, StopInResetStateStaysReset) {
    std::error_code ec;
    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(queue_->state(), Queue::kReset);
    // The pause is sent even though nothing runs; it is only the change to kPaused that does not
    // happen.
    EXPECT_EQ(count("move.pause"), 1u);
}

TEST_F(QueueControlTest, JogThenStopEndsTheJogOnce) {
    auto log = captureLog();
    std::error_code ec;
    // The frame is sent as a number, here 3 for toolFrame, while rate and step go out as given,
    // without a change of unit.
    queue_->startJog(qorvex::JogOpt::toolFrame, 1.0, 0.5, 4, true, ec);
    ASSERT_EQ(ec, apiError(0));
    EXPECT_TRUE(queue_->jogging());
    const Json::Value jog = motion_->values().lastJog;
    EXPECT_EQ(jog["space"], Json::Value(3));
    EXPECT_EQ(jog["rate"].asDouble(), 1.0);
    EXPECT_EQ(jog["step"].asDouble(), 0.5);
    EXPECT_EQ(jog["index"], Json::Value(4));
    EXPECT_EQ(jog["direction"], Json::Value(true));

    // A refused stop leaves the jog to be stopped again.
    sim_->scriptNext("move.stop", sim::Reply::value(-1));
    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(ec, apiError(769));
    EXPECT_TRUE(queue_->jogging());
    // The log line stands for a stop that was accepted, so the refused one must leave none. After
    // the repeated stop the count is exactly 1.
    EXPECT_EQ(countLines(log, "stop jogging"), 0u);

    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_FALSE(queue_->jogging());
    EXPECT_FALSE(motion_->values().jogging);
    const auto stops = sim_->requests("move.stop");
    ASSERT_EQ(stops.size(), 2u);
    Json::Value taskSpace(Json::objectValue);
    taskSpace["task_space"] = 1;
    EXPECT_EQ(stops.back().payload, taskSpace);
    EXPECT_EQ(countLines(log, "stop jogging"), 1u);

    // With the jog over, the same call takes the other path and sends move.pause. The count of
    // move.stop stays at 2, one for the refused stop and one for the accepted stop.
    queue_->stop(qorvex::StopLevel::stop2, ec);
    EXPECT_EQ(count("move.pause"), 1u);
    EXPECT_EQ(count("move.stop"), 2u);
}

TEST_F(QueueControlTest, JogArgumentsOutOfRangeSendNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A number out of range is 258, one that is not finite 259.
    const std::tuple<double, double, int> cases[] = {
        {1.0001, 0.5, 258}, {0.005, 0.5, 258}, {0.5, 0.0, 258},
        {0.5, -1.0, 258},   {nan, 0.5, 259},   {0.5, std::numeric_limits<double>::infinity(), 259}};
    for (const auto& [rate, step, code] : cases) {
        std::error_code ec;
        queue_->startJog(qorvex::JogOpt::world, rate, step, 0, false, ec);
        EXPECT_EQ(ec, apiError(code)) << rate << " " << step;
    }
    EXPECT_EQ(count("move.jog"), 0u);
    EXPECT_FALSE(queue_->jogging());

    std::error_code ec;
    sim_->scriptNext("move.jog", sim::Reply::value(-18));
    // These arguments are in range, so the request does go out and the controller's -18 comes back
    // unchanged. A refused jog must not leave the queue marked as jogging, or the next stop would
    // send move.stop instead of move.pause.
    queue_->startJog(qorvex::JogOpt::jointSpace, 0.01, 1.0, 1, false, ec);
    EXPECT_EQ(ec, apiError(-18));
    EXPECT_FALSE(queue_->jogging());
}

TEST_F(QueueControlTest, ResetDropsWaitingNodesOnlyWhenAccepted) {
    // With room for one, the first node goes out and the second is held back, which gives one node
    // in flight and one waiting for the reset to act on.
    queue_->setMaxCacheSize(1);
    push(makeNode("l", 1), true);
    push(makeNode("l", 1), true);
    ASSERT_EQ(Probe::waiting(*queue_), 1u);

    std::error_code ec;
    sim_->scriptNext("move.reset", sim::Reply::value(-16));
    // A refused reset must keep both nodes: the controller still has the first, and dropping the
    // second would lose motion that was queued.
    queue_->reset(true, ec);
    EXPECT_EQ(ec, apiError(-16));
    EXPECT_EQ(Probe::waiting(*queue_), 1u);
    EXPECT_EQ(queue_->inFlight(), 1);

    queue_->reset(true, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(Probe::waiting(*queue_), 0u);
    EXPECT_EQ(queue_->inFlight(), 0);
    EXPECT_EQ(queue_->state(), Queue::kReset);
    // The argument of reset travels as remain_traj. Even with true, the queue's own waiting and
    // in-flight counts go to zero.
    Json::Value remain(Json::objectValue);
    remain["remain_traj"] = true;
    EXPECT_EQ(sim_->requests("move.reset").back().payload, remain);
}

TEST_F(QueueControlTest, DefaultSpeedAndZoneAreSentInMetres) {
    std::error_code ec;
    // Values are divided by 1000 before they are sent, so 250 arrives as 0.25 and the zone of 5 as
    // 0.005.
    queue_->setDefaultSpeed(250, ec);
    EXPECT_EQ(ec, apiError(0));
    queue_->setDefaultZone(5, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_DOUBLE_EQ(motion_->values().defaultSpeed.asDouble(), 0.25);
    EXPECT_DOUBLE_EQ(motion_->values().defaultZone.asDouble(), 0.005);
    EXPECT_EQ(sim_->requests("move.default_speed").back().verb, "s");

    // Here -1 reaches the caller unchanged, unlike in stop, where it turns into 769.
    sim_->scriptNext("move.default_zone", sim::Reply::value(-1));
    queue_->setDefaultZone(5, ec);
    EXPECT_EQ(ec, apiError(-1));
}

TEST_F(QueueControlTest, ContinueRequestRunsOnlyWhenAccepted) {
    push(makeNode("l", 1), true);
    std::error_code ec;
    setRequestTimeout(100ms);
    sim_->scriptNext("move.continue", sim::Reply::never());
    queue_->requestContinue(ec);
    EXPECT_EQ(ec, apiError(263));
    EXPECT_EQ(queue_->state(), Queue::kReset);
    setRequestTimeout(qorvex::internal::Timeouts().request);

    queue_->requestContinue(ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(queue_->state(), Queue::kRunning);
    // start sends 0 with the same key, whereas this call sends no payload.
    EXPECT_TRUE(sim_->requests("move.continue").back().payload.isNull());

    // An off queue stays off.
    queue_->shutdown();
    queue_->requestContinue(ec);
    EXPECT_EQ(queue_->state(), Queue::kOff);
}

TEST_F(QueueControlTest, StartOnAShutDownQueueBringsItUpFirst) {
    queue_->shutdown();
    ASSERT_EQ(queue_->state(), Queue::kOff);
    // Both watches (on at construction, off now) are in before the log is cleared.
    ASSERT_TRUE(sim_->waitForRequestCount("move.last_error_with_setting", 2, kStallDeadline));
    // A watch request arriving after this point would land in the key list below, which has to
    // match exactly.
    sim_->clearRequests();
    std::error_code ec;
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(768));
    EXPECT_EQ(queue_->state(), Queue::kReset);
    std::vector<std::string> keys;
    for (const auto& request : sim_->requests()) keys.push_back(request.key);
    // The reset comes first, then the watch, and the continue last. The continue is sent even
    // though nothing is queued.
    EXPECT_EQ(keys, (std::vector<std::string>{"move.reset", "move.last_error_with_setting", "move.continue"}));

    // Feedback flows again.
    expectPointsReleased();
}

// A refused reset leaves the queue off and its new threads end at once: start
// must neither continue the controller nor claim to run.
TEST_F(QueueControlTest, StartAfterARefusedResetStaysOffAndSendsNoContinue) {
    queue_->shutdown();
    sim_->scriptNext("move.reset", sim::Reply::value(-17));
    // A controller that would take the continue.
    sim_->script("move.continue", sim::Reply::value(0));
    std::error_code ec;
    // The caller gets the code of the failed reset, -17, and not the result of a continue.
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(-17));
    EXPECT_EQ(queue_->state(), Queue::kOff);
    EXPECT_EQ(count("move.continue"), 0u);

    // The next start brings the queue up: its threads release finished points.
    sim_->clearScript("move.continue");
    // With the standing answer to move.continue removed, the empty queue gives 768 again, which
    // shows that this start got past its reset.
    queue_->start(ec);
    EXPECT_EQ(ec, apiError(768));
    EXPECT_EQ(queue_->state(), Queue::kReset);
    EXPECT_EQ(Probe::liveThreads(*queue_), 2);
    expectPointsReleased();
}

TEST_F(QueueControlTest, ResetOfAnOffQueueKeepsItOffUntilInit) {
    queue_->shutdown();
    std::error_code ec;
    // Code 0 only says that the controller accepted the reset; the state stays kOff because a
    // reset does not bring the queue up as init does.
    queue_->reset(true, ec);
    EXPECT_EQ(ec, apiError(0));
    EXPECT_EQ(queue_->state(), Queue::kOff);
    queue_->init();
    EXPECT_EQ(queue_->state(), Queue::kReset);
    EXPECT_FALSE(Probe::liveThreads(*queue_) == 0);
    expectPointsReleased();
}

}  // namespace
}  // namespace tandu::test
