// areas: core network udp motion rt robot force sim
//
// The real-time loop against the simulated controller, which publishes state
// packets every millisecond on absolute deadlines: per cycle the loop's own
// time (receive step returned -> send step returned), the round trip (state
// packet sent -> its command received by the controller), missed cycles and
// heap allocations of the loop thread. Once with a callback that allocates
// nothing (it moves out commands prepared beforehand), once with a typical
// callback that builds its command, and side by side with a bare asio loop
// that receives the same state packets and answers each with a 64-byte
// datagram.
//
// The ready-made moves (MoveJ, MoveL, MoveC) are measured for their heap
// allocations per cycle, each one move of a few seconds.
//
// TANDU_RT_BENCH_SECONDS sets the length of each run (default 60).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "motion_control_rt/rt_core.h"
#include "sim/robot_class_sim.h"
#include "sim/sim_controller.h"
#include "sim/udp_sim.h"
#include "tanduSDK/robot_types.h"

#include "allocation_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::chrono::seconds runLength() {
    const char* text = std::getenv("TANDU_RT_BENCH_SECONDS");
    const long seconds = text ? std::atol(text) : 60;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

// Filled on the loop thread into storage reserved beforehand.
struct CycleRecord {
    std::vector<double> overheadUs;
    std::vector<unsigned long long> allocations;  // loop thread's count at each send return
    std::size_t used = 0;

    void reserve(std::size_t n) {
        overheadUs.assign(n, 0.0);
        allocations.assign(n, 0);
        used = 0;
    }
    void add(Clock::duration overhead) {
        if (used == overheadUs.size()) return;
        overheadUs[used] = std::chrono::duration<double, std::micro>(overhead).count();
        allocations[used] = t_allocations;
        ++used;
    }
};
CycleRecord g_cycles;

void probe(Clock::time_point received, Clock::time_point sent) { g_cycles.add(sent - received); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

void reportPercentiles(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_p50_us"] = percentile(values, 0.5);
    state.counters[name + "_p99_us"] = percentile(values, 0.99);
    state.counters[name + "_p999_us"] = percentile(values, 0.999);
}

// Round trips of the commands the controller captured after `from`, and the
// cycles of state packets sent in that time that no command answered.
void reportRoundTrip(benchmark::State& state, tandu::sim::UdpSim& udp, std::size_t from, std::uint64_t packetsBefore,
                     std::uint64_t missedBefore) {
    const auto commands = udp.values().commands;
    std::vector<double> roundTrip;
    std::vector<std::uint64_t> answered;
    for (std::size_t i = from; i < commands.size(); ++i) {
        if (commands[i].stateTs == 0) continue;
        roundTrip.push_back(
            std::chrono::duration<double, std::micro>(commands[i].arrival - commands[i].stateSent).count());
        answered.push_back(commands[i].stateTs);
    }
    std::sort(answered.begin(), answered.end());
    answered.erase(std::unique(answered.begin(), answered.end()), answered.end());
    const std::uint64_t packets = udp.values().packetsSent - packetsBefore;
    reportPercentiles(state, "roundtrip", roundTrip);
    state.counters["commands"] = static_cast<double>(commands.size() - from);
    state.counters["state_packets"] = static_cast<double>(packets);
    // A state packet no command answered is a missed cycle; so is a deadline
    // the controller's publisher itself overslept.
    state.counters["missed_cycles"] = static_cast<double>(packets > answered.size() ? packets - answered.size() : 0);
    state.counters["publisher_missed"] = static_cast<double>(udp.values().deadlinesMissed - missedBefore);
}

class RealtimeRig {
public:
    RealtimeRig() {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
        sim_ = tandu::sim::SimController::startOnFreeAddress(options);
        robot_ = std::make_unique<qorvex::VelmoRobot>(sim_->address(), "127.0.0.1");
        std::error_code ec;
        robot_->setMotionControlMode(qorvex::MotionControlMode::RtCommand, ec);
        rt_ = robot_->getRtMotionController().lock();
        rt_->setFilterLimit(true, 100);
        rt_->startReceiveRobotState({"q_m"});
    }
    ~RealtimeRig() {
        rt_.reset();
        robot_.reset();
    }

    tandu::sim::UdpSim& udp() { return sim_->extension<tandu::sim::UdpSim>(); }

    template <class Callback>
    void run(benchmark::State& state, Callback callback) {
        const auto length = runLength();
        g_cycles.reserve(static_cast<std::size_t>(length.count()) * 1100 + 1000);
        const std::size_t from = udp().values().commands.size();
        const std::uint64_t packetsBefore = udp().values().packetsSent;
        const std::uint64_t missedBefore = udp().values().deadlinesMissed;
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = &probe;
        rt_->startMove(qorvex::RtControllerMode::jointPosition);
        rt_->setControlLoop<qorvex::JointPosition>(callback, 0, true);
        const auto end = Clock::now() + length;
        rt_->startLoop(false);
        while (Clock::now() < end) std::this_thread::sleep_for(100ms);  // the run's length, not synchronisation
        rt_->stopLoop();
        rt_->stopMove();
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = nullptr;

        std::vector<double> overhead(g_cycles.overheadUs.begin(), g_cycles.overheadUs.begin() + g_cycles.used);
        reportPercentiles(state, "overhead", overhead);
        // Allocations per cycle after the first cycles (the filter history
        // takes its storage once).
        const std::size_t skip = std::min<std::size_t>(10, g_cycles.used);
        if (g_cycles.used > skip + 1) {
            const double allocs =
                static_cast<double>(g_cycles.allocations[g_cycles.used - 1] - g_cycles.allocations[skip]);
            state.counters["allocs_per_cycle"] = allocs / static_cast<double>(g_cycles.used - 1 - skip);
        }
        state.counters["cycles"] = static_cast<double>(g_cycles.used);
        reportRoundTrip(state, udp(), from, packetsBefore, missedBefore);
    }

    // One blocking move: its cycles and its loop thread's allocations per
    // cycle after the first cycles.
    template <class Move>
    void runMove(benchmark::State& state, Move move) {
        g_cycles.reserve(100000);
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = &probe;
        move(*rt_);
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = nullptr;
        // The last cycle is the move's end: its "stop_move" request is not a
        // cycle's work.
        const std::size_t skip = std::min<std::size_t>(10, g_cycles.used);
        if (g_cycles.used > skip + 2) {
            const double allocs =
                static_cast<double>(g_cycles.allocations[g_cycles.used - 2] - g_cycles.allocations[skip]);
            state.counters["allocs_per_cycle"] = allocs / static_cast<double>(g_cycles.used - 2 - skip);
        }
        state.counters["cycles"] = static_cast<double>(g_cycles.used);
    }

private:
    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<qorvex::VelmoRobot> robot_;
    std::shared_ptr<qorvex::RtMotionControlCobot<6>> rt_;
};

void BM_RtLoop_PreparedCommands(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        // One command per cycle, built before the loop starts.
        std::vector<qorvex::JointPosition> prepared(static_cast<std::size_t>(runLength().count()) * 1100 + 1000);
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            prepared[i] = qorvex::JointPosition(std::vector<double>(6, 0.1 + 1e-6 * static_cast<double>(i % 1000)));
        }
        std::size_t next = 0;
        rig.run(state, [&] { return std::move(prepared[std::min(next++, prepared.size() - 1)]); });
    }
}

