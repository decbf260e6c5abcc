// Creation of the real-time controller, start and stop of real-time motion.

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "reply/error_codes.h"
#include "rt_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// The base's set-up runs first and start() then names the robot model, so the tests below find
// sim_, robot_ and rt_ ready and begin directly with the call they examine.
class RtStartTest : public RtFixture<VelmoRobot> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start("VelmoRobot");
    }
};

// What one mode must show on the wire: the two strings of its "mode" request and the fields
// announced for its UDP commands. The field lists are compared whole, so their order counts too.
struct ModeCase {
    RtControllerMode mode;
    const char* controller;
    const char* generator;
    std::vector<std::string> fields;
};

TEST_F(RtStartTest, EachModeSendsItsControllerStringsAndAnnouncesItsFields) {
    // The impedance modes differ from the position modes only in the controller string:
    // jointImpedance still has the "joint_position" generator and the fields "ts" and "q_c".
    // Torque is the one mode with an "idle" generator.
    const std::vector<ModeCase> cases{
        {RtControllerMode::jointPosition, "joint_position", "joint_position", {"ts", "q_c"}},
        {RtControllerMode::cartesianPosition,
         "cartesian_position",
         "cartesian_position",
         {"ts", "pos_c", "psi_valid", "psi_c"}},
        {RtControllerMode::jointImpedance, "joint_impedance", "joint_position", {"ts", "q_c"}},
        {RtControllerMode::cartesianImpedance,
         "cartesian_impedance",
         "cartesian_position",
         {"ts", "pos_c", "psi_valid", "psi_c"}},
        {RtControllerMode::torque, "torque", "idle", {"ts", "tau_c"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.controller);
        // Cleared for each mode, so that the counts of exactly one "mode" and one "start_move"
        // below cover this mode alone.
        sim_->clearRequests();
        rt_->startMove(c.mode);
        EXPECT_EQ(udp().values().commandFields, c.fields);
        const auto modes = onRt("mode");
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].payload["controller"].asString(), c.controller);
        EXPECT_EQ(modes[0].payload["motion_generator"].asString(), c.generator);
        EXPECT_EQ(onRt("start_move").size(), 1u);
        EXPECT_TRUE(rtValues().moving);
        // The stop is part of the loop's order as well as a check: without it the next mode's
        // start would be refused as a second start.
        rt_->stopMove();
        EXPECT_FALSE(rtValues().moving);
    }
}

TEST_F(RtStartTest, ModeOutsideTheFiveIsRefusedBeforeAnythingIsSent) {
    sim_->clearRequests();
    // One value past the five modes and one negative value. Both reach startMove only through the
    // cast, since no enumerator has them.
    for (const int mode : {5, -1}) {
        try {
            rt_->startMove(static_cast<RtControllerMode>(mode));
            ADD_FAILURE() << "no exception for mode " << mode;
        } catch (const ArgumentException& e) {
            // The number alone would not say what it is.
            const std::string text = e.what();
            const std::string named = " " + std::to_string(mode) + " (mode: no RtControllerMode of this value)";
            // Compares only the end of the text. The min keeps the start position from wrapping
            // below zero: with a text of 10 characters and an expected end of 50, substr starts at
            // 0 and the comparison fails showing the text, instead of substr throwing
            // out_of_range.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), named.size())), named) << text;
        }
    }
    EXPECT_EQ(sim_->requestCount(), 0u);
}

// One scripted answer to "start_move" and what startMove must make of it. messageEnd is the cause
// expected inside the parentheses and is read only where the start is to fail.
struct StartReplyCase {
    const char* name;
    Reply reply;
    bool succeeds;
    std::string messageEnd;
};

