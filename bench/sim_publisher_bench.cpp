// areas: sim
//
// The simulated controller's state publisher at 1 kHz for a fixed number of
// periods, as it counts itself: deadlines overslept by a whole period or more
// (their packets skipped), the latest it woke after a deadline, and its own
// work per cycle from waking to the packet sent (mean and worst). Side by
// side in one run: the joints still (the publisher copies the same joints
// every cycle and computes no pose), a queued path the controller's I/O
// thread moves the joints along, and real-time joint commands at 1 kHz that
// move them from the real-time port's thread. Every packet carries the
// joints, velocities, torques and both flange poses. The heap allocations
// counted are the whole process's per period: with the joints still only the
// publisher runs, whose cycle is to allocate nothing.
//
// Meant for two cores, beside nothing else:
//   taskset -c 0,1 build/release/bench/sim_publisher_bench
// A smoke run (bench/smoke_run.h) runs 200 periods instead of 5000.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <json/value.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/write.hpp>

#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/server/sim_controller.h"
#include "sim/server/udp_sim.h"
#include "sim/server/wire.h"
#include "sim/subsystems/robot_class_sim.h"

#include "allocation_counter.h"
#include "smoke_run.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using tandu::sim::SimController;
using tandu::sim::UdpSim;
using tandu::sim::UdpValues;

// 5 s at 1 kHz.
std::uint64_t periodsOfRun() { return smokeOr<std::uint64_t>(5000, 200); }
constexpr std::chrono::milliseconds kInterval{1};

enum class Motion { still, queuedPath, realtimeJoints };

// A controller playing a 7-axis cobot whose stream goes to a socket of this
// program, which lets the packets fall: only the publisher is measured.
struct Bench {
    Bench() {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity("VelmoHnProRobot");
        options.longestMove = 1000ms;
        sim = SimController::startOnFreeAddress(options);
        // The arm moves only with its power on, in automatic mode as a
        // program's queued moves and real-time commands run.
        sim->extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) {
            v.power = "on";
            v.mode = "auto";
        });
        sink.open(udp::v4());
        sink.bind(udp::endpoint(asio::ip::make_address(sim->address()), 0));
        auto& stream = sim->extension<UdpSim>();
        stream.setOutputFields({"q_m", "q_c", "dq_m", "dq_c", "pos_m", "pos_c", "tau_m", "tau_c", "tau_filtered_m"});
        stream.change([&](UdpValues& v) {
            v.clientAddress = sim->address();
            v.statePort = sink.local_endpoint().port();
        });
    }

    asio::io_context io;
    std::unique_ptr<SimController> sim;
    udp::socket sink{io};
};

// Queues a long back-and-forth path of joint moves and runs it, as a client
// would over the command port.
void queuePath(SimController& sim, asio::ip::tcp::socket& client) {
    client.connect({asio::ip::make_address(sim.address()), sim.options().commandPort});
    Json::Value path(Json::arrayValue);
    for (int k = 0; k < 40; ++k) {
        Json::Value point(Json::objectValue);
        for (int i = 0; i < 7; ++i) point["point"].append(k % 2 == 0 ? 0.6 : 0.1 * (i + 1));
        path.append(point);
    }
    Json::Value move;
    move["c"]["move.j"]["path"] = path;
    move["id"] = "absj#0";
    Json::Value go;
    go["c"]["move.continue"] = Json::Value();
    go["id"] = 1;
    asio::write(client, asio::buffer(tandu::sim::frame(move) + tandu::sim::frame(go)));
}

// Sends 64-byte joint commands to the real-time port every millisecond,
// sweeping the joints, until told to stop.
void commandJoints(SimController& sim, const std::atomic<bool>& stop) {
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    const udp::endpoint port(asio::ip::make_address(sim.address()), sim.options().rtPort);
    std::array<char, 64> packet{};
    auto deadline = std::chrono::steady_clock::now();
    for (std::uint64_t id = 1; !stop.load(); ++id) {
        std::memcpy(packet.data(), &id, sizeof id);
        for (int i = 0; i < 7; ++i) {
            const double q = 0.1 * (i + 1) + 0.3 * std::sin(static_cast<double>(id) * 0.002);
            std::memcpy(packet.data() + 8 + 8 * i, &q, sizeof q);
        }
        asio::error_code ignored;
        socket.send_to(asio::buffer(packet), port, 0, ignored);
        deadline += kInterval;
        std::this_thread::sleep_until(deadline);
    }
}

double micros(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_Publisher(benchmark::State& state, Motion motion) {
    for (auto _ : state) {
        Bench bench;
        auto& stream = bench.sim->extension<UdpSim>();
        asio::ip::tcp::socket client(bench.io);
        std::atomic<bool> stop{false};
        std::thread commander;
        if (motion == Motion::queuedPath) queuePath(*bench.sim, client);
        if (motion == Motion::realtimeJoints) {
            bench.sim->extension<tandu::sim::RtControlSim>().change([](tandu::sim::RtControlValues& v) {
                v.controller = "joint_position";
                v.motionGenerator = "joint_position";
                v.moving = true;
            });
            commander = std::thread([&] { commandJoints(*bench.sim, stop); });
        }
        const std::vector<double> before = bench.sim->extension<tandu::sim::RobotState>().values().jointPos;
        stream.startPublishing(kInterval);
        // Counted from the first period on: the thread's start allocates.
        bench.sim->waitFor([&] { return stream.read([](const UdpValues& v) { return v.cycles > 0; }); }, 60s);
        const std::uint64_t allocationsBefore = g_allocations.load();
        const std::uint64_t cyclesBefore = stream.read([](const UdpValues& v) { return v.cycles; });
        const std::uint64_t periods = periodsOfRun();
        const bool done = bench.sim->waitFor(
            [&] { return stream.read([&](const UdpValues& v) { return v.cycles + v.deadlinesMissed >= periods; }); },
            60s);
        const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
        const std::uint64_t cyclesCounted = stream.read([](const UdpValues& v) { return v.cycles; }) - cyclesBefore;
        stream.stopPublishing();
        const std::vector<double> after = bench.sim->extension<tandu::sim::RobotState>().values().jointPos;
        stop = true;
        if (commander.joinable()) commander.join();
        if (!done) state.SkipWithError("the publisher did not run its periods");
        if (motion != Motion::still && before == after) state.SkipWithError("the joints did not move");

        const UdpValues v = stream.values();
        state.counters["periods"] = static_cast<double>(v.cycles + v.deadlinesMissed);
        state.counters["overslept"] = static_cast<double>(v.deadlinesMissed);
        state.counters["worst_late_us"] = micros(v.worstLateness);
        state.counters["cost_mean_us"] = micros(v.cycleCost) / static_cast<double>(v.cycles);
        state.counters["cost_worst_us"] = micros(v.worstCycleCost);
        state.counters["sent"] = static_cast<double>(v.packetsSent);
        state.counters["allocs_per_cycle"] = static_cast<double>(allocations) / static_cast<double>(cyclesCounted);
    }
}

BENCHMARK_CAPTURE(BM_Publisher, joints_still, Motion::still)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Publisher, queued_path, Motion::queuedPath)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Publisher, realtime_joints, Motion::realtimeJoints)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
