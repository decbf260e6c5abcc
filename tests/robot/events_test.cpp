// Event watchers: each event's notifications update its record and reach the
// application's callback on a thread of its own; destruction while the
// controller keeps notifying is clean.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include <pthread.h>

#include "event_recorder.h"
#include "platform/thread_exit.h"
#include "robot_fixture.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {
namespace {

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [name, member] : members) value[name] = member;
    return value;
}

class EventTest : public ConnectedRobotTest {
protected:
    void watch(Event event, Recorder& recorder) {
        std::error_code ec;
        robot_->setEventWatcher(event, recorder.callback(), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
};

template <class T>
T get(const EventInfo& info, const std::string& key) {
    return std::any_cast<T>(info.at(key));
}

TEST_F(EventTest, QueryBeforeWatchingAndInvalidEvents) {
    std::error_code ec;
    EXPECT_TRUE(robot_->queryEventInfo(Event::safety, ec).empty());
    EXPECT_EQ(ec.value(), 272);
    EXPECT_TRUE(robot_->queryEventInfo(static_cast<Event>(9), ec).empty());
    EXPECT_EQ(ec.value(), 259);
    const EventInfo move = robot_->queryEventInfo(Event::moveExecution, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(move.count("cmdID"), 1u);

    TestRobot unconnected;
    unconnected.queryEventInfo(Event::moveExecution, ec);
    EXPECT_EQ(ec.value(), 255);
    unconnected.setEventWatcher(Event::moveExecution, {}, ec);
    EXPECT_EQ(ec.value(), 255);
}

TEST_F(EventTest, SafetyNotificationUpdatesTheRecordAndCallsBack) {
    Recorder recorder;
    watch(Event::safety, recorder);
    for (const char* topic : {"safety.event.collision", "safety.event.estop"}) {
        EXPECT_TRUE(sim_->waitForRequest(topic, kStallDeadline)) << topic;
    }
    std::error_code ec;
    EventInfo info = robot_->queryEventInfo(Event::safety, ec);
    EXPECT_FALSE(get<bool>(info, "collided"));
    EXPECT_FALSE(get<bool>(info, "estop"));

    sim_->notify("safety.event.estop", true);
    ASSERT_TRUE(recorder.waitFor(1));
    info = robot_->queryEventInfo(Event::safety, ec);
    EXPECT_TRUE(get<bool>(info, "estop"));
    EXPECT_FALSE(get<bool>(info, "collided"));
    EXPECT_TRUE(get<bool>(recorder.records()[0], "estop"));
}

// A callback thread ended from outside its own code (here pthread_exit, as an
// interpreter does to a thread waiting for its lock while it finalises)
// unwinds with a forced unwind. Swallowing it would abort the process; it
// must end that one thread and nothing else.
TEST_F(EventTest, CallbackThreadEndedFromOutsideEndsOnlyThatThread) {
#if defined(TANDU_ADDRESS_SANITIZER)
    // The runtime's forced unwind carries no exception object, which the
    // undefined-behaviour sanitizer reports as a null reference at the catch.
    GTEST_SKIP() << "forced unwind not supported under the sanitizers";
#endif
    if (!internal::kThreadExitUnwinds) {
        GTEST_SKIP() << "this system ends a thread without unwinding it: there is no forced unwind to pass on";
    }
    std::atomic<int> calls{0};
    Recorder after;
    std::error_code ec;
    EventCallback record = after.callback();
    robot_->setEventWatcher(
        Event::safety,
        [&calls, record](const EventInfo& info) {
            if (calls.fetch_add(1) == 0) pthread_exit(nullptr);
            record(info);
        },
        ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(sim_->waitForRequest("safety.event.estop", kStallDeadline));
    sim_->notify("safety.event.estop", true);
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 1; }));
    sim_->notify("safety.event.estop", false);
    ASSERT_TRUE(after.waitFor(1));
    EXPECT_FALSE(get<bool>(after.records()[0], "estop"));
}

// A flood of updates whose callbacks take their time: no more than the
// bound of callback threads run at once, the channel keeps answering, and
// every update is called back once the running callbacks return.
TEST_F(EventTest, BurstOfUpdatesWaitsForAFreeCallbackThread) {
    constexpr int kBound = 64;
    constexpr int kBurst = 300;
    // Shared with the callbacks, which may outlive a failed assertion.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int running = 0;
        int peak = 0;
        int calls = 0;
    };
    auto gate = std::make_shared<Gate>();
    const auto openGate = [gate] {
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
    };
    struct OpenAtExit {
        std::function<void()> open;
        ~OpenAtExit() { open(); }
    } openAtExit{openGate};

