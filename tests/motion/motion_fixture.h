#pragma once

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "logging/logger.h"
#include "motion_control/motion_queue.h"
#include "network/xservice.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/server/sim_controller.h"
#include "tanduSDK/error_code.h"
#include "test_timeouts.h"

namespace qorvex::internal::testing {

// The queue's insides, read and changed under their own locks.
struct MotionQueueProbe {
    using Queue = MotionControl<MotionControlMode::NrtCommandMode>;
    static std::size_t waiting(Queue& queue) {
        std::lock_guard<std::mutex> lock(queue.cmdMutex_);
        return queue.cmdQueue_.size();
    }
    static std::vector<std::string> waitingIds(Queue& queue) {
        std::lock_guard<std::mutex> lock(queue.cmdMutex_);
        std::vector<std::string> ids;
        for (const auto& node : queue.cmdQueue_) ids.push_back(node.id);
        return ids;
    }
    static void enqueue(Queue& queue, Queue::CommandNode node) {
        std::lock_guard<std::mutex> lock(queue.cmdMutex_);
        queue.cmdQueue_.push_back(std::move(node));
    }
    // `points` in flight, all held by the command `id`.
    static void setInFlight(Queue& queue, int points, const std::string& id) {
        queue.inFlight_.clear();
        queue.inFlight_.claim(id, static_cast<std::uint32_t>(points));
    }
    // Decodes one message on the calling thread, as the notification thread does.
    static void process(Queue& queue, const Json::Value& message) { queue._processMessage(message); }
    static bool threadsJoinable(Queue& queue) {
        std::lock_guard<std::mutex> lock(queue.lifecycleMutex_);
        return queue.sendThread_.joinable() || queue.notifyThread_.joinable();
    }
    static int liveThreads(Queue& queue) {
        std::lock_guard<std::mutex> lock(queue.liveMutex_);
        return queue.liveThreads_;
    }
    static bool observing(Queue& queue) { return queue.observing_; }
};

}  // namespace qorvex::internal::testing

namespace tandu::test {

using namespace std::chrono_literals;
using Queue = qorvex::MotionControl<qorvex::MotionControlMode::NrtCommandMode>;
using Node = Queue::CommandNode;
using Probe = qorvex::internal::testing::MotionQueueProbe;
using qorvex::internal::testing::kStallDeadline;

inline std::error_code apiError(int code) { return qorvex::internal::makeError(code); }

// Every execution record the observer received, in order.
class ObserverLog {
public:
    Queue::Observer observer() {
        return [this](const Queue::ExecuteInfo& info) {
            std::function<void(const Queue::ExecuteInfo&)> hook;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hook = hook_;
            }
            // The hook runs before the record counts as seen, so that a
            // waiter also knows the hook is done.
            if (hook) hook(info);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                records_.push_back(info);
            }
            cv_.notify_all();
        };
    }
    // Runs on the observer's thread for every record.
    void setHook(std::function<void(const Queue::ExecuteInfo&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return records_.size() >= count; });
    }
    // Waits for a record of this command id.
    bool waitForId(const std::string& id, std::chrono::milliseconds limit = kStallDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] {
            return std::any_of(records_.begin(), records_.end(), [&](const Queue::ExecuteInfo& info) {
                return std::any_cast<std::string>(info.at("cmdID")) == id;
            });
        });
    }
    std::vector<Queue::ExecuteInfo> records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Queue::ExecuteInfo> records_;
    std::function<void(const Queue::ExecuteInfo&)> hook_;
};

inline std::string idOf(const Queue::ExecuteInfo& info) { return std::any_cast<std::string>(info.at("cmdID")); }
inline std::error_code errorOf(const Queue::ExecuteInfo& info) {
    return std::any_cast<std::error_code>(info.at("error"));
}

// Whether this process has drawn command ids through the helpers below.
inline std::atomic<bool>& idsDrawn() {
    static std::atomic<bool> drawn{false};
    return drawn;
}

// A node of `points` points for "move.l" under a fresh id with the prefix.
inline Node makeNode(const std::string& prefix, int points, const std::string& custom = std::string()) {
    Node node;
    node.id = prefix;
    idsDrawn() = true;
    Queue::_makeID(node.id);
    node.count = points;
    Json::Value body(Json::objectValue);
    for (int i = 0; i < points; ++i) {
        Json::Value point(Json::objectValue);
        point["point"]["trans"] = Json::Value(Json::arrayValue);
        if (!custom.empty()) point["custom"] = custom;
        body["path"].append(point);
    }
    node.payload["move.l"] = body;
    return node;
}