TEST_F(RtStartTest, StartMoveReplyShapes) {
    // A code other than 0 refuses the start, whether it comes in an error object or as a bare
    // integer. Only the error object adds brackets, and they stay, empty, when it carries no data.
    // Code 0, a plain string and an object without an "error" member all count as started.
    const std::vector<StartReplyCase> cases{
        {"error object 0", Reply::error(0), true, ""},
        {"error object with data", Reply::error(-5, Json::Value("axis 3 over speed")), false,
         internal::apiErrorCategory().message(-5) + "[axis 3 over speed]"},
        {"error object without data", Reply::error(-5), false, internal::apiErrorCategory().message(-5) + "[]"},
        {"integer code", Reply::withCode(-5), false, internal::apiErrorCategory().message(-5)},
        {"integer 0", Reply::withCode(0), true, ""},
        {"other value", Reply::value("started"), true, ""},
        {"error not an integer", Reply::value(Json::Value(Json::objectValue)), true, ""},
    };
    for (const StartReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script serves one request only. That is why the second startMove in a failing case,
        // further down, gets the simulator's ordinary answer and succeeds.
        sim_->scriptNext("start_move", c.reply);
        if (c.succeeds) {
            EXPECT_NO_THROW(rt_->startMove(RtControllerMode::jointPosition));
            rt_->stopMove();
            continue;
        }
        try {
            rt_->startMove(RtControllerMode::jointPosition);
            ADD_FAILURE() << "no exception";
        } catch (const RealtimeControlException& e) {
            const std::string text = e.what();
            // The table's text, then the controller's cause in parentheses.
            const std::string tail = internal::getExceptionStr(21) + "(" + c.messageEnd + ")";
            // For the case with data, the tail is table text 21, then an opening parenthesis, the
            // message of -5, "[axis 3 over speed]" and the closing parenthesis. Whatever stands
            // before the table text is left open.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
        }
        // Nothing started: a new start is no second start.
        EXPECT_NO_THROW(rt_->startMove(RtControllerMode::jointPosition));
        rt_->stopMove();
    }
}

TEST_F(RtStartTest, StartMoveErrorWhoseCodeIsNoIntegerIsUnresolved) {
    Json::Value reply(Json::objectValue);
    // Here an "error" member is present but is text. Unlike an object without that member, which
    // counts as started, this refuses the start, with code 257 in place of a code that cannot be
    // read.
    reply["error"] = "bad";
    sim_->scriptNext("start_move", Reply::value(reply));
    try {
        rt_->startMove(RtControllerMode::jointPosition);
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find(internal::apiErrorCategory().message(257)), std::string::npos);
    }
}

