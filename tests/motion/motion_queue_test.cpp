#include <future>
#include <map>
#include <set>
#include <thread>

#include "motion_fixture.h"

namespace tandu::test {
namespace {

class QueueTest : public MotionQueueTest {
protected:
    // A finish report for a command this queue did not make; it reaches the
    // observer after everything the controller sent before it.
    void sendSentinel() { motion_->sendFeedback(sim::MotionSim::feedback("sentinel", 0, "finish")); }
};

TEST(MotionIds, DrawFromOneProcessWideCounterStartingAtZero) {
    std::string first = "l";
    std::string second = "j";
    Queue::_makeID(first);
    Queue::_makeID(second);
    // Only a process that has drawn no id before starts at 0 (ctest runs
    // each test in a process of its own).
    if (!idsDrawn()) {
        EXPECT_EQ(first, "l#0");
        EXPECT_EQ(second, "j#1");
    }
    const auto number = [](const std::string& id) { return std::stoul(id.substr(id.find('#') + 1)); };
    EXPECT_EQ(number(second), number(first) + 1);

    // Concurrent draws never repeat a number.
    std::vector<std::vector<std::string>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& ids : drawn) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < 500; ++i) {
                std::string id = "absj";
                Queue::_makeID(id);
                ids.push_back(id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> unique;
    for (const auto& ids : drawn) unique.insert(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), 2000u);
}

TEST_F(QueueTest, CacheSizeIsClampedToOneThroughThreeHundred) {
    EXPECT_EQ(queue_->maxCacheSize(), 100);
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {1000, 300}, {150, 150}, {300, 300}, {1, 1}};
    for (const auto& [given, stored] : cases) {
        queue_->setMaxCacheSize(given);
        EXPECT_EQ(queue_->maxCacheSize(), stored) << given;
    }
}

TEST_F(QueueTest, SendsCarryTheStringIdAndPayloadExactlyOnce) {
    Node node = makeNode("l", 2);
    const std::string id = node.id;
    const Json::Value payload = node.payload;
    EXPECT_EQ(push(std::move(node), false), apiError(0));
    ASSERT_TRUE(motion_->waitForReceived(1, kStallDeadline));
    auto request = sim_->waitForRequest("move.l", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, Json::Value(id));
    EXPECT_EQ(request->message["c"], payload);
    EXPECT_EQ(queue_->inFlight(), 2);
    EXPECT_EQ(motion_->values().received, std::vector<std::string>{id});
}

struct FlowCase {
    int cache;
    int pointsPerNode;
};

class FlowControlTest : public QueueTest, public ::testing::WithParamInterface<FlowCase> {};

// Nodes leave while fewer points than the cache size are in flight, whatever
// their own size; the next waits until enough points are reported finished.
TEST_P(FlowControlTest, NodeWaitsUntilEnoughPointsFinish) {
    const auto [cache, points] = GetParam();
    queue_->setMaxCacheSize(cache);
    const int atOnce = (cache + points - 1) / points;
    const int total = atOnce + 2;
    std::vector<std::string> pushed;
    for (int i = 0; i < total; ++i) {
        Node node = makeNode("l", points);
        pushed.push_back(node.id);
        push(std::move(node), false);
    }
    EXPECT_EQ(queue_->inFlight(), atOnce * points);
    EXPECT_EQ(Probe::waiting(*queue_), static_cast<std::size_t>(total - atOnce));
    ASSERT_TRUE(motion_->waitForReceived(atOnce, kStallDeadline));

    // Down to exactly the cache size: still no room.
    const int excess = atOnce * points - cache;
    ASSERT_EQ(motion_->finishNext(excess), static_cast<std::size_t>(excess));
    ASSERT_TRUE(observed_.waitForCount(excess));
    EXPECT_EQ(queue_->inFlight(), cache);
    EXPECT_EQ(Probe::waiting(*queue_), static_cast<std::size_t>(total - atOnce));

    // One more point finished: the oldest waiting node goes.
    ASSERT_EQ(motion_->finishNext(1), 1u);
    ASSERT_TRUE(motion_->waitForReceived(atOnce + 1, kStallDeadline));
    EXPECT_EQ(Probe::waiting(*queue_), static_cast<std::size_t>(total - atOnce - 1));
    ASSERT_TRUE(waitForInFlight(cache - 1 + points));

    // The controller runs everything: no point stays counted.
    std::error_code ec;
    queue_->start(ec);
    ASSERT_EQ(ec, apiError(0));
    ASSERT_TRUE(motion_->waitForFinished(static_cast<std::size_t>(total * points), kStallDeadline));
    ASSERT_TRUE(observed_.waitForCount(static_cast<std::size_t>(total * points)));
    EXPECT_EQ(queue_->inFlight(), 0);
    EXPECT_EQ(Probe::waiting(*queue_), 0u);
    EXPECT_EQ(motion_->values().received, pushed);
}