// The process-wide logger's one sink for tests. Its own sink list is read
// without a lock by every logging thread and by the periodic flush, so it is
// changed only once, before the first library thread of the tests exists and
// under the registry lock the flush holds; tests add and remove their sinks
// here, under this sink's lock.
inline const std::shared_ptr<spdlog::sinks::dist_sink_mt>& globalLogTap() {
    static const auto tap = [] {
        auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
        const auto logger = qorvex::internal::GlobalLogger::get_logger();
        bool registered = false;
        spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& each) {
            if (each != logger) return;
            each->sinks().push_back(sink);
            registered = true;
        });
        if (!registered) logger->sinks().push_back(sink);
        return sink;
    }();
    return tap;
}

// A queue over a channel connected to a simulated controller of its own.
class MotionQueueTest : public ::testing::Test {
protected:
    void SetUp() override { start(13); }

    // Restarts everything with this "move" interface version.
    void start(int moveVersion) {
        queue_.reset();
        service_.reset();
        globalLogTap();
        sim::SimOptions options;
        options.interfaceVersions["move"] = moveVersion;
        sim_ = sim::SimController::startOnFreeAddress(options);
        // A controller that carries out queued motion: powered, as a program
        // leaves it before its moves.
        sim_->extension<sim::RobotState>().change([](sim::RobotStateValues& v) { v.power = "on"; });
        motion_ = &sim_->extension<sim::MotionSim>();
        service_ = std::make_shared<qorvex::XService>();
        service_->config(sim_->address(), sim_->options().commandPort);
        std::error_code ec;
        service_->start(ec);
        ASSERT_FALSE(ec) << ec.value();
        queue_ = std::make_unique<Queue>(service_);
        queue_->setObserverEvent(observed_.observer());
    }

    void TearDown() override {
        queue_.reset();
        service_.reset();
        if (captured_sink_) globalLogTap()->remove_sink(captured_sink_);
        sim_.reset();
    }

    // The reply wait of the queue's own requests and of its ordered sends,
    // which wait on the channel; the robot gives both the same time-outs.
    void setRequestTimeout(std::chrono::nanoseconds request) {
        const auto shorten = [request](qorvex::internal::Timeouts& t) { t.request = request; };
        qorvex::internal::testing::changeTimeouts(*service_, shorten);
        qorvex::internal::testing::changeTimeouts(*queue_, shorten);
    }

    std::error_code push(Node node, bool waitReply) {
        std::error_code ec = apiError(0);
        queue_->_pushToCmdQueue(std::move(node), waitReply, ec);
        return ec;
    }

    // A node pushed now is reported finished and its points released: the
    // queue's threads run and its motion handler is installed.
    void expectPointsReleased(int points = 1) {
        const std::size_t seen = observed_.count();
        push(makeNode("l", points), true);
        ASSERT_EQ(motion_->finishNext(points), static_cast<std::size_t>(points));
        ASSERT_TRUE(observed_.waitForCount(seen + static_cast<std::size_t>(points)));
        EXPECT_EQ(queue_->inFlight(), 0);
    }

    // Lines the process-wide logger writes from now on.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> captureLog() {
        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512);
        globalLogTap()->add_sink(sink);
        captured_sink_ = sink;
        return sink;
    }

    static std::size_t countLines(const std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink,
                                  const std::string& text) {
        std::size_t count = 0;
        for (const auto& line : sink->last_formatted()) {
            if (line.find(text) != std::string::npos) ++count;
        }
        return count;
    }

    // Waits until the queue's in-flight count is `points`; the count changes
    // on the notification thread, whose observer call follows each change.
    bool waitForInFlight(int points, std::chrono::milliseconds limit = kStallDeadline) {
        return waitUntil([&] { return queue_->inFlight() == points; }, limit);
    }

    // Re-tests the condition whenever the observer or the controller sees
    // something new.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kStallDeadline) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            const auto seen = observed_.count();
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= 0s) return condition();
            const auto slice = std::min<std::chrono::steady_clock::duration>(left, 20ms);
            // Whichever comes first: a new record or a change at the controller.
            if (!observed_.waitForCount(seen + 1, std::chrono::duration_cast<std::chrono::milliseconds>(slice))) {
                sim_->waitFor(condition, std::chrono::duration_cast<std::chrono::milliseconds>(slice));
            }
        }
        return true;
    }

    std::unique_ptr<sim::SimController> sim_;
    sim::MotionSim* motion_ = nullptr;
    std::shared_ptr<qorvex::XService> service_;
    std::unique_ptr<Queue> queue_;
    ObserverLog observed_;
    std::shared_ptr<spdlog::sinks::sink> captured_sink_;
};

}  // namespace tandu::test
