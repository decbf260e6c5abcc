/*
 * Feeds controller messages to a motion queue and checks what they do to its execution records,
 * its observer, its in-flight count and its waiting nodes. The table of messages goes straight
 * into the decoder on the test's own thread, over a channel that is never started, so results can
 * be read at once. Other tests update the records directly. The last ones use a simulated
 * controller, whose reports arrive on another thread, so they wait on the observer log before they
 * read anything.
 */
#include <optional>

#include "motion_fixture.h"

namespace tandu::test {
namespace {

Json::Value notification(const Json::Value& feedback) {
    Json::Value message(Json::objectValue);
    message["n"]["move.last_error_with_setting"] = feedback;
    message["ts"] = 1;
    return message;
}

// Builds a command reply: the result sits under the command's key, and the id may carry a custom
// text after a star, so "l#9*c" is read as command l#9 with custom text c.
Json::Value reply(const std::string& id, const std::string& key, const Json::Value& result) {
    Json::Value message(Json::objectValue);
    message["c"][key] = result;
    message["id"] = id;
    return message;
}

// Takes the expected remark from the library's own error category, so the table does not repeat
// the wording.
std::string text(int code) { return qorvex::internal::apiErrorCategory().message(code); }

struct FeedbackCase {
    const char* name;
    Json::Value message;
    // Expected records when the message writes them (nullopt: untouched).
    std::optional<std::string> cmdID;
    // What follows the star in the id: "l#4*weld seam 2" gives "weld seam 2". A hash in this part
    // does not belong to the command id.
    std::string customInfo;
    int wayPointIndex;
    // Follows the finish text alone, so it is true even when the same message carries a failure
    // code.
    bool reachTarget;
    // Stays 0 for a finish with a code, such as "finish:-3"; that code shows up in the remark as
    // its message text.
    int error;
    std::string remark;
    // Whether the observer is called, which is then exactly once.
    bool observer;
    int inFlightAfter;  // from 5 points in flight, all held by l#4, with one node waiting
    bool queueCleared;
};

std::vector<FeedbackCase> feedbackCases() {
    using sim::MotionSim;
    // Every member has the wrong JSON type. Decoding must fall back to empty, zero and false,
    // without calling the observer or changing the count or the queue.
    Json::Value malformed(Json::objectValue);
    malformed["error"] = "x";
    malformed["data"]["id"] = Json::Value(Json::arrayValue);
    malformed["data"]["point"] = "3";
    malformed["data"]["msg"] = Json::Value(Json::objectValue);
    // Numbers of another kind convert as the JSON library converts them: a
    // numeric id is its decimal text, a real point is truncated.
    Json::Value numeric(Json::objectValue);
    numeric["data"]["id"] = 12;
    numeric["data"]["point"] = 3.9;
    numeric["data"]["msg"] = "finish";
    // From 5 points, a plain finish of l#4 leaves 4, while any failure drops the count to 0 and
    // empties the queue. So "failureMarkFinish" ends at 0, not 4, though it still reports the
    // target as reached. "failureMark" clears as well, yet records error 0 and does not call the
    // observer. Of the replies, only -3 and -70015 reset the queue; 0, -70003 and the string "-3"
    // leave everything as it was.
    return {
        {"finish", notification(MotionSim::feedback("l#4*weld seam 2", 3, "finish")), "l#4", "weld seam 2", 3, true, 0,
         "", true, 4, false},
        {"finishWithCode", notification(MotionSim::feedback("l#4", 1, "finish:-3")), "l#4", "", 1, true, 0, text(-3),
         true, 4, false},
        {"finishWithoutNumber", notification(MotionSim::feedback("l#4", 1, "finish:abc")), "l#4", "", 1, true, 0, "",
         true, 4, false},
        {"failureMark", notification(MotionSim::feedback("l#4", 2, "moving", -1)), "l#4", "", 2, false, 0, "", false, 0,
         true},
        {"failureMarkFinish", notification(MotionSim::feedback("l#4", 2, "finish", -257)), "l#4", "", 2, true, 0, "",
         true, 0, true},
        {"error", notification(MotionSim::feedback("l#4", 0, "collision", -2)), "l#4", "", 0, false, -2, "", true, 0,
         true},
        {"inverseKinematics", notification(MotionSim::feedback("j#7", 0, "ik failed")), "j#7", "", 0, false, -32, "",
         true, 0, true},
        {"inverseKinematicsWithFailure", notification(MotionSim::feedback("j#7", 0, "ik failed", -1)), "j#7", "", 0,
         false, -33, "", true, 0, true},
        {"foreignFinish", notification(MotionSim::feedback("pendant", 0, "finish")), "pendant", "", 0, true, 0, "",
         true, 5, false},
        // A command that holds no point (one a reset forgot, say) frees none.
        {"finishOfACommandHoldingNoPoint", notification(MotionSim::feedback("l#5", 0, "finish")), "l#5", "", 0, true, 0,
         "", true, 5, false},
        {"hashOnlyInCustomText", notification(MotionSim::feedback("pendant*seam#2", 0, "finish")), "pendant", "seam#2",
         0, true, 0, "", true, 5, false},
        {"progressWithoutFinish", notification(MotionSim::feedback("l#4", 1, "reached")), "l#4", "", 1, false, 0, "",
         false, 5, false},
        {"malformedMembers", notification(malformed), "", "", 0, false, 0, "", false, 5, false},
        {"numericMembers", notification(numeric), "12", "", 3, true, 0, "", true, 5, false},
        {"resetCodeReply", reply("l#9*c", "move.l", -3), "l#9", "c", 0, false, -3, "", true, 0, true},
        {"weldingResetCodeReply", reply("wl#2", "arc_weld_sdk.arc_on", -70015), "wl#2", "", 0, false, -70015, "", true,
         0, true},
        {"acceptedReply", reply("l#9", "move.l", 0), std::nullopt, "", 0, false, 0, "", false, 5, false},
        {"otherCodeReply", reply("l#9", "move.l", -70003), std::nullopt, "", 0, false, 0, "", false, 5, false},
        {"wrongTypeReply", reply("l#9", "move.l", "-3"), std::nullopt, "", 0, false, 0, "", false, 5, false},
    };
}

class FeedbackDecodingTest : public ::testing::TestWithParam<FeedbackCase> {
protected:
    // A queue without a controller: its notification thread has nothing to
    // do, so the decoding runs on the test's thread.
    void SetUp() override {
        service_ = std::make_shared<qorvex::XService>();
        queue_ = std::make_unique<Queue>(service_);
        queue_->setObserverEvent(observed_.observer());
        // All five points belong to l#4, so a finish for any other id must leave the count at 5.
        Probe::setInFlight(*queue_, 5, "l#4");
        // Put straight into the waiting list, so it adds nothing to the in-flight count; it is
        // there to show whether a message empties the queue.
        Probe::enqueue(*queue_, makeNode("l", 1));
    }
    // Members are destroyed in reverse order, which would end the observer log before the queue
    // whose observer points to it. Resetting the queue here keeps the log alive for as long as it
    // can be called.
    void TearDown() override { queue_.reset(); }