INSTANTIATE_TEST_SUITE_P(CacheSizes, FlowControlTest,
                         ::testing::Values(FlowCase{1, 1}, FlowCase{100, 30}, FlowCase{300, 100}),
                         [](const auto& info) {
                             return "cache" + std::to_string(info.param.cache) + "_points" +
                                    std::to_string(info.param.pointsPerNode);
                         });

TEST_F(QueueTest, NodeBehindAWaitingNodeWaitsEvenWithRoom) {
    // Without a send thread, only the push decides.
    queue_->shutdown();
    queue_->setMaxCacheSize(1);
    Probe::setInFlight(*queue_, 1, "l#held");
    Node first = makeNode("l", 1);
    const std::string firstId = first.id;
    push(std::move(first), false);
    Probe::setInFlight(*queue_, 0, "l#held");
    Node second = makeNode("l", 1);
    const std::string secondId = second.id;
    push(std::move(second), false);
    EXPECT_EQ((std::vector<std::string>{firstId, secondId}), Probe::waitingIds(*queue_));
    EXPECT_TRUE(motion_->values().received.empty());
}

// One pusher racing the send thread: with a cache of one point the send
// thread sends most nodes, and a push must never overtake the node it is
// sending.
TEST_F(QueueTest, OnePusherKeepsPushOrderAgainstTheSendThread) {
    queue_->setMaxCacheSize(1);
    std::vector<std::string> pushed;
    Node first = makeNode("l", 1);
    pushed.push_back(first.id);
    push(std::move(first), false);
    std::error_code ec;
    queue_->start(ec);
    ASSERT_EQ(ec, apiError(0));
    for (int i = 0; i < 300; ++i) {
        Node node = makeNode("l", 1);
        pushed.push_back(node.id);
        push(std::move(node), false);
    }
    ASSERT_TRUE(motion_->waitForFinished(pushed.size(), kStallDeadline));
    EXPECT_EQ(motion_->values().received, pushed);
    ASSERT_TRUE(observed_.waitForCount(pushed.size()));
    EXPECT_EQ(queue_->inFlight(), 0);
}

// Several appending threads with acknowledged immediate sends: every node
// arrives once, each thread's in its push order, and once the controller has
// finished everything no point is left counted (a finish that overtakes its
// acknowledgement must not leak a point).
TEST_F(QueueTest, AppendingThreadsKeepOrderAndLeakNoPoints) {
    ASSERT_TRUE(queue_->waitReply());
    queue_->setMaxCacheSize(5);
    Node first = makeNode("l", 1);
    const std::string firstId = first.id;
    push(std::move(first), true);
    std::error_code ec;
    queue_->start(ec);
    ASSERT_EQ(ec, apiError(0));

    constexpr int kThreads = 4;
    constexpr int kNodes = 60;
    std::vector<std::vector<std::string>> pushed(kThreads);
    std::atomic<int> totalPoints{1};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNodes; ++i) {
                const int points = 1 + (i + t) % 3;
                Node node = makeNode("t" + std::to_string(t) + "-", points);
                pushed[t].push_back(node.id);
                totalPoints += points;
                if (push(std::move(node), true)) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(motion_->waitForFinished(static_cast<std::size_t>(totalPoints.load()), kStallDeadline));
    ASSERT_TRUE(waitForInFlight(0));
    EXPECT_EQ(Probe::waiting(*queue_), 0u);

    const auto received = motion_->values().received;
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kThreads * kNodes + 1));
    EXPECT_EQ(received.front(), firstId);
    std::map<std::string, std::vector<std::string>> byThread;
    for (const auto& id : received) byThread[id.substr(0, id.find('-'))].push_back(id);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(byThread["t" + std::to_string(t)], pushed[t]) << t;
}