    std::error_code ec;
    robot_->setEventWatcher(
        Event::safety,
        [gate](const EventInfo&) {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->peak = std::max(gate->peak, ++gate->running);
            ++gate->calls;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
            --gate->running;
        },
        ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(sim_->waitForRequest("safety.event.estop", kStallDeadline));
    for (int i = 0; i < kBurst; ++i) sim_->notify("safety.event.estop", i % 2 == 0);

    // A reply read after the whole burst: every update has been handed on by
    // then, while the callbacks still hold their threads.
    EXPECT_TRUE(waitUntil([&] {
        std::error_code e;
        robot_->powerState(e);
        return !e;
    }));
    // The robot starts the callback threads on a thread of its own, one after
    // another; under a sanitizer on a busy machine a start has taken 60 ms.
    // Only a stall reaches these deadlines.
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        EXPECT_TRUE(gate->changed.wait_for(lock, kStallDeadline, [&] { return gate->calls >= kBound; }));
        EXPECT_EQ(gate->calls, kBound);
        EXPECT_EQ(gate->running, kBound);
    }

    openGate();
    std::unique_lock<std::mutex> lock(gate->mutex);
    EXPECT_TRUE(gate->changed.wait_for(lock, kStallDeadline, [&] { return gate->calls == kBurst; }));
    EXPECT_EQ(gate->peak, kBound);
    // The last record is the last update's.
    lock.unlock();
    std::error_code queried;
    EXPECT_FALSE(get<bool>(robot_->queryEventInfo(Event::safety, queried), "estop"));
}

struct KindCase {
    Event event;
    const char* topic;
    Json::Value value;
    std::function<void(const EventInfo&)> check;
};

TEST_F(EventTest, EveryEventKindDecodesItsNotification) {
    const KindCase cases[] = {
        {Event::arcWeldState, "arc_weld.welder_state",
         object({{"current", 120.5},
                 {"voltage", 22.0},
                 {"state", "arcing"},
                 {"welding_speed", 8},
                 {"error_code", -3},
                 {"welding_name", "w1"},
                 {"arc_welding", 1},
                 {"welding_distance", 0.25},
                 {"welding_path_num", 4}}),
         [](const EventInfo& r) {
             EXPECT_DOUBLE_EQ(get<double>(r, "current"), 120.5);
             EXPECT_DOUBLE_EQ(get<double>(r, "voltage"), 22.0);
             EXPECT_EQ(get<std::string>(r, "state"), "arcing");
             EXPECT_EQ(get<int>(r, "speed"), 8);
             EXPECT_EQ(get<std::error_code>(r, "runningError"), internal::makeError(-3));
             EXPECT_EQ(get<std::string>(r, "welding_name"), "w1");
             EXPECT_EQ(get<int>(r, "arc_welding"), 1);
             EXPECT_DOUBLE_EQ(get<double>(r, "distance"), 0.25);
             EXPECT_EQ(get<int>(r, "pathNumber"), 4);
         }},
        {Event::logReporter, "log.user", object({{"error", 5}, {"data", "detail"}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<int>(r, "ecode"), -5);
             EXPECT_EQ(get<std::string>(r, "edetail"), "detail");
         }},
        {Event::lasertrackState, "arc_weld.laser_track.sensor_state_inuse",
         object({{"device_name", "laser"}, {"connected", true}, {"laser_state", true}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<std::string>(r, "device_name"), "laser");
             EXPECT_TRUE(get<bool>(r, "connect"));
             EXPECT_TRUE(get<bool>(r, "laser_state"));
             EXPECT_FALSE(get<bool>(r, "power_state"));
         }},
        {Event::anticollisionState, "arc_weld.anticollision_state",
         object({{"signal", "DI1"}, {"enable", true}, {"block", false}, {"countdown", 3}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<std::string>(r, "signal"), "DI1");
             EXPECT_TRUE(get<bool>(r, "enable"));
             EXPECT_FALSE(get<bool>(r, "block"));
             EXPECT_EQ(get<int>(r, "countdown"), 3);
         }},
        {Event::schedState, "project.sched.status",
         [] {
             Json::Value data(Json::arrayValue);
             data.append(object({{"id", 1}, {"state", "running"}, {"rank", 2}, {"count", 7}}));
             return object({{"data", data}});
         }(),
         [](const EventInfo& r) {
             const auto statuses = get<std::vector<SchedStatus>>(r, "sched_status");
             ASSERT_EQ(statuses.size(), 1u);
             EXPECT_EQ(statuses[0].id, 1);
             EXPECT_EQ(statuses[0].state, "running");
             EXPECT_EQ(statuses[0].rank, 2);
             EXPECT_EQ(statuses[0].count, 7);
             EXPECT_FALSE(get<bool>(r, "enable"));
         }},
        {Event::disconnectionBehaviour, "sys.disconnection_behaviour", object({{"behaviour", 1}, {"detect_time", 500}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<int>(r, "behaviour"), 1);
             EXPECT_EQ(get<int>(r, "detect_time"), 500);
         }},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.topic);
        Recorder recorder;
        watch(c.event, recorder);
        ASSERT_TRUE(sim_->waitForRequest(c.topic, kStallDeadline));
        sim_->notify(c.topic, c.value);
        ASSERT_TRUE(recorder.waitFor(1));
        c.check(recorder.records()[0]);
        std::error_code ec;
        c.check(robot_->queryEventInfo(c.event, ec));
    }
}

