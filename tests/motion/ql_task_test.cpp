/*
 * Runs the task interface for tools and work objects against a simulated controller and checks how
 * its JSON replies become lists. The fixture starts the simulator, connects a service to it and
 * builds the task on that service. The tests script a reply for one project key, call the task,
 * and compare the list together with the error code. Both have to be read, because an empty list
 * can go with code 0 as well as with a failure.
 */
#include "motion_control/ql_task.h"
#include "motion_fixture.h"

namespace tandu::test {
namespace {

using QlTask = qorvex::MotionControl<qorvex::MotionControlMode::NrtQLTask>;
using qorvex::internal::Timeouts;
using qorvex::internal::testing::changeTimeouts;

// The reader's result is ignored, so text that is not valid JSON is not reported here; the raw
// strings in the tests have to be well formed.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

class QlTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = sim::SimController::startOnFreeAddress();
        service_ = std::make_shared<qorvex::XService>();
        service_->config(sim_->address(), sim_->options().commandPort);
        std::error_code ec;
        service_->start(ec);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null task_.
        ASSERT_FALSE(ec);
        task_ = std::make_unique<QlTask>(service_);
    }
    void TearDown() override {
        // Released in the reverse order of creation, so the simulator is still there while the
        // task and the service are let go.
        task_.reset();
        service_.reset();
        sim_.reset();
    }

    std::unique_ptr<sim::SimController> sim_;
    std::shared_ptr<qorvex::XService> service_;
    std::unique_ptr<QlTask> task_;
};

TEST_F(QlTaskTest, ToolsAreListedByNameWithFrameAndLoad) {
    EXPECT_EQ(sim_->requestCount(), 0u);  // construction sends nothing
    // The fourth number of cog, 9, has no place in the three-element result and must be dropped.
    // tool0 has no members at all, so its values have to come from defaults.
    sim_->script("project.tool.info", sim::Reply::value(parse(R"({"tool": {
        "tool2": {"load": {"mass": 1.5, "cog": [0.1, 0.2, 0.3, 9], "inertia": [1, 2, 3]},
                  "coord": {"trans": [0.4, 0.5, 0.6], "rot": [0.7, 0.8, 0.9]}, "held": true},
        "tool1": {"coord": {"trans": [1, 2], "rot": [3, 4, 5]}},
        "tool0": {}}})")));
    std::error_code ec;
    const auto tools = task_->getToolsInfo(ec);
    ASSERT_EQ(ec, apiError(0));
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "tool0");
    EXPECT_EQ(tools[1].name, "tool1");
    EXPECT_EQ(tools[2].name, "tool2");
    EXPECT_EQ(tools[0].pos.trans, (std::array<double, 3>{0, 0, 0}));
    // A short translation leaves the whole frame zero.
    EXPECT_EQ(tools[1].pos.rpy, (std::array<double, 3>{0, 0, 0}));
    EXPECT_FALSE(tools[1].robotHeld);
    const auto& tool = tools[2];
    EXPECT_TRUE(tool.robotHeld);
    EXPECT_TRUE(tool.alias.empty());
    EXPECT_EQ(tool.pos.trans, (std::array<double, 3>{0.4, 0.5, 0.6}));
    EXPECT_EQ(tool.pos.rpy, (std::array<double, 3>{0.7, 0.8, 0.9}));
    // The listing holds no matrix, so these 16 numbers stay zero although trans and rpy are
    // filled.
    EXPECT_EQ(tool.pos.pos, (std::array<double, 16>{}));
    EXPECT_DOUBLE_EQ(tool.load.mass, 1.5);
    EXPECT_EQ(tool.load.cog, (std::array<double, 3>{0.1, 0.2, 0.3}));
    EXPECT_EQ(tool.load.inertia, (std::array<double, 3>{1, 2, 3}));
    auto request = sim_->waitForRequest("project.tool.info", kStallDeadline);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->verb, "g");
    EXPECT_TRUE(request->payload.isNull());
}

TEST_F(QlTaskTest, WorkObjectsUseTheirOwnKey) {
    sim_->script("project.wobj.info", sim::Reply::value(parse(R"({"wobj": {"table": {"held": false}}})")));
    std::error_code ec;
    const auto wobjs = task_->getWobjsInfo(ec);
    ASSERT_EQ(ec, apiError(0));
    ASSERT_EQ(wobjs.size(), 1u);
    EXPECT_EQ(wobjs[0].name, "table");
}

TEST_F(QlTaskTest, CodesAndUnreadableRepliesGiveAnEmptyList) {
    // A whole number is taken as the code itself, so 0 is a success with no tools. A reply of any
    // other unusable shape gives 257, and one bad member is enough to empty the list.
    const std::pair<const char*, int> cases[] = {
        {"-1", -1},
        {"0", 0},
        {R"({"wobj": {}})", 257},                                  // listing of the other kind
        {R"("none")", 257},                                        // neither code nor listing
        {R"({"tool": [1, 2]})", 257},                              // listing of another type
        {R"({"tool": {"t": {"load": {"mass": "heavy"}}}})", 257},  // member of another type
        {R"({"tool": {"t": {"coord": {"trans": ["a", 1, 2]}}}})", 257},
    };
    for (const auto& [reply, code] : cases) {
        sim_->scriptNext("project.tool.info", sim::Reply::value(parse(reply)));
        std::error_code ec;
        EXPECT_TRUE(task_->getToolsInfo(ec).empty()) << reply;
        EXPECT_EQ(ec, apiError(code)) << reply;
    }
}

TEST_F(QlTaskTest, TimeOutGivesAnEmptyListAnd263) {
    // Shortened before the call so that the unanswered request ends after 100 ms instead of the
    // default time.
    changeTimeouts(*service_, [](Timeouts& t) { t.request = 100ms; });
    sim_->scriptNext("project.tool.info", sim::Reply::never());
    std::error_code ec;
    EXPECT_TRUE(task_->getToolWobjInfo("tool", ec).empty());
    EXPECT_EQ(ec, apiError(263));
}

}  // namespace
}  // namespace tandu::test