TEST_F(RtStartTest, RefusedModeRaisesWithTheControllersMessage) {
    // The refusal hits the first of the two requests a start makes. "mode" goes out before
    // "start_move", so a refused mode must end the start there, which the empty list at the end of
    // the test confirms.
    sim_->scriptNext("mode", Reply::withCode(-3));
    try {
        rt_->startMove(RtControllerMode::torque);
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(20) + "(" +
                                             internal::apiErrorCategory().message(-3) + ")"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(onRt("start_move").empty());
}

TEST_F(RtStartTest, SecondStartWithoutStopIsRefusedWithoutRequest) {
    rt_->startMove(RtControllerMode::jointPosition);
    // Cleared after the first start, so the zero below means that the second one was refused from
    // the controller object's own state, without asking the robot.
    sim_->clearRequests();
    EXPECT_THROW(rt_->startMove(RtControllerMode::jointPosition), RealtimeStateException);
    EXPECT_EQ(sim_->requestCount(), 0u);
}

TEST_F(RtStartTest, RefusedStopRaisesAndStillResetsIdsAndStartedFlag) {
    rt_->startMove(RtControllerMode::jointPosition);
    // Ids are taken before the stop so that the counter has moved on by the time it is reset.
    // After the refused stop the next id must be 2 again.
    core()._makeId();
    core()._makeId();
    sim_->scriptNext("stop_move", Reply::withCode(-7));
    EXPECT_THROW(rt_->stopMove(), RealtimeMotionException);
    EXPECT_EQ(core()._makeId(), 2u);
    // This flag is what makes a later start count as a second one. It has to fall even though
    // stopMove raised, or one refused stop would block every further start.
    EXPECT_FALSE(core().motionStarted_);
    EXPECT_NO_THROW(rt_->startMove(RtControllerMode::jointPosition));
}

TEST_F(RtStartTest, UnreadableStopAndRecoveryRepliesGiveErrorCodes) {
    rt_->startMove(RtControllerMode::jointPosition);
    // A plain string is a failure for stop_move, although startMove accepts one as success. The
    // two calls do not share their reading of replies.
    sim_->scriptNext("stop_move", Reply::value("done"));
    EXPECT_THROW(rt_->stopMove(), RealtimeMotionException);

    std::error_code ec;
    // An empty array and a reply without its key both end as 257 in the error code, with no
    // exception. The third call is not scripted and succeeds; its 0 also shows that the call
    // overwrites the 257 still standing in ec.
    sim_->scriptNext("recover_error", Reply::value(Json::Value(Json::arrayValue)));
    rt_->automaticErrorRecovery(ec);
    EXPECT_EQ(ec.value(), 257);
    sim_->scriptNext("recover_error", Reply::missingKey());
    rt_->automaticErrorRecovery(ec);
    EXPECT_EQ(ec.value(), 257);
    rt_->automaticErrorRecovery(ec);
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(onRt("recover_error").size(), 3u);
}

TEST_F(RtStartTest, StopWhileTheRealTimeConnectionIsDownSendsNothing) {
    rt_->startMove(RtControllerMode::jointPosition);
    // With the connection down the stop cannot be delivered. stopMove then neither raises nor
    // sends, but still clears the started flag, so the object does not stay in a move that it
    // cannot end.
    rt_->disconnectNetwork();
    sim_->clearRequests();
    EXPECT_NO_THROW(rt_->stopMove());
    EXPECT_TRUE(onRt("stop_move").empty());
    EXPECT_FALSE(core().motionStarted_);
    std::error_code ec;
    rt_->reconnectNetwork(ec);
    EXPECT_FALSE(ec);
}

TEST_F(RtStartTest, CommandPortIsAnnouncedAtCreationAndAfterReconnection) {
    const auto first = sim_->requests("eci.port");
    std::vector<int> announced;
    for (const auto& request : first) {
        // Only requests with an "rt_in" member announce the command port, so others on the same
        // path are passed over.
        if (request.payload.isMember("rt_in")) announced.push_back(request.payload["rt_in"].asInt());
    }
    ASSERT_EQ(announced.size(), 1u);
    // The announced number must be the port the sender holds, since that is the source the
    // controller is told to expect commands from.
    EXPECT_EQ(announced[0], core().sender_.localPort());

    // Cleared so that only an announcement made by the reconnection can set the flag below. How
    // many it makes is left open; one is enough.
    sim_->clearRequests();
    std::error_code ec;
    robot_->connectToRobot(ec);
    ASSERT_FALSE(ec);
    bool again = false;
    for (const auto& request : sim_->requests("eci.port")) again = again || request.payload.isMember("rt_in");
    EXPECT_TRUE(again);
    // The renewed real-time connection carries motion again.
    EXPECT_NO_THROW(rt_->startMove(RtControllerMode::jointPosition));
    rt_->stopMove();
}

TEST_F(RtStartTest, HandOutNeedsRtCommandModeAndReturnsTheKeptController) {
    auto again = robot_->getRtMotionController().lock();
    EXPECT_EQ(again.get(), rt_.get());
    // Sets the member directly, without the request a mode switch would make. The controller
    // already exists at this point, so the exception shows that the mode is checked on each call
    // and not just at the first creation.
    robot_->impl().motionControlMode_ = MotionControlMode::NrtCommandMode;
    EXPECT_THROW(robot_->getRtMotionController(), ExecutionException);
}

TEST_F(RtStartTest, ControllerHeldPastItsRobotReportsInsteadOfTouchingFreedMemory) {
    std::weak_ptr<RtMotionControlCobot<6>> weak = robot_->getRtMotionController();
    // From here rt_ is the last owner. The object itself stays valid while what it worked with is
    // gone, so its calls must notice that: startMove by an exception, the calls taking an error
    // code by 256. The weak pointer expires only once rt_ is dropped as well.
    robot_.reset();
    EXPECT_FALSE(weak.expired());  // rt_ still holds it
    EXPECT_THROW(rt_->startMove(RtControllerMode::jointPosition), RealtimeStateException);
    std::error_code ec;
    rt_->automaticErrorRecovery(ec);
    EXPECT_EQ(ec.value(), 256);
    // The frame is the identity matrix, a valid argument, so the 256 comes from the robot being
    // gone and not from the values.
    rt_->setEndEffectorFrame({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, ec);
    EXPECT_EQ(ec.value(), 256);
    rt_.reset();
    EXPECT_TRUE(weak.expired());
}

// A controller held past its robot, which it cannot work without, keeps
// none of the robot's connections open and makes none again: neither when
// asked to work nor once the controller has dropped every connection (the
// command channel would connect again by itself, after its retry delay).
TEST_F(RtStartTest, ControllerHeldPastItsRobotKeepsNoConnection) {
    constexpr auto kRetryDelay = 50ms;
    // Shortened while the robot still exists, because the setting is reached through it. It also
    // bounds the test: the wait at its end lasts 20 times 50 ms, one second.
    changeTimeouts(*robot_, [&](internal::Timeouts& t) { t.reconnectDelay = kRetryDelay; });
    robot_.reset();
    using tandu::sim::Channel;
    const Channel channels[] = {Channel::command, Channel::file, Channel::realtime};
    for (const Channel channel : channels) {
        EXPECT_TRUE(waitUntil([&] { return sim_->openConnections(channel) == 0; })) << channelName(channel);
    }
    // Sums accepted connections rather than open ones, so that a connection made and closed again
    // between two looks would still show.
    const auto acceptedSoFar = [&] {
        std::size_t accepted = 0;
        for (const Channel channel : channels) accepted += sim_->acceptedConnections(channel);
        return accepted;
    };
    // Taken after all three channels have closed and before the calls below, so that a connection
    // made by either of those calls would raise the sum too.
    const std::size_t accepted = acceptedSoFar();
    EXPECT_THROW(rt_->startMove(RtControllerMode::jointPosition), RealtimeStateException);
    std::error_code ec;
    rt_->automaticErrorRecovery(ec);
    EXPECT_EQ(ec.value(), 256);
    sim_->dropConnections();
    // Twenty retry delays: a channel that connects again by itself has.
    EXPECT_FALSE(sim_->waitFor([&] { return acceptedSoFar() > accepted; }, 20 * kRetryDelay));
    EXPECT_EQ(sim_->openConnections(Channel::command), 0u);
}

TEST_F(RtStartTest, WeakReferenceExpiresWithTheRobot) {
    std::weak_ptr<RtMotionControlCobot<6>> weak = robot_->getRtMotionController();
    // The test's own reference goes first. If the weak pointer still held after the robot's
    // destruction, some other owner would have kept the controller alive.
    rt_.reset();
    robot_.reset();
    EXPECT_TRUE(weak.expired());
}

// These tests start their own simulator and robot, because the model, the local address or the
// moment the controller is created is what they vary.
class RtHandOutTest : public RobotTest {};

TEST_F(RtHandOutTest, StandardRobotRefusesImpedanceAndTorqueBeforeAnyRequest) {
    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("StandardRobot");
    auto sim = startSim(options);
    Reachable<StandardRobot> robot(sim->address(), localAddressFor(*sim));
    robot.enterRtMode();
    standInRealtimeControl(*sim);
    auto rt = robot.getRtMotionController().lock();
    ASSERT_TRUE(rt);
    // Cleared after the controller was made, since its creation announces the command port and
    // would otherwise count here.
    sim->clearRequests();
    for (RtControllerMode mode :
         {RtControllerMode::jointImpedance, RtControllerMode::cartesianImpedance, RtControllerMode::torque}) {
        EXPECT_THROW(rt->startMove(mode), RealtimeParameterException);
    }
    EXPECT_EQ(sim->requestCount(), 0u);
    // The same controller still starts a mode this model has: the three refusals left no started
    // move behind.
    EXPECT_NO_THROW(rt->startMove(RtControllerMode::cartesianPosition));
    rt->stopMove();
}

TEST_F(RtHandOutTest, ThroughTheModeSwitchAndUnreachableRealTimePort) {
    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
    auto sim = startSim(options);
    VelmoRobot robot(sim->address(), localAddressFor(*sim));
    // Before the mode switch the call fails as an ExecutionException. After it, with the port
    // closed, it is a RealtimeControlException, so a caller can tell a wrong mode from a failed
    // connection.
    EXPECT_THROW(robot.getRtMotionController(), ExecutionException);
    std::error_code ec;
    robot.setMotionControlMode(MotionControlMode::RtCommand, ec);
    ASSERT_FALSE(ec);
    // The mode switch has already gone through. What finds no listener is the real-time
    // connection, which is opened only when the controller is asked for.
    sim->stopListening();
    try {
        robot.getRtMotionController();
        ADD_FAILURE() << "no exception";
    } catch (const RealtimeControlException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(internal::getExceptionStr(1)), std::string::npos) << text;
        // Where the real-time connection went, and why it failed.
        const std::string where = internal::makeError(internal::kNetworkError).message() + " (" + sim->address() + ":";
        EXPECT_NE(text.find(where), std::string::npos) << text;
    }
    // The failed attempt must not be kept: once the simulator listens again, the same call on the
    // same robot hands out a controller.
    ASSERT_TRUE(sim->resumeListening());
    EXPECT_TRUE(robot.getRtMotionController().lock());
}

// The announcements of a real-time controller's command port: each creation
// makes one.
std::size_t portAnnouncements(const tandu::sim::SimController& sim) {
    // Requests on this path may also carry another verb; only those with "s" count as
    // announcements.
    const auto sets = sim.requests("eci.port");
    return static_cast<std::size_t>(
        std::count_if(sets.begin(), sets.end(), [](const tandu::sim::Request& r) { return r.verb == "s"; }));
}

// The first use from two threads at once (two event callbacks, say) makes
// one controller, and both get it: the second waits for the creation under
// way, held here by the controller's silence on its port announcement.
TEST_F(RtHandOutTest, FirstUseFromTwoThreadsAtOnceMakesOneControllerForBoth) {
    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
    auto sim = startSim(options);
    Reachable<VelmoRobot> robot(sim->address(), localAddressFor(*sim));
    // Sets how long the creation is held: the unanswered announcement times out after one second.
    // The creation must still succeed, as the empty failure text of the first thread shows.
    changeTimeouts(robot, [](internal::Timeouts& t) { t.request = 1s; });
    robot.enterRtMode();
    standInRealtimeControl(*sim);
    sim->scriptNext("eci.port", Reply::never());
    struct Asked {
        std::shared_ptr<RtMotionControlCobot<6>> controller;
        std::string failure;
    };
    // Exceptions are caught inside the thread, because one leaving a thread's function would end
    // the whole process. Each thread writes its own Asked, read only after the join, so no lock is
    // needed.
    const auto ask = [&robot](Asked& asked) {
        try {
            asked.controller = robot.getRtMotionController().lock();
        } catch (const std::exception& e) {
            asked.failure = e.what();
        }
    };
    Asked first;
    Asked second;
    std::thread creating(ask, std::ref(first));
    // The second thread starts only once the announcement has arrived, when the creation is surely
    // under way. This is an EXPECT on purpose: an ASSERT would return with the first thread still
    // joinable, and its destructor would terminate the process.
    EXPECT_TRUE(waitUntil([&] { return portAnnouncements(*sim) == 1; }));
    std::thread alsoAsking(ask, std::ref(second));
    creating.join();
    alsoAsking.join();
    EXPECT_EQ(first.failure, "");
    EXPECT_EQ(second.failure, "");
    EXPECT_TRUE(first.controller);
    EXPECT_EQ(second.controller, first.controller);
    EXPECT_EQ(portAnnouncements(*sim), 1u);
}

// An event callback asking for the controller while the main thread destroys
// the robot is told that the robot is going (RealtimeControlException), gets
// none, and the destruction, which waits for the callback, ends.
TEST_F(RtHandOutTest, ACallbackAskingWhileItsRobotIsDestroyedIsToldSo) {
    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
    auto sim = startSim(options);
    // Shared by the test and the callback's thread, with the mutex guarding the flags and results.
    // The callback sets entered, the test answers with ending, and the callback leaves its results
    // before it returns. The watcher holds a share of its own, so the struct lives as long as the
    // callback may use it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool ending = false;
        bool sawClosed = false;
        std::string outcome;
        std::weak_ptr<RtMotionControlCobot<6>> handedOut;
        std::unique_ptr<Reachable<VelmoRobot>> robot;
    };
    auto shared = std::make_shared<Shared>();
    shared->robot = std::make_unique<Reachable<VelmoRobot>>(sim->address(), localAddressFor(*sim));
    // The callback needs a plain pointer: unique_ptr::reset clears itself before it deletes, so
    // shared->robot is already null while the destructor waits for the callback.
    Reachable<VelmoRobot>* const robot = shared->robot.get();
    robot->enterRtMode();
    standInRealtimeControl(*sim);
    tandu::sim::SimController* const controller = sim.get();
    std::error_code ec;
    robot->setEventWatcher(
        Event::safety,
        [shared, robot, controller](const EventInfo&) {
            std::unique_lock<std::mutex> lock(shared->mutex);
            // Only the first call plays the scene; a further event returns at once and leaves the
            // recorded outcome alone.
            if (shared->entered) return;
            shared->entered = true;
            shared->changed.notify_all();
            // Waiting gives up the mutex, which lets the test thread see entered and set ending.
            // The deadline keeps a failed test from hanging.
            shared->changed.wait_for(lock, kStallDeadline, [&] { return shared->ending; });
            // The mutex is not held while the callback waits for the connections to close or calls
            // into the robot. Results go into locals first and are stored under the lock at the
            // end.
            lock.unlock();
            // The destruction has begun once it has closed the connections.
            const bool sawClosed = waitUntil([&] { return controller->openConnections() == 0; });
            std::string outcome;
            std::weak_ptr<RtMotionControlCobot<6>> handedOut;
            try {
                handedOut = robot->getRtMotionController();
                outcome = "handed out";
            } catch (const RealtimeControlException& e) {
                outcome = e.what();
            } catch (const std::exception& e) {
                outcome = std::string("other exception: ") + e.what();
            }
            lock.lock();
            shared->sawClosed = sawClosed;
            shared->outcome = outcome;
            shared->handedOut = handedOut;
        },
        ec);
    ASSERT_FALSE(ec);
    // The watcher's own request on this path must have arrived first; a notification sent ahead of
    // it could reach nobody.
    ASSERT_TRUE(sim->waitForRequest("safety.event.estop", kStallDeadline));
    sim->notify("safety.event.estop", true);
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ASSERT_TRUE(shared->changed.wait_for(lock, kStallDeadline, [&] { return shared->entered; }));
        shared->ending = true;
        shared->changed.notify_all();
    }
    // Returns only after the callback has finished, so the results read below are final.
    shared->robot.reset();
    std::lock_guard<std::mutex> lock(shared->mutex);
    EXPECT_TRUE(shared->sawClosed);
    EXPECT_NE(shared->outcome.find(internal::getExceptionStr(1)), std::string::npos) << shared->outcome;
    EXPECT_NE(shared->outcome.find("the robot is being destroyed"), std::string::npos) << shared->outcome;
    // The callback's weak pointer is filled only if the call hands something out; after an
    // exception it is still empty and counts as expired.
    EXPECT_TRUE(shared->handedOut.expired());
}

