// areas: core network motion sim
//
// The motion queue against a simulated controller whose arm goes to the
// first point's target and stays there: every later point (the same target)
// is reported finished at the controller's next motion tick (every 4 ms),
// all the points waiting then in that tick. At cache size 1 the throughput is
// that tick's, not the library's.
//  - sustained throughput (nodes/s and points/s) at cache sizes 1, 100 and
//    300, beside the same messages written straight to the channel without
//    queue, flow control or feedback decoding;
//  - latency from a feedback message's arrival on the channel's I/O thread to
//    the observer call (p50, p99).
// A smoke run (bench/smoke_run.h) queues 20 nodes per iteration instead of
// 2000.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "motion_control/motion_queue.h"
#include "network/xservice.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/server/sim_controller.h"

#include "smoke_run.h"

namespace {

using Queue = qorvex::MotionControl<qorvex::MotionControlMode::NrtCommandMode>;
using Clock = std::chrono::steady_clock;

// Read once per benchmark, outside the timed loop.
int nodesPerIteration() { return smokeOr(2000, 20); }

Queue::CommandNode makeNode(int points) {
    Queue::CommandNode node;
    node.id = "l";
    Queue::_makeID(node.id);
    node.count = points;
    Json::Value body(Json::objectValue);
    for (int i = 0; i < points; ++i) {
        Json::Value point(Json::objectValue);
        point["point"]["trans"].append(0.4);
        point["point"]["trans"].append(0.1);
        point["point"]["trans"].append(0.5);
        body["path"].append(point);
    }
    node.payload["move.l"] = body;
    return node;
}

// Counts events and wakes a waiter at a target.
class Counter {
public:
    void add(std::int64_t n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += n;
        if (count_ >= target_) cv_.notify_all();
    }
    bool waitFor(std::int64_t target) {
        std::unique_lock<std::mutex> lock(mutex_);
        target_ = target;
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= target; });
    }
    std::int64_t value() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::int64_t count_ = 0;
    std::int64_t target_ = 0;
};

struct Setup {
    std::unique_ptr<tandu::sim::SimController> sim;
    std::shared_ptr<qorvex::XService> service;

    Setup() {
        // A short request log: the controller's own cost stays flat over the run.
        tandu::sim::SimOptions options;
        options.maxLoggedRequests = 64;
        sim = tandu::sim::SimController::startOnFreeAddress(options);
        // Powered, as a program leaves it before its moves: the controller
        // moves nothing otherwise.
        sim->extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) { v.power = "on"; });
        service = std::make_shared<qorvex::XService>();
        service->config(sim->address(), sim->options().commandPort);
        std::error_code ec;
        service->start(ec);
        if (ec) throw std::runtime_error("no simulated controller");
        // As a program that queues moves: automatic mode, the power on.
        Json::Value reply;
        service->command("sys.mode.switch", Json::Value("auto"), reply, ec, std::chrono::seconds(5));
        if (!ec) service->command("sys.power.on", Json::Value(), reply, ec, std::chrono::seconds(5));
        if (ec) throw std::runtime_error("the simulated arm's power did not come on");
    }
    ~Setup() {
        service.reset();
        sim.reset();
    }
};

// Pushes nodes as fast as the queue takes them while the controller runs.
void BM_QueueThroughput(benchmark::State& state) {
    const int cache = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    Setup setup;
    Queue queue(setup.service);
    queue.setMaxCacheSize(cache);
    Counter finished;
    queue.setObserverEvent([&](const Queue::ExecuteInfo&) { finished.add(); });
    std::error_code ec;
    queue._pushToCmdQueue(makeNode(1), false, ec);
    queue.start(ec);
    if (ec || !finished.waitFor(1)) {
        state.SkipWithError("the simulated controller did not run");
        return;
    }
    std::int64_t expected = 1;
    const int perIteration = nodesPerIteration();
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) queue._pushToCmdQueue(makeNode(points), false, ec);
        expected += static_cast<std::int64_t>(perIteration) * points;
        if (!finished.waitFor(expected)) {
            state.SkipWithError("finish reports stopped");
            return;
        }
    }
    const double nodes = static_cast<double>(state.iterations()) * perIteration;
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
    state.counters["points/s"] = benchmark::Counter(nodes * points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueThroughput)
    ->ArgNames({"cache", "points"})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({100, 10})
    ->Args({300, 1})
    ->Args({300, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The alternative: the same messages written straight to the channel, the
// finish reports only counted on its I/O thread.
void BM_BareChannelThroughput(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Setup setup;
    Counter finished;
    setup.service->setMotionCallback([&](const Json::Value& message) {
        if (message.isMember("n")) finished.add();
    });
    auto& motion = setup.sim->extension<tandu::sim::MotionSim>();
    Json::Value reply;
    std::error_code ec;
    Queue::CommandNode first = makeNode(1);
    setup.service->command(first.payload, reply, first.id, true, ec);
    motion.waitForReceived(1, std::chrono::seconds(5));
    setup.service->command("move.continue", Json::Value(0), reply, ec, std::chrono::seconds(10));
    if (ec || !finished.waitFor(1)) {
        state.SkipWithError("the simulated controller did not run");
        return;
    }
    std::int64_t expected = 1;
    const int perIteration = nodesPerIteration();
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) {
            Queue::CommandNode node = makeNode(points);
            setup.service->command(node.payload, reply, node.id, true, ec);
        }
        expected += static_cast<std::int64_t>(perIteration) * points;
        if (!finished.waitFor(expected)) {
            state.SkipWithError("finish reports stopped");
            return;
        }
    }
    const double nodes = static_cast<double>(state.iterations()) * perIteration;
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
    state.counters["points/s"] = benchmark::Counter(nodes * points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareChannelThroughput)->ArgName("points")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a feedback message's arrival on the I/O thread to its observer call.
void BM_FeedbackToObserverLatency(benchmark::State& state) {
    Setup setup;
    Queue queue(setup.service);
    std::mutex mutex;
    std::deque<Clock::time_point> arrivals;
    std::vector<double> latencies;
    Counter finished;
    // Stamps each feedback message, then hands it on as the queue's own
    // handler does.
    setup.service->setMotionCallback([&](const Json::Value& message) {
        if (message.isMember("n")) {
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(Clock::now());
        }
        queue.pushToInfoQueue(message);
    });
    queue.setObserverEvent([&](const Queue::ExecuteInfo&) {
        const auto now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!arrivals.empty()) {
                latencies.push_back(std::chrono::duration<double, std::micro>(now - arrivals.front()).count());
                arrivals.pop_front();
            }
        }
        finished.add();
    });
    std::error_code ec;
    queue._pushToCmdQueue(makeNode(1), false, ec);
    queue.start(ec);
    if (ec || !finished.waitFor(1)) {
        state.SkipWithError("the simulated controller did not run");
        return;
    }
    std::int64_t expected = 1;
    const int perIteration = nodesPerIteration();
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) queue._pushToCmdQueue(makeNode(1), false, ec);
        expected += perIteration;
        if (!finished.waitFor(expected)) {
            state.SkipWithError("finish reports stopped");
            return;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
}
BENCHMARK(BM_FeedbackToObserverLatency)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