TEST_F(EventTest, PartialAndOddValuesKeepOtherKeys) {
    Recorder log;
    watch(Event::logReporter, log);
    sim_->notify("log.user", object({{"error", 5}, {"data", "kept"}}));
    ASSERT_TRUE(log.waitFor(1));
    sim_->notify("log.user", 7);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(get<int>(log.records()[1], "ecode"), -7);
    EXPECT_EQ(get<std::string>(log.records()[1], "edetail"), "kept");

    Recorder weld;
    watch(Event::arcWeldState, weld);
    sim_->notify("arc_weld.welder_state", object({{"welding_path_num", 4}}));
    ASSERT_TRUE(weld.waitFor(1));
    sim_->notify("arc_weld.welder_state", object({{"current", 1.0}}));
    ASSERT_TRUE(weld.waitFor(2));
    EXPECT_EQ(get<int>(weld.records()[1], "pathNumber"), 4);

    // Values of the wrong kind read as absent; the channel keeps running.
    sim_->notify("arc_weld.welder_state", Json::Value(Json::arrayValue));
    ASSERT_TRUE(weld.waitFor(3));
    EXPECT_DOUBLE_EQ(get<double>(weld.records()[2], "current"), 0.0);
    sim_->notify("arc_weld.welder_state", object({{"current", "high"}, {"state", 3}}));
    ASSERT_TRUE(weld.waitFor(4));
    std::error_code ec;
    robot_->powerState(ec);
    EXPECT_FALSE(ec);
}

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// Numbers convert as the JSON library converts them (reals truncated, numbers
// read as text in their text form); numbers at the ends of the int range
// saturate where the library does arithmetic on them.
TEST_F(EventTest, NumbersOfAnotherKindAndRangeEnds) {
    const KindCase cases[] = {
        {Event::arcWeldState, "arc_weld.welder_state",
         object({{"welding_speed", 12.5}, {"state", 3}, {"arc_welding", -1.9}, {"error_code", 1e12}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<int>(r, "speed"), 12);
             EXPECT_EQ(get<std::string>(r, "state"), "3");
             EXPECT_EQ(get<int>(r, "arc_welding"), -1);
             EXPECT_EQ(get<std::error_code>(r, "runningError"), internal::makeError(0));  // out of range: absent
         }},
        {Event::logReporter, "log.user", object({{"error", kMin}, {"data", 17}}),
         [](const EventInfo& r) {
             EXPECT_EQ(get<int>(r, "ecode"), kMax);
             EXPECT_EQ(get<std::string>(r, "edetail"), "17");
         }},
        {Event::qlExecution, "project.tasks_pointer",
         [] {
             Json::Value tasks(Json::arrayValue);
             tasks.append(object({{"task_name", 5},
                                  {"exe_line", object({{"file_name", "main.ql"}, {"line", kMin}})},
                                  {"adv_line", object({{"file_name", "main.ql"}, {"line", 4.0}})}}));
             return tasks;
         }(),
         [](const EventInfo& r) {
             EXPECT_EQ(get<std::string>(r, "taskName"), "5");
             EXPECT_EQ(get<int>(r, "executeLine"), kMin);
             EXPECT_EQ(get<int>(r, "lookaheadLine"), 3);
         }},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.topic);
        Recorder recorder;
        watch(c.event, recorder);
        sim_->notify(c.topic, c.value);
        ASSERT_TRUE(recorder.waitFor(1));
        c.check(recorder.records()[0]);
    }
    // A bare code at the end of the range saturates too.
    Recorder bare;
    watch(Event::logReporter, bare);
    sim_->notify("log.user", kMin);
    ASSERT_TRUE(bare.waitFor(1));
    EXPECT_EQ(get<int>(bare.records()[0], "ecode"), kMax);
}