// Order needs only the bytes written in order: an acknowledgement the
// controller is slow to give holds up its own pusher, not a second pusher,
// the send thread or shutdown.
TEST_F(QueueTest, PendingAcknowledgementStallsNeitherOtherSendersNorShutdown) {
    ASSERT_TRUE(queue_->waitReply());
    // The held acknowledgement must not time out before the lost connection
    // ends its wait: only a stall may outlast the steps below.
    setRequestTimeout(kStallDeadline);
    sim_->scriptNext("move.l", sim::Reply::never());
    auto pending = std::async(std::launch::async, [this] { return push(makeNode("l", 1), true); });
    ASSERT_TRUE(sim_->waitForRequest("move.l", kStallDeadline));

    EXPECT_EQ(push(makeNode("l", 1), true), apiError(0));
    // A node waiting behind another: the send thread sends both.
    Probe::enqueue(*queue_, makeNode("l", 1));
    push(makeNode("l", 1), false);
    EXPECT_TRUE(motion_->waitForReceived(3, kStallDeadline));
    queue_->shutdown();
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout) << "the others waited for the acknowledgement";

    // The lost connection ends the wait at once.
    sim_->dropConnections();
    EXPECT_EQ(pending.get(), apiError(263));
}

// A reset forgets every point in flight; a send refused after it gives back
// only what it claimed itself, which the reset already forgot, never points
// claimed since.
TEST_F(QueueTest, SendRefusedAfterAResetLeavesLaterClaimsCounted) {
    ASSERT_TRUE(queue_->waitReply());
    // The held acknowledgement ends with the refusal below, not a time-out.
    setRequestTimeout(kStallDeadline);
    sim_->scriptNext("move.l", sim::Reply::never());
    Node early = makeNode("l", 5);
    const std::string earlyId = early.id;
    auto pending = std::async(std::launch::async, [&] { return push(std::move(early), true); });
    ASSERT_TRUE(sim_->waitForRequest("move.l", kStallDeadline));

    std::error_code ec;
    queue_->reset(true, ec);
    ASSERT_EQ(ec, apiError(0));
    EXPECT_EQ(push(makeNode("l", 3), true), apiError(0));
    ASSERT_EQ(queue_->inFlight(), 3);

    Json::Value refusal(Json::objectValue);
    refusal["c"]["move.l"] = -1;
    refusal["id"] = earlyId;
    sim_->push(refusal);
    EXPECT_EQ(pending.get(), apiError(-1));
    EXPECT_EQ(queue_->inFlight(), 3);
}

TEST_F(QueueTest, WaitCommandNodesAreNeverCounted) {
    Node wait = makeNode("wait", 1);
    wait.counted = false;
    wait.payload = Json::Value();
    wait.payload["move.wait"]["duration"] = 0.5;
    EXPECT_EQ(push(std::move(wait), false), apiError(0));
    ASSERT_TRUE(motion_->waitForReceived(1, kStallDeadline));
    EXPECT_EQ(queue_->inFlight(), 0);
}

// The waiting form reports the controller's answer to the pusher.
TEST_F(QueueTest, AcknowledgedSendReportsRefusalsWithoutCountingPoints) {
    ASSERT_TRUE(queue_->waitReply());
    sim_->scriptNext("move.l", sim::Reply::error(-5, "bad target"));
    Node node = makeNode("l", 3);
    const std::string id = node.id;
    EXPECT_EQ(push(std::move(node), true), apiError(-5));
    EXPECT_EQ(queue_->inFlight(), 0);
    const auto records = queue_->getExecuteInfo();
    EXPECT_EQ(idOf(records), id);
    EXPECT_EQ(errorOf(records), apiError(-5));
    EXPECT_FALSE(std::any_cast<bool>(records.at("reachTarget")));
    EXPECT_EQ(std::any_cast<int>(records.at("wayPointIndex")), 0);

    // Neither the sender nor the reply (not a queue reset code) told the observer.
    sendSentinel();
    ASSERT_TRUE(observed_.waitForCount(1));
    EXPECT_EQ(observed_.count(), 1u);
    EXPECT_EQ(idOf(observed_.records()[0]), "sentinel");
}

