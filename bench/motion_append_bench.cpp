// areas: core network motion sim
//
// Building and queuing one list of 100 linear moves, with the log lines of
// every point written to the process-wide and the robot's log files, and with
// logging off:
//  - BM_BuildBody: the request body alone (point objects and log lines);
//  - BM_AppendCommand: the whole append of the motion queue (checks, body,
//    id, node, push and the write to a simulated controller), each into a
//    drained queue: the timer stops while the controller reports every point
//    finished, so appends never outrun the controller and pile up a backlog
//    that only measures the allocator;
//  - BM_HandBuiltBody: the obvious alternative, the same JSON written by hand
//    with no checks and no log lines;
//  - BM_WrapAndWriteBody: the channel's share of an append (request wrapper
//    and JSON text), for the breakdown.
// The controller's "move" interface is 12, so sends do not wait for an
// acknowledgement: what is timed is the library's own work. The controller
// does not run the points (its "move.continue" is answered and does nothing):
// the drain reports them finished at once. Run, the simulated arm would take
// one 4 ms motion tick at least per point, and a whole run many minutes.

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "common/json_conversions.h"
#include "logging/logger.h"
#include "motion_control/motion_payloads.h"
#include "motion_control/motion_queue.h"
#include "network/json_text.h"
#include "network/xservice.h"
#include "sim/arm/motion_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/server/sim_controller.h"

namespace {

using Queue = qorvex::MotionControl<qorvex::MotionControlMode::NrtCommandMode>;
namespace fs = std::filesystem;

constexpr int kPoints = 100;

std::vector<qorvex::MoveLCommand> linearList() {
    std::vector<qorvex::MoveLCommand> cmds;
    for (int i = 0; i < kPoints; ++i) {
        qorvex::CartesianPosition target(std::array<double, 6>{0.4 + i * 1e-3, 0.1, 0.3, 3.14, 0.0, 1.57});
        target.confData = {0, 0, 0, 0, 0, 0, 0, 0};
        cmds.emplace_back(target, 500, 5);
    }
    return cmds;
}

// Log files in a directory of their own; the controller on an address of its own.
class Rig {
public:
    static Rig& get() {
        static Rig rig;
        return rig;
    }

    void logging(bool on) {
        const auto level = on ? spdlog::level::info : spdlog::level::off;
        qorvex::internal::GlobalLogger::get_logger()->set_level(level);
        robotLog_->set_level(level);
    }

    qorvex::XService& service() { return *service_; }
    Queue& queue() { return *queue_; }

    // Reports every point the controller received finished and waits until
    // every point sent has been reported back. An append into a drained
    // queue sends at once, so its points count until then.
    bool drained() {
        auto& motion = sim_->extension<tandu::sim::MotionSim>();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (queue_->inFlight() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (motion.finishNext(kPoints) == 0) std::this_thread::yield();
        }
        return true;
    }

private:
    Rig() {
        std::string pattern = (fs::temp_directory_path() / "tandu-append-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        fs::current_path(dir_);
        robotLog_ = std::make_shared<spdlog::logger>(
            "bench_robot", std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir_ / "robot.log").string()));
        robotLog_->set_pattern("[%L|%Y-%m-%d %H:%M:%S.%e %t] %v");
        tandu::sim::SimOptions options;
        options.interfaceVersions["move"] = 12;
        options.maxLoggedRequests = 16;
        sim_ = tandu::sim::SimController::startOnFreeAddress(options);
        // The points wait for drained() to report them.
        sim_->script("move.continue", tandu::sim::Reply::value(0));
        // Powered, as a program leaves it before its moves: the controller
        // moves nothing otherwise.
        sim_->extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) { v.power = "on"; });
        service_ = std::make_shared<qorvex::XService>();
        service_->logger_.store(robotLog_);
        service_->config(sim_->address(), sim_->options().commandPort);
        std::error_code ec;
        service_->start(ec);
        // As a program that queues moves: automatic mode, the power on.
        Json::Value reply;
        service_->command("sys.mode.switch", Json::Value("auto"), reply, ec, std::chrono::seconds(5));
        service_->command("sys.power.on", Json::Value(), reply, ec, std::chrono::seconds(5));
        queue_ = std::make_unique<Queue>(service_);
        queue_->setMaxCacheSize(300);
        std::string id;
        queue_->appendCommand(std::vector<qorvex::MoveLCommand>{linearList().front()}, id, ec);
        queue_->start(ec);
    }
    ~Rig() {
        queue_.reset();
        service_.reset();
        sim_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
    std::shared_ptr<spdlog::logger> robotLog_;
    std::unique_ptr<tandu::sim::SimController> sim_;
    std::shared_ptr<qorvex::XService> service_;
    std::unique_ptr<Queue> queue_;
};

void BM_BuildBody(benchmark::State& state) {
    Rig& rig = Rig::get();
    rig.logging(state.range(0) != 0);
    const auto cmds = linearList();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qorvex::internal::motion::requestBody(cmds, rig.service()));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    rig.logging(true);
}
BENCHMARK(BM_BuildBody)->ArgName("logging")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_AppendCommand(benchmark::State& state) {
    Rig& rig = Rig::get();
    rig.logging(state.range(0) != 0);
    const auto cmds = linearList();
    std::string id;
    std::error_code ec;
    for (auto _ : state) {
        rig.queue().appendCommand(cmds, id, ec);
        state.PauseTiming();
        const bool drained = !ec && rig.drained();
        state.ResumeTiming();
        // The timer runs again first: a benchmark that gave up may not touch it.
        if (!drained) {
            state.SkipWithError(ec ? "append failed" : "the controller never reported the points");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    rig.logging(true);
}
BENCHMARK(BM_AppendCommand)->ArgName("logging")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HandBuiltBody(benchmark::State& state) {
    const auto cmds = linearList();
    for (auto _ : state) {
        Json::Value body(Json::objectValue);
        Json::Value& path = body["path"];
        for (const auto& cmd : cmds) {
            Json::Value point(Json::objectValue);
            point["point"] = qorvex::internal::postureToJson(cmd.target, cmd.offset);
            point["traj"]["speed"] = cmd.speed / 1000.0;
            point["traj"]["zone"] = cmd.zone / 1000.0;
            path.append(std::move(point));
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_HandBuiltBody)->Unit(benchmark::kMicrosecond);

// What the channel does with a body before writing it: wrap it in its
// request (moved in, as the queue's nodes are) and write it as text, beside
// jsoncpp's own writer with its 17-digit doubles. Shows how much of an append
// is the send.
void BM_WrapAndWriteBody(benchmark::State& state) {
    Rig& rig = Rig::get();
    rig.logging(false);
    const Json::Value body = qorvex::internal::motion::requestBody(linearList(), rig.service());
    rig.logging(true);
    const bool ours = state.range(0) != 0;
    Json::FastWriter standard;
    std::string text;
    for (auto _ : state) {
        state.PauseTiming();
        Json::Value copy = body;  // the node the queue would hand over
        state.ResumeTiming();
        Json::Value message(Json::objectValue);
        message["c"]["move.l"] = std::move(copy);
        message["id"] = "l#0";
        if (ours) {
            text.clear();
            qorvex::internal::writeJson(message, text);
        } else {
            text = standard.write(message);
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WrapAndWriteBody)->ArgName("own_writer")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