struct TimeoutCase {
    const char* file;  // nullptr: no file
    std::int64_t expected;
};

TEST_F(RtHandOutTest, ReceiveTimeOutFromTheConfigurationFile) {
    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
    auto sim = startSim(options);
    Reachable<VelmoRobot> robot(sim->address(), localAddressFor(*sim));
    // Of the numbers tried, 3 and 4 are taken, while 0 and 5 fall back to 1, the value used
    // without a file. A number given as text, an "rt" that is no object and a top level that is an
    // array fall back as well, without an error.
    const std::vector<TimeoutCase> cases{
        {nullptr, 1},
        {R"({"rt": {"_timeout_": 3}})", 3},
        {R"({"rt": {"_timeout_": 4}, "language": 1})", 4},
        {R"({"rt": {"_timeout_": 0}})", 1},
        {R"({"rt": {"_timeout_": 5}})", 1},
        {R"({"rt": {"_timeout_": "3"}})", 1},
        {R"({"rt": 3})", 1},
        {R"([1, 2])", 1},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Removed before each case, so that the case without a file does not read one left by an
        // earlier run. The name is relative, so the working directory decides which file is meant.
        std::filesystem::remove("tandusdk_config.json");
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the controller below is made.
        if (c.file) std::ofstream("tandusdk_config.json") << c.file;
        BaseRobot::Impl& impl = robot.impl();
        // Made directly and not through the robot, which keeps its first controller and would hand
        // out the same one, with the first case's time-out, in each later case.
        auto rt = std::make_shared<RtMotionControlCobot<6>>(impl.connection_.service(), &impl.connection_.rtService(),
                                                            &impl.stream_.receiver(), localAddressFor(*sim));
        EXPECT_EQ(internal::RtControlAccess::core(*rt).receiveTimeoutMs_, c.expected);
    }
    // Text that is not JSON at all is treated differently from JSON of the wrong shape: it makes
    // the creation fail instead of falling back to 1.
    std::ofstream("tandusdk_config.json") << "{not json";
    robot.enterRtMode();
    EXPECT_THROW(robot.getRtMotionController(), RealtimeControlException);
    std::filesystem::remove("tandusdk_config.json");
}