// A queue reset code in the acknowledgement: the pusher hears it, and the
// notification thread drops the queue and tells the observer once.
TEST_F(QueueTest, AcknowledgedResetCodeReachesPusherAndObserverOnce) {
    EXPECT_EQ(push(makeNode("l", 1), true), apiError(0));
    ASSERT_EQ(queue_->inFlight(), 1);
    sim_->scriptNext("move.l", sim::Reply::value(-16));
    Node refused = makeNode("l", 2);
    const std::string id = refused.id;
    EXPECT_EQ(push(std::move(refused), true), apiError(-16));
    ASSERT_TRUE(observed_.waitForId(id));
    sendSentinel();
    ASSERT_TRUE(observed_.waitForId("sentinel"));
    const auto records = observed_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(idOf(records[0]), id);
    EXPECT_EQ(errorOf(records[0]), apiError(-16));
    EXPECT_EQ(queue_->inFlight(), 0);
}

TEST_F(QueueTest, UnacknowledgedFormReportsNothingToThePusher) {
    start(12);
    ASSERT_FALSE(queue_->waitReply());
    queue_->setMaxCacheSize(1);
    sim_->scriptNext("move.l", sim::Reply::value(-3));
    Node refused = makeNode("l", 1);
    const std::string id = refused.id;
    EXPECT_EQ(push(std::move(refused), queue_->waitReply()), apiError(0));
    // Only the notification thread hears of the refusal; it forgets the
    // points in flight.
    ASSERT_TRUE(observed_.waitForId(id));
    const auto records = observed_.records();
    EXPECT_EQ(errorOf(records.back()), apiError(-3));
    EXPECT_EQ(queue_->inFlight(), 0);
}

TEST_F(QueueTest, TimedOutAcknowledgementGivesItsPointsBack) {
    setRequestTimeout(100ms);
    sim_->scriptNext("move.l", sim::Reply::never());
    Node node = makeNode("l", 4);
    const std::string id = node.id;
    EXPECT_EQ(push(std::move(node), true), apiError(263));
    EXPECT_EQ(queue_->inFlight(), 0);
    EXPECT_EQ(idOf(queue_->getExecuteInfo()), id);
    EXPECT_EQ(errorOf(queue_->getExecuteInfo()), apiError(263));
    sendSentinel();
    ASSERT_TRUE(observed_.waitForCount(1));
    EXPECT_EQ(idOf(observed_.records()[0]), "sentinel");
}

TEST_F(QueueTest, FailedWritesAreRecordedAndTellTheObserver) {
    auto log = captureLog();
    service_->stop();
    for (bool waitReply : {false, true}) {
        Node node = makeNode("l", 2);
        const std::string id = node.id;
        const std::error_code ec = push(std::move(node), waitReply);
        EXPECT_EQ(ec, waitReply ? apiError(256) : apiError(0));
        EXPECT_EQ(queue_->inFlight(), 0) << waitReply;
        ASSERT_TRUE(observed_.waitForId(id));
        EXPECT_EQ(errorOf(observed_.records().back()), apiError(256));
        EXPECT_EQ(countLines(log, "Send command " + id + " (256,"), 1u);
    }
}

TEST_F(QueueTest, FetchTakesTheOldestWaitingNode) {
    // Without its threads, the queue's sender cannot take the nodes first.
    queue_->shutdown();
    Node node;
    EXPECT_FALSE(queue_->fetchFromCmdQueue(node));
    Probe::enqueue(*queue_, makeNode("l", 1));
    Node second = makeNode("c", 2);
    const std::string secondId = second.id;
    Probe::enqueue(*queue_, std::move(second));
    ASSERT_TRUE(queue_->fetchFromCmdQueue(node));
    EXPECT_EQ(node.id.substr(0, 2), "l#");
    queue_->clearCmdQueue();
    EXPECT_EQ(Probe::waiting(*queue_), 0u);
    EXPECT_EQ(queue_->inFlight(), 0);
}

}  // namespace
}  // namespace tandu::test