void BM_RtLoop_BuildingCallback(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        std::size_t k = 0;
        rig.run(state, [&] {
            const double v = 0.1 + 1e-6 * static_cast<double>(k++ % 1000);
            return qorvex::JointPosition({v, v, v, v, v, v});
        });
    }
}

qorvex::CartesianPosition poseAt(double x, double y, double z) {
    qorvex::CartesianPosition out;
    out.pos = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
    return out;
}

void BM_RtMove_MoveJ(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        rig.runMove(state, [](qorvex::RtMotionControlCobot<6>& rt) {
            rt.MoveJ(0.1, {0, 0, 0, 0, 0, 0}, {0.5, -0.3, 0.2, 0.1, -0.1, 0.3});
        });
    }
}

void BM_RtMove_MoveL(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        rig.runMove(state, [](qorvex::RtMotionControlCobot<6>& rt) {
            rt.MoveL(0.1, poseAt(0.5, 0, 0.3), poseAt(0.3, 0.2, 0.4));
        });
    }
}

void BM_RtMove_MoveC(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        rig.runMove(state, [](qorvex::RtMotionControlCobot<6>& rt) {
            rt.MoveC(0.1, poseAt(0.5, 0, 0.3), poseAt(0.4, 0.1, 0.3), poseAt(0.3, 0, 0.3));
        });
    }
}

// The same exchange without the library: a blocking asio socket receives each
// state packet and answers with a 64-byte datagram to the real-time port.
void BM_BareAsioLoop(benchmark::State& state) {
    for (auto _ : state) {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
        auto sim = tandu::sim::SimController::startOnFreeAddress(options);
        auto& udp = sim->extension<tandu::sim::UdpSim>();
        asio::io_context io;
        asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const asio::ip::udp::endpoint controller(asio::ip::make_address(sim->address()), udp.rtPort());
        udp.setOutputFields({"q_m"});
        udp.change([&](tandu::sim::UdpValues& v) {
            v.clientAddress = "127.0.0.1";
            v.statePort = socket.local_endpoint().port();
        });

        const auto length = runLength();
        g_cycles.reserve(static_cast<std::size_t>(length.count()) * 1100 + 1000);
        const std::size_t from = udp.values().commands.size();
        const std::uint64_t packetsBefore = udp.values().packetsSent;
        const std::uint64_t missedBefore = udp.values().deadlinesMissed;
        std::atomic<bool> stop{false};
        std::thread loop([&] {
            std::array<char, 1052> in{};
            std::array<char, 64> out{};
            std::uint64_t id = 1;
            socket.non_blocking(false);
            while (!stop) {
                asio::ip::udp::endpoint from;
                asio::error_code ec;
                socket.receive_from(asio::buffer(in), from, 0, ec);
                if (ec) break;
                const auto received = Clock::now();
                ++id;
                std::memcpy(out.data(), &id, 8);
                socket.send_to(asio::buffer(out), controller, 0, ec);
                g_cycles.add(Clock::now() - received);
            }
        });
        udp.startPublishing(1ms);
        const auto end = Clock::now() + length;
        while (Clock::now() < end) std::this_thread::sleep_for(100ms);  // the run's length, not synchronisation
        stop = true;
        udp.stopPublishing();
        // Wake the blocked receive with one last datagram from the controller's address.
        udp.sendStateDatagram(std::string(84, '\0'));
        loop.join();

        std::vector<double> overhead(g_cycles.overheadUs.begin(), g_cycles.overheadUs.begin() + g_cycles.used);
        reportPercentiles(state, "overhead", overhead);
        state.counters["cycles"] = static_cast<double>(g_cycles.used);
        reportRoundTrip(state, udp, from, packetsBefore, missedBefore);
    }
}

}  // namespace

BENCHMARK(BM_RtLoop_PreparedCommands)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RtLoop_BuildingCallback)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BareAsioLoop)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RtMove_MoveJ)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RtMove_MoveL)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RtMove_MoveC)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