TEST_F(EventTest, TaskPointerCallsBackPerPointedElement) {
    Recorder recorder;
    watch(Event::qlExecution, recorder);
    Json::Value tasks(Json::arrayValue);
    tasks.append(object({{"task_name", "first"}, {"exe_line", object({{"file_name", "main.ql"}, {"line", 10}})}}));
    tasks.append(object({{"task_name", "second"}}));
    sim_->notify("project.tasks_pointer", tasks);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(get<int>(recorder.records()[0], "executeLine"), 9);
    EXPECT_EQ(get<std::string>(recorder.records()[0], "taskName"), "first");
    // The record ends with the last element's task name.
    EXPECT_TRUE(waitUntil([&] {
        std::error_code ec;
        return get<std::string>(robot_->queryEventInfo(Event::qlExecution, ec), "taskName") == "second";
    }));

    // An object instead of an array changes nothing and calls nothing back;
    // the array after it is handled in order on the same thread.
    sim_->notify("project.tasks_pointer", object({{"task_name", "ignored"}}));
    Json::Value later(Json::arrayValue);
    later.append(object({{"task_name", "third"}, {"adv_line", object({{"file_name", "a.ql"}, {"line", 3}})}}));
    sim_->notify("project.tasks_pointer", later);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(get<std::string>(recorder.records()[1], "taskName"), "third");
    EXPECT_EQ(get<int>(recorder.records()[1], "lookaheadLine"), 2);
    EXPECT_EQ(get<int>(recorder.records()[1], "executeLine"), 9);
    EXPECT_FALSE(recorder.waitFor(3, std::chrono::milliseconds(100)));
}

TEST_F(EventTest, TwoTopicsInOneNotificationCallBothHandlers) {
    Recorder recorder;
    watch(Event::safety, recorder);
    Json::Value message(Json::objectValue);
    message["n"]["safety.event.collision"] = true;
    message["n"]["safety.event.estop"] = true;
    message["ts"] = 1;
    sim_->push(message);
    ASSERT_TRUE(recorder.waitFor(2));
    std::error_code ec;
    const EventInfo info = robot_->queryEventInfo(Event::safety, ec);
    EXPECT_TRUE(get<bool>(info, "collided"));
    EXPECT_TRUE(get<bool>(info, "estop"));
}

TEST_F(EventTest, ThrowingCallbackAndReplacedWatcher) {
    std::atomic<int> thrown{0};
    std::error_code ec;
    robot_->setEventWatcher(
        Event::safety,
        [&](const EventInfo&) {
            ++thrown;
            throw std::runtime_error("callback fault");
        },
        ec);
    sim_->notify("safety.event.estop", true);
    ASSERT_TRUE(waitUntil([&] { return thrown.load() == 1; }));

    Recorder recorder;
    watch(Event::safety, recorder);  // resets the record
    EXPECT_FALSE(get<bool>(robot_->queryEventInfo(Event::safety, ec), "estop"));
    sim_->notify("safety.event.collision", true);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(thrown.load(), 1);
}