// A local address that is no IPv4 address is refused by everything that
// takes one, naming it, before the controller hears of anything: the robots'
// constructors and connections (which announce it or bind the state stream
// to it) and the real-time controller (which binds its command socket). An
// IPv4 one still serves.
TEST_F(RtHandOutTest, LocalAddressesThatAreNoIpv4AddressAreRefusedBeforeAnythingIsSent) {
    // One way of handing a local address to the library. robotClass picks the model the simulator
    // poses as, so that it matches the robot type used in take.
    struct Case {
        const char* what;
        const char* robotClass;
        std::function<void(const std::string& controller, const std::string& local)> take;
    };
    const Case cases[] = {
        {"a collaborative robot's constructor", "VelmoRobot",
         [](const std::string& at, const std::string& local) { VelmoRobot robot(at, local); }},
        {"an industrial robot's constructor", "StandardRobot",
         [](const std::string& at, const std::string& local) { StandardRobot robot(at, local); }},
        {"a 3-axis robot's constructor, binding only", "QDX3Robot",
         [](const std::string& at, const std::string& local) { IndustrialRobot<3> robot(at, local); }},
        {"a connection", "VelmoRobot",
         [](const std::string& at, const std::string& local) {
             VelmoRobot robot;
             robot.connectToRobot(at, local);
         }},
    };
    // The sockets are IPv4 ones: IPv6 addresses, mapped IPv4 ones and scoped
    // ones among them, are refused as well.
    for (const char* local :
         {"not-an-ip", "localhost", "10.0.0.256", " 10.0.0.9", "::1", "::ffff:127.0.0.3", "fe80::1%lo"}) {
        // Each of the 28 pairs of address and entry point gets a fresh simulator, so the zero
        // requests checked at the end cover everything since its start, the connection included.
        // The bad addresses include one with an octet over 255 and one with a leading blank, which
        // is not trimmed away.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " with '" + local + "'");
            tandu::sim::SimOptions options;
            options.identity = *tandu::sim::robotModelIdentity(c.robotClass);
            auto sim = startSim(options);
            try {
                c.take(sim->address(), local);
                ADD_FAILURE() << "taken";
            } catch (const NetworkException& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(local) + ": not an IPv4 address"), std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(sim->requestCount(), 0u);
        }
    }

    tandu::sim::SimOptions options;
    options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
    auto sim = startSim(options);
    Reachable<VelmoRobot> robot(sim->address(), localAddressFor(*sim));
    // The counterpart to the zeros above: with a usable address the constructor announces it,
    // exactly once.
    EXPECT_EQ(sim->requests("eci.ip").size(), 1u);
    BaseRobot::Impl& impl = robot.impl();
    sim->clearRequests();
    for (const char* local : {"not-an-ip", "::1", "::ffff:127.0.0.3"}) {
        try {
            RtMotionControlCobot<6> rt(impl.connection_.service(), &impl.connection_.rtService(),
                                       &impl.stream_.receiver(), local);
            ADD_FAILURE() << "made with " << local;
        } catch (const NetworkException& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(local) + ": not an IPv4 address"), std::string::npos)
                << e.what();
        }
    }
    // Checked before the controller with the good address is made, because that creation announces
    // its port.
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_NO_THROW(RtMotionControlCobot<6>(impl.connection_.service(), &impl.connection_.rtService(),
                                            &impl.stream_.receiver(), localAddressFor(*sim)));
}

