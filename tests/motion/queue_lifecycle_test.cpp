/*
 * Checks how the motion queue comes up and goes down: what construction sends, how its two threads
 * end on shutdown and return on init, and what happens when an observer makes these calls from
 * inside a notification. In the observer tests a hook runs queue calls on the notification thread
 * and a promise tells the test thread how far it got. Feedback sent after a restart then shows
 * whether the new threads deliver it.
 */
#include <future>
#include <thread>

#include "motion_fixture.h"

namespace tandu::test {
namespace {

class QueueLifecycleTest : public MotionQueueTest {};

TEST_F(QueueLifecycleTest, ConstructionAsksTheInterfaceResetsAndWatches) {
    EXPECT_TRUE(queue_->waitReply());
    EXPECT_EQ(queue_->state(), Queue::kReset);
    EXPECT_TRUE(Probe::observing(*queue_));
    // The watch is not answered: wait for its arrival.
    ASSERT_TRUE(sim_->waitForRequestCount("move.last_error_with_setting", 1, kStallDeadline));
    std::vector<std::string> verbs;
    for (const auto& request : sim_->requests()) verbs.push_back(request.verb + ":" + request.key);
    EXPECT_EQ(verbs, (std::vector<std::string>{"imol:move", "c:move.reset", "w:move.last_error_with_setting"}));
    Json::Value remain(Json::objectValue);
    remain["remain_traj"] = false;
    // Construction asks for a reset with remain_traj false; the value is true only when a caller
    // passes it to reset.
    EXPECT_EQ(sim_->requests("move.reset")[0].payload, remain);
    EXPECT_EQ(sim_->requests("move.last_error_with_setting")[0].payload, Json::Value(true));

    // This is a test helper and not the queue's own start; after it, waitReply changes from the
    // true seen above to false.
    start(12);
    EXPECT_FALSE(queue_->waitReply());
}

TEST_F(QueueLifecycleTest, ShutdownJoinsBothThreadsAndInitStartsAgain) {
    queue_->shutdown();
    EXPECT_EQ(queue_->state(), Queue::kOff);
    EXPECT_FALSE(Probe::threadsJoinable(*queue_));
    EXPECT_EQ(Probe::liveThreads(*queue_), 0);
    EXPECT_FALSE(Probe::observing(*queue_));
    // The first of the two is the watch switched on by construction, the second the one switched
    // off by shutdown.
    ASSERT_TRUE(sim_->waitForRequestCount("move.last_error_with_setting", 2, kStallDeadline));
    EXPECT_EQ(sim_->requests("move.last_error_with_setting").back().payload, Json::Value(false));

    // A second shutdown and an init on a running queue change nothing.
    queue_->shutdown();
    queue_->init();
    // One reset came from construction and one from the init after the shutdown. The init that
    // follows finds the queue up and must not add a third.
    EXPECT_EQ(sim_->requests("move.reset").size(), 2u);
    queue_->init();
    EXPECT_EQ(sim_->requests("move.reset").size(), 2u);
    EXPECT_EQ(queue_->state(), Queue::kReset);
    EXPECT_EQ(Probe::liveThreads(*queue_), 2);

    expectPointsReleased(2);
}

TEST_F(QueueLifecycleTest, InitAfterAFailedResetJoinsTheEndedThreads) {
    // The fixture's queue goes first, so that the scripted refusal meets the reset sent by the new
    // queue's constructor.
    queue_.reset();
    sim_->scriptNext("move.reset", sim::Reply::value(-17));
    queue_ = std::make_unique<Queue>(service_);
    // The observer was set on the queue just destroyed, so the new one needs it again.
    queue_->setObserverEvent(observed_.observer());
    EXPECT_EQ(queue_->state(), Queue::kOff);

    // A thread that has ended is still joinable, and assigning over a joinable std::thread
    // terminates the program. The ended threads therefore have to be joined before new ones take
    // their place.
    queue_->init();
    EXPECT_EQ(queue_->state(), Queue::kReset);
    EXPECT_EQ(Probe::liveThreads(*queue_), 2);
    expectPointsReleased();
}

// An observer that takes the robot off line runs on the notification thread,
// which cannot join itself.
TEST_F(QueueLifecycleTest, ObserverMayShutTheQueueDownAndBringItBack) {
    std::promise<void> shutDown;
    observed_.setHook([&](const Queue::ExecuteInfo& info) {
        // The hook acts on one id only, because a second set_value on the same promise would
        // throw.
        if (idOf(info) == "off") {
            queue_->shutdown();
            shutDown.set_value();
        }
    });
    motion_->sendFeedback(sim::MotionSim::feedback("off", 0, "finish"));
    // The wait has a limit, so a shutdown that blocks on its own thread fails the test instead of
    // hanging it.
    ASSERT_EQ(shutDown.get_future().wait_for(kStallDeadline), std::future_status::ready);
    ASSERT_TRUE(observed_.waitForId("off"));
    EXPECT_EQ(queue_->state(), Queue::kOff);

    observed_.setHook(nullptr);
    queue_->init();
    EXPECT_EQ(queue_->state(), Queue::kReset);
    motion_->sendFeedback(sim::MotionSim::feedback("on", 0, "finish"));
    ASSERT_TRUE(observed_.waitForId("on"));

    // And from the notification thread again: start() after a shutdown there.
    std::promise<void> restarted;
    observed_.setHook([&](const Queue::ExecuteInfo& info) {
        if (idOf(info) == "restart") {
            queue_->shutdown();
            std::error_code ignored;
            queue_->start(ignored);
            restarted.set_value();
        }
    });
    motion_->sendFeedback(sim::MotionSim::feedback("restart", 0, "finish"));
    ASSERT_EQ(restarted.get_future().wait_for(kStallDeadline), std::future_status::ready);
    // The hook refers to a promise local to this test, so it is removed before later feedback can
    // call it again.
    observed_.setHook(nullptr);
    EXPECT_EQ(queue_->state(), Queue::kReset);
    motion_->sendFeedback(sim::MotionSim::feedback("after", 0, "finish"));
    EXPECT_TRUE(observed_.waitForId("after"));
}

TEST_F(QueueLifecycleTest, DestructionWaitsForAQueueThreadThatReleasedItself) {
    std::promise<void> entered;
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future();
    observed_.setHook([&](const Queue::ExecuteInfo& info) {
        if (idOf(info) != "off") return;
        queue_->shutdown();
        entered.set_value();
        // Holds the notification thread inside the observer until proceed is set, or until the
        // deadline passes.
        proceedFuture.wait_for(kStallDeadline);
    });
    motion_->sendFeedback(sim::MotionSim::feedback("off", 0, "finish"));
    ASSERT_EQ(entered.get_future().wait_for(kStallDeadline), std::future_status::ready);
    // The notification thread is still inside the observer; destruction must
    // wait for it rather than free the queue under it.
    std::thread destroyer([&] { queue_.reset(); });
    proceed.set_value();
    destroyer.join();
    EXPECT_FALSE(queue_);
}

}  // namespace
}  // namespace tandu::test