TEST_F(EventTest, MoveExecutionWatchUsesTheMotionQueue) {
    Recorder recorder;
    std::error_code ec;
    sim_->clearRequests();
    robot_->setEventWatcher(Event::moveExecution, recorder.callback(), ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(sim_->waitForRequest("move.last_error_with_setting", kStallDeadline));
}

// Destroying the robot while the controller keeps notifying and callbacks
// run: nothing may touch the destroyed object (run under the sanitizers).
TEST_F(EventTest, DestructionDuringNotificationsIsClean) {
    // Callback threads may outlive the robot: what they touch is shared.
    struct Counters {
        std::atomic<int> calls{0};
        std::atomic<int> running{0};
    };
    auto counters = std::make_shared<Counters>();
    std::error_code ec;
    robot_->setEventWatcher(
        Event::safety,
        [counters](const EventInfo& info) {
            ++counters->running;
            std::any_cast<bool>(info.at("estop"));
            ++counters->calls;
            --counters->running;
        },
        ec);
    robot_->setConnectionHandler([counters](bool) { ++counters->calls; });
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        bool value = false;
        while (!stop.load()) sim_->notify("safety.event.estop", value = !value);
    });
    ASSERT_TRUE(waitUntil([&] { return counters->calls.load() > 20; }));
    robot_.reset();
    stop = true;
    pusher.join();
    sim_->dropConnections();
    EXPECT_TRUE(waitUntil([&] { return counters->running.load() == 0; }));
}

// Disconnecting or destroying a robot waits for its callbacks that are
// running: once it has returned, none of them runs, and none has seen it
// return (a plug-in may then be unloaded). From inside one of its callbacks
// it cannot wait for that one, and returns all the same.
TEST_F(EventTest, EndOfTheRobotWaitsForItsRunningCallbacks) {
    enum class End { disconnect, destroy };
    struct Case {
        const char* name;
        End end;
        bool fromCallback;
    };
    const Case cases[] = {
        {"disconnect from another thread", End::disconnect, false},
        {"destruction from another thread", End::destroy, false},
        {"disconnect from inside the callback", End::disconnect, true},
        {"destruction from inside the callback", End::destroy, true},
    };
    // Shared with the callbacks, which may outlive a failed assertion.
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool running = false;
        bool ending = false;  // the robot's end has begun
        bool ended = false;   // the robot's end has returned
        bool sawEnded = false;
        bool returned = false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        robot_ = std::make_unique<TestRobot>();
        robot_->connect(sim_->address());
        auto probe = std::make_shared<Probe>();
        const auto endRobot = [this, end = c.end] {
            if (end == End::destroy) {
                robot_.reset();
            } else {
                std::error_code ignored;
                robot_->disconnectFromRobot(ignored);
            }
        };
        EventCallback callback = [probe](const EventInfo&) {
            std::unique_lock<std::mutex> lock(probe->mutex);
            if (probe->calls++ > 0) return;  // the first update's callback takes part
            probe->running = true;
            probe->changed.notify_all();
            probe->changed.wait_for(lock, kStallDeadline, [&] { return probe->ending; });
            // Work that goes on after the end began: an end that did not wait
            // would return meanwhile.
            probe->changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return probe->ended; });
            probe->sawEnded = probe->ended;
            probe->returned = true;
            probe->changed.notify_all();
        };
        if (c.fromCallback) {
            callback = [probe, endRobot](const EventInfo&) {
                {
                    std::lock_guard<std::mutex> lock(probe->mutex);
                    if (probe->calls++ > 0) return;
                }
                endRobot();
                std::lock_guard<std::mutex> lock(probe->mutex);
                probe->returned = true;
                probe->changed.notify_all();
            };
        }
        std::error_code ec;
        robot_->setEventWatcher(Event::safety, callback, ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(sim_->waitForRequest("safety.event.estop", kStallDeadline));
        sim_->notify("safety.event.estop", true);

        std::unique_lock<std::mutex> lock(probe->mutex);
        if (c.fromCallback) {
            EXPECT_TRUE(probe->changed.wait_for(lock, kStallDeadline, [&] { return probe->returned; }));
            continue;
        }
        ASSERT_TRUE(probe->changed.wait_for(lock, kStallDeadline, [&] { return probe->running; }));
        probe->ending = true;
        probe->changed.notify_all();
        lock.unlock();
        endRobot();
        lock.lock();
        EXPECT_TRUE(probe->returned);
        probe->ended = true;
        probe->changed.notify_all();
        EXPECT_TRUE(probe->changed.wait_for(lock, kStallDeadline, [&] { return probe->returned; }));
        EXPECT_FALSE(probe->sawEnded);
    }
}

}  // namespace
}  // namespace qorvex::testing