    std::shared_ptr<qorvex::XService> service_;
    std::unique_ptr<Queue> queue_;
    ObserverLog observed_;
};

TEST_P(FeedbackDecodingTest, UpdatesRecordsCountAndQueue) {
    const FeedbackCase& expected = GetParam();
    Probe::process(*queue_, expected.message);
    const auto records = queue_->getExecuteInfo();
    // An assertion that stops the test, since the lookups below throw when a key is missing.
    ASSERT_EQ(records.size(), 6u);
    if (expected.cmdID) {
        EXPECT_EQ(idOf(records), *expected.cmdID);
        EXPECT_EQ(std::any_cast<std::string>(records.at("customInfo")), expected.customInfo);
        EXPECT_EQ(std::any_cast<int>(records.at("wayPointIndex")), expected.wayPointIndex);
        EXPECT_EQ(std::any_cast<bool>(records.at("reachTarget")), expected.reachTarget);
        EXPECT_EQ(errorOf(records), apiError(expected.error));
        EXPECT_EQ(std::any_cast<std::string>(records.at("remark")), expected.remark);
    } else {
        // The message must not have written the records, so they still show their initial values.
        EXPECT_EQ(idOf(records), "");
        EXPECT_EQ(errorOf(records), apiError(0));
    }
    EXPECT_EQ(observed_.count(), expected.observer ? 1u : 0u);
    EXPECT_EQ(queue_->inFlight(), expected.inFlightAfter);
    EXPECT_EQ(Probe::waiting(*queue_), expected.queueCleared ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Messages, FeedbackDecodingTest, ::testing::ValuesIn(feedbackCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FeedbackRecords, StartAtTheirInitialValuesAndFinishNeverUnderflows) {
    auto service = std::make_shared<qorvex::XService>();
    Queue queue(service);
    const auto records = queue.getExecuteInfo();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(idOf(records), "");
    EXPECT_FALSE(std::any_cast<bool>(records.at("reachTarget")));
    EXPECT_EQ(std::any_cast<int>(records.at("wayPointIndex")), 0);
    EXPECT_EQ(errorOf(records), apiError(0));
    EXPECT_EQ(std::any_cast<std::string>(records.at("remark")), "");
    EXPECT_EQ(std::any_cast<std::string>(records.at("customInfo")), "");

    // No command has claimed a point on this queue, so the report must leave the count at zero
    // instead of stepping below it.
    Probe::process(queue, notification(sim::MotionSim::feedback("l#1", 0, "finish")));
    EXPECT_EQ(queue.inFlight(), 0);
}

TEST(FeedbackRecords, UnknownKeysAreIgnoredAndTheObserverMayBeReplaced) {
    auto service = std::make_shared<qorvex::XService>();
    Queue queue(service);
    ObserverLog first;
    ObserverLog second;
    queue.setObserverEvent(first.observer());
    // "speed" is not one of the record keys and is dropped, while the id in the same update is
    // still stored.
    queue.updateExecuteInfo({{"cmdID", std::string("l#3")}, {"speed", 3}}, true);
    queue.setObserverEvent(second.observer());
    // Only the error is passed, yet the observer also sees l#3 from the earlier update: it
    // receives the merged records, not just the changes.
    queue.updateExecuteInfo({{"error", apiError(-2)}}, true);
    // With false the records change silently, so the second log stays at one entry while the queue
    // itself already shows -4.
    queue.updateExecuteInfo({{"error", apiError(-4)}}, false);
    EXPECT_EQ(first.count(), 1u);
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(idOf(second.records()[0]), "l#3");
    EXPECT_EQ(errorOf(second.records()[0]), apiError(-2));
    EXPECT_EQ(queue.getExecuteInfo().count("speed"), 0u);
    EXPECT_EQ(errorOf(queue.getExecuteInfo()), apiError(-4));
}

// Over the wire: the controller's finish reports (with custom texts) reach
// the observer in order and release the points.
TEST_F(MotionQueueTest, FinishReportsReachTheObserverInOrder) {
    auto log = captureLog();
    Node node = makeNode("l", 3, "seam 1");
    // Copied now because the node is moved into the queue on the next line.
    const std::string id = node.id;
    push(std::move(node), true);
    ASSERT_EQ(queue_->inFlight(), 3);
    ASSERT_EQ(motion_->finishNext(3), 3u);
    // The reports come in on the notification thread, so the log and the count may be read only
    // after this wait.
    ASSERT_TRUE(observed_.waitForCount(3));
    const auto records = observed_.records();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(idOf(records[i]), id);
        EXPECT_EQ(std::any_cast<std::string>(records[i].at("customInfo")), "seam 1");
        EXPECT_EQ(std::any_cast<int>(records[i].at("wayPointIndex")), i);
        EXPECT_TRUE(std::any_cast<bool>(records[i].at("reachTarget")));
    }
    // Needs no further wait, since points are released before the observer is called for them.
    EXPECT_EQ(queue_->inFlight(), 0);
    // Index 2 is the last of the three points, so its line must appear exactly once.
    EXPECT_EQ(countLines(log, "Notified " + id + " [2] finish:true (0,"), 1u);
}

TEST_F(MotionQueueTest, ObserverExceptionsAreLoggedAndFeedbackGoesOn) {
    auto log = captureLog();
    // The hook runs before the log stores a record, so the throw keeps "first" out of the log
    // altogether.
    observed_.setHook([](const Queue::ExecuteInfo& info) {
        if (idOf(info) == "first") throw std::runtime_error("observer failed");
    });
    motion_->sendFeedback(sim::MotionSim::feedback("first", 0, "finish"));
    motion_->sendFeedback(sim::MotionSim::feedback("second", 0, "ik"));
    // Waits for the id and not for a count of two, which would never be reached. Its arrival
    // proves that the notification thread outlived the exception.
    ASSERT_TRUE(observed_.waitForId("second"));
    EXPECT_EQ(errorOf(observed_.records().back()), apiError(-32));
    EXPECT_EQ(countLines(log, "observer failed"), 1u);
}

}  // namespace
}  // namespace tandu::test