#if !defined(_WIN32)
// A socket that cannot be bound (here to a documentation address, TEST-NET-1,
// that no interface of this machine owns; Wine binds it all the same) is
// reported with the local address and port that were tried, by every call
// that opens one: the port first, then the library's text, then where and why.
TEST_F(RtHandOutTest, SocketsThatCannotOpenNameTheLocalAddressAndPortTried) {
    constexpr const char* kForeign = "192.0.2.1";
    struct Case {
        const char* what;
        std::function<void(Reachable<VelmoRobot>&, RtMotionControlCobot<6>&)> open;
    };
    const Case cases[] = {
        {"the robot's state stream",
         [](Reachable<VelmoRobot>& robot, RtMotionControlCobot<6>&) { robot.startReceiveRobotState(1ms, {"q_m"}); }},
        {"the real-time controller's state stream",
         [](Reachable<VelmoRobot>&, RtMotionControlCobot<6>& rt) { rt.startReceiveRobotState({"q_m"}); }},
        {"the real-time command sender",
         [](Reachable<VelmoRobot>&, RtMotionControlCobot<6>& rt) { rt.startMove(RtControllerMode::jointPosition); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
        auto sim = startSim(options);
        // The robot and its controller are both made without an error on this address; the failure
        // is expected only from the call in open.
        Reachable<VelmoRobot> robot(sim->address(), kForeign);
        robot.enterRtMode();
        auto rt = robot.getRtMotionController().lock();
        ASSERT_TRUE(rt);
        try {
            c.open(robot, *rt);
            ADD_FAILURE() << "opened";
        } catch (const RealtimeControlException& e) {
            const std::string text = e.what();
            // The port is taken from the message itself, as it is not known beforehand: the first
            // run of characters from a digit up to a blank. In a text without digits the search
            // for the blank starts at npos and finds nothing, so the ASSERT below covers that case
            // too.
            const std::size_t digits = text.find_first_of("0123456789");
            const std::size_t blank = text.find(' ', digits);
            ASSERT_NE(blank, std::string::npos) << text;
            const std::string port = text.substr(digits, blank - digits);
            EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << text;
            // The same port must appear twice, in front of the table's text and again after the
            // address. With port 50123 the text holds "50123 ", table text 5, and then the address
            // in parentheses followed by ":50123: " and a reason that is left open.
            EXPECT_NE(text.find(port + " " + internal::getExceptionStr(5) + " (" + kForeign + ":" + port + ": "),
                      std::string::npos)
                << text;
        }
    }
}
#endif

}  // namespace
}  // namespace qorvex::testing
