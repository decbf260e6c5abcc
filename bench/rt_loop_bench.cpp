// areas: core network udp motion rt robot force utils sim
//
// The real-time loop against the simulated controller, which publishes state
// packets every millisecond on absolute deadlines, side by side with a bare
// asio loop in the same program: a blocking socket that receives the same
// state packets and answers each with a 64-byte datagram.
//
// Per cycle, both loops report the same marks (internal::LoopMark):
//   overhead   the loop's own time: from the return of the receive that
//              delivered the newest state packet (with whatever queued before
//              it) to the start of the send call of its command, less the
//              time inside the application's callback. For the library:
//              decoding the packet, calling the callback, checking, filtering,
//              numbering and encoding the command. The wait for the packet and
//              the receive and send calls, which the bare loop pays alike, are
//              outside; time the scheduler takes the thread away between the
//              marks is inside (on a loaded VM it makes the p99.9).
//   roundtrip  the controller's view: from the start of its send of a state
//              packet to the arrival of the first command after it (the
//              controller's receive thread's clock), wake-ups and both
//              system calls included.
//   missed_cycles  state packets that no command followed before the next
//              packet went out (an answer that comes later counts for the
//              next cycle; a late cycle answers only the newest packet);
//              publisher_missed counts the publisher's own overslept
//              deadlines, which send no packet.
//   stale_commands  commands in a cycle that already had one: late answers,
//              and for the library cycles whose receive timed out (1 ms)
//              before the next packet came, so that the callback ran on the
//              state it had.
//   allocs_per_cycle  heap allocations of the loop thread between command
//              hand-overs, after the first 10 cycles (the filter history
//              takes its storage once), less those inside the callback, which
//              callback_allocs_per_cycle counts.
// The library's user loop runs once with a callback that allocates nothing
// (it moves out commands prepared beforehand) and once with a typical callback
// that builds its command. The ready-made moves (MoveJ, MoveL, MoveC) are
// measured for their allocations per cycle, each one move of a few seconds;
// they are paced by the command socket's receive time-out, not by state
// packets, so they report no overhead.
//
// As a real program, each run switches the arm's power on in automatic mode
// and starts every motion where the arm stands: the controller faults a
// command that jumps further than a joint turns in one cycle.
//
// TANDU_RT_BENCH_SECONDS sets the length of each loop run (default 60); a
// smoke run (bench/smoke_run.h) runs each loop for 0.2 s and moves a little.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "realtime/rt_core.h"
#include "sim/arm/robot_state.h"
#include "sim/server/sim_controller.h"
#include "sim/server/udp_sim.h"
#include "sim/subsystems/robot_class_sim.h"
#include "tanduSDK/robot_types.h"
#include "tanduSDK/utils.h"

#include "allocation_counter.h"
#include "smoke_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using qorvex::internal::LoopMark;
using namespace std::chrono_literals;

std::chrono::milliseconds runLength() {
    if (smokeRun()) return 200ms;
    const char* text = std::getenv("TANDU_RT_BENCH_SECONDS");
    const long seconds = text ? std::atol(text) : 60;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

std::size_t cyclesOfRun() { return static_cast<std::size_t>(runLength().count()) * 11 / 10 + 1000; }

// How far the ready-made moves go, as a share of their measured length.
double moveScale() { return smokeOr(1.0, 0.05); }

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Filled on the loop thread, from its marks, into storage reserved beforehand.
class CycleRecord {
public:
    void reserve(std::size_t n) {
        overheadUs_.assign(n, 0.0);
        allocations_.assign(n, 0);
        callbackAllocations_.assign(n, 0);
        timed_ = handovers_ = 0;
        inHand_ = false;
        inCallbacks_ = 0;
    }

    void mark(LoopMark at) {
        const Clock::time_point now = Clock::now();
        switch (at) {
            case LoopMark::packetInHand:
                packetAt_ = now;
                inCallback_ = Clock::duration::zero();
                inHand_ = true;
                break;
            case LoopMark::callbackStart:
                callbackAt_ = now;
                allocationsAtCallback_ = t_allocations;
                break;
            case LoopMark::callbackEnd:
                inCallback_ += now - callbackAt_;
                inCallbacks_ += t_allocations - allocationsAtCallback_;
                break;
            case LoopMark::handedToSocket:
                if (handovers_ < allocations_.size()) {
                    allocations_[handovers_] = t_allocations - inCallbacks_;
                    callbackAllocations_[handovers_] = inCallbacks_;
                    ++handovers_;
                }
                if (inHand_ && timed_ < overheadUs_.size())
                    overheadUs_[timed_++] = micros(now - packetAt_ - inCallback_);
                inHand_ = false;
                break;
        }
    }

    std::vector<double> overheadUs() const { return {overheadUs_.begin(), overheadUs_.begin() + timed_}; }
    std::size_t handovers() const { return handovers_; }
    // Allocations per cycle outside and inside the callback, after the first
    // `skip` cycles; negative when there are too few.
    double allocationsPerCycle(std::size_t skip) const { return perCycle(allocations_, skip); }
    double callbackAllocationsPerCycle(std::size_t skip) const { return perCycle(callbackAllocations_, skip); }

private:
    double perCycle(const std::vector<unsigned long long>& counts, std::size_t skip) const {
        if (handovers_ < skip + 2) return -1;
        const auto count = counts[handovers_ - 1] - counts[skip];
        return static_cast<double>(count) / static_cast<double>(handovers_ - 1 - skip);
    }

    std::vector<double> overheadUs_;
    // The loop thread's allocations so far at each hand-over, outside and
    // inside the callback.
    std::vector<unsigned long long> allocations_;
    std::vector<unsigned long long> callbackAllocations_;
    std::size_t timed_ = 0;
    std::size_t handovers_ = 0;
    bool inHand_ = false;
    Clock::time_point packetAt_;
    Clock::time_point callbackAt_;
    Clock::duration inCallback_{};
    unsigned long long allocationsAtCallback_ = 0;
    unsigned long long inCallbacks_ = 0;
};
CycleRecord g_cycles;

void probe(LoopMark at) { g_cycles.mark(at); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

void reportPercentiles(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    if (values.empty()) return;
    state.counters[name + "_p50_us"] = percentile(values, 0.5);
    state.counters[name + "_p99_us"] = percentile(values, 0.99);
    state.counters[name + "_p999_us"] = percentile(values, 0.999);
}

// What the loop thread recorded: the overhead, the cycles and their allocations.
void reportCycles(benchmark::State& state) {
    reportPercentiles(state, "overhead", g_cycles.overheadUs());
    state.counters["cycles"] = static_cast<double>(g_cycles.handovers());
    const double allocations = g_cycles.allocationsPerCycle(10);
    if (allocations >= 0) state.counters["allocs_per_cycle"] = allocations;
    const double callbackAllocations = g_cycles.callbackAllocationsPerCycle(10);
    if (callbackAllocations >= 0) state.counters["callback_allocs_per_cycle"] = callbackAllocations;
}

// The controller's counts when a run starts; report() gives the round trips
// of the commands captured since, and the state packets no command answered.
class ControllerView {
public:
    explicit ControllerView(tandu::sim::UdpSim& udp)
        : udp_(udp),
          commandsBefore_(udp.values().commands.size()),
          packetsBefore_(udp.values().packetsSent),
          missedBefore_(udp.values().deadlinesMissed) {}

    void report(benchmark::State& state) const {
        const tandu::sim::UdpValues values = udp_.values();
        // Commands arrive in order and state packets carry rising "ts": the
        // first command in a packet's cycle answers it, later ones are stale.
        std::vector<double> roundTrip;
        std::uint64_t lastAnswered = 0;
        std::size_t stale = 0;
        for (std::size_t i = commandsBefore_; i < values.commands.size(); ++i) {
            const auto& command = values.commands[i];
            if (command.stateTs == 0) continue;
            if (command.stateTs == lastAnswered) {
                ++stale;
                continue;
            }
            lastAnswered = command.stateTs;
            roundTrip.push_back(micros(command.arrival - command.stateSent));
        }
        const std::uint64_t packets = values.packetsSent - packetsBefore_;
        reportPercentiles(state, "roundtrip", roundTrip);
        state.counters["commands"] = static_cast<double>(values.commands.size() - commandsBefore_);
        state.counters["stale_commands"] = static_cast<double>(stale);
        state.counters["state_packets"] = static_cast<double>(packets);
        state.counters["missed_cycles"] =
            static_cast<double>(packets > roundTrip.size() ? packets - roundTrip.size() : 0);
        state.counters["publisher_missed"] = static_cast<double>(values.deadlinesMissed - missedBefore_);
    }

private:
    tandu::sim::UdpSim& udp_;
    std::size_t commandsBefore_;
    std::uint64_t packetsBefore_;
    std::uint64_t missedBefore_;
};

// Lets a started run go on for the run's length; not synchronisation.
void runFor(std::chrono::milliseconds length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end) std::this_thread::sleep_for(100ms);
}

// A failed set-up step ends the program, naming the step.
void check(const std::error_code& ec, const char* step) {
    if (ec) throw std::runtime_error(std::string(step) + ": " + ec.message());
}

// A posture of the 6-axis arm away from its singular ones, where a short
// Cartesian move turns no joint fast (at the controller's start, 0.1 ... 0.6
// rad, the arm is nearly stretched: a few millimetres need a quick turn).
const std::array<double, 6> kCartesianStart{0.1, 0.8, 1.8, -0.5, 1.2, 0.6};

class RealtimeRig {
public:
    // The arm stands at `posture`, or where the controller starts it.
    explicit RealtimeRig(std::optional<std::array<double, 6>> posture = std::nullopt) {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity("VelmoRobot");
        sim_ = tandu::sim::SimController::startOnFreeAddress(options);
        if (posture) {
            sim_->extension<tandu::sim::RobotState>().change(
                [&](tandu::sim::RobotStateValues& v) { v.jointPos.assign(posture->begin(), posture->end()); });
        }
        robot_ = std::make_unique<qorvex::VelmoRobot>(sim_->address(), "127.0.0.1");
        std::error_code ec;
        robot_->setOperateMode(qorvex::OperateMode::automatic, ec);
        check(ec, "switching to automatic mode");
        robot_->setPowerState(true, ec);
        check(ec, "switching the power on");
        joints_ = robot_->jointPos(ec);
        check(ec, "reading the joints");
        const qorvex::CartesianPosition flange = robot_->cartPosture(qorvex::CoordinateType::flangeInBase, ec);
        check(ec, "reading the flange pose");
        flange_ = {flange.trans[0], flange.trans[1], flange.trans[2], flange.rpy[0], flange.rpy[1], flange.rpy[2]};
        robot_->setMotionControlMode(qorvex::MotionControlMode::RtCommand, ec);
        check(ec, "choosing real-time control");
        rt_ = robot_->getRtMotionController().lock();
        rt_->setFilterLimit(true, 100);
        rt_->startReceiveRobotState({"q_m"});
    }
    ~RealtimeRig() {
        rt_.reset();
        robot_.reset();
    }

    tandu::sim::UdpSim& udp() { return sim_->extension<tandu::sim::UdpSim>(); }

    // Where the arm stood when the rig was made: the joints, and the flange
    // moved by (dx, dy, dz) metres.
    const std::array<double, 6>& joints() const { return joints_; }
    qorvex::CartesianPosition flangeMovedBy(double dx, double dy, double dz) const {
        std::array<double, 6> pose = flange_;
        pose[0] += dx;
        pose[1] += dy;
        pose[2] += dz;
        std::array<double, 16> matrix{};
        qorvex::Utils::postureToTransArray(pose, matrix);
        return qorvex::CartesianPosition(matrix);
    }

    template <class Callback>
    void run(benchmark::State& state, Callback callback) {
        g_cycles.reserve(cyclesOfRun());
        const ControllerView view(udp());
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = &probe;
        rt_->startMove(qorvex::RtControllerMode::jointPosition);
        rt_->setControlLoop<qorvex::JointPosition>(callback, 0, true);
        rt_->startLoop(false);
        runFor(runLength());
        rt_->stopLoop();
        rt_->stopMove();
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = nullptr;
        reportCycles(state);
        view.report(state);
    }

    // One blocking move. Its last cycle hands nothing over: the finished
    // command's "stop_move" falls outside the counted cycles.
    template <class Move>
    void runMove(benchmark::State& state, Move move) {
        g_cycles.reserve(100000);
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = &probe;
        move(*rt_);
        qorvex::internal::RtControlAccess::core(*rt_).probe_ = nullptr;
        reportCycles(state);
    }

private:
    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<qorvex::VelmoRobot> robot_;
    std::shared_ptr<qorvex::RtMotionControlCobot<6>> rt_;
    std::array<double, 6> joints_{};
    std::array<double, 6> flange_{};  // x, y, z, rx, ry, rz
};

void BM_RtLoop_PreparedCommands(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        // One command per cycle, built before the loop starts, a few
        // microradians from where the arm stands.
        std::vector<qorvex::JointPosition> prepared(cyclesOfRun());
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            std::vector<double> joints(rig.joints().begin(), rig.joints().end());
            for (double& joint : joints) joint += 1e-6 * static_cast<double>(i % 1000);
            prepared[i] = qorvex::JointPosition(std::move(joints));
        }
        std::size_t next = 0;
        rig.run(state, [&] { return std::move(prepared[std::min(next++, prepared.size() - 1)]); });
    }
}

void BM_RtLoop_BuildingCallback(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        const std::array<double, 6> q = rig.joints();
        std::size_t k = 0;
        rig.run(state, [&] {
            const double v = 1e-6 * static_cast<double>(k++ % 1000);
            return qorvex::JointPosition({q[0] + v, q[1] + v, q[2] + v, q[3] + v, q[4] + v, q[5] + v});
        });
    }
}

void BM_RtMove_MoveJ(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig;
        const double s = moveScale();
        std::array<double, 6> target = rig.joints();
        const std::array<double, 6> turn{0.5, -0.3, 0.2, 0.1, -0.1, 0.3};
        for (std::size_t i = 0; i < target.size(); ++i) target[i] += s * turn[i];
        rig.runMove(state, [&](qorvex::RtMotionControlCobot<6>& rt) { rt.MoveJ(0.1, rig.joints(), target); });
    }
}

void BM_RtMove_MoveL(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig(kCartesianStart);
        const double s = moveScale();
        rig.runMove(state, [&](qorvex::RtMotionControlCobot<6>& rt) {
            rt.MoveL(0.1, rig.flangeMovedBy(0, 0, 0), rig.flangeMovedBy(0.05 * s, 0.05 * s, -0.1 * s));
        });
    }
}

void BM_RtMove_MoveC(benchmark::State& state) {
    for (auto _ : state) {
        RealtimeRig rig(kCartesianStart);
        const double s = moveScale();
        rig.runMove(state, [&](qorvex::RtMotionControlCobot<6>& rt) {
            rt.MoveC(0.1, rig.flangeMovedBy(0, 0, 0), rig.flangeMovedBy(0.05 * s, 0, -0.05 * s),
                     rig.flangeMovedBy(0, 0, -0.1 * s));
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

        g_cycles.reserve(cyclesOfRun());
        const ControllerView view(udp);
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
                g_cycles.mark(LoopMark::packetInHand);
                ++id;
                std::memcpy(out.data(), &id, 8);
                g_cycles.mark(LoopMark::handedToSocket);
                socket.send_to(asio::buffer(out), controller, 0, ec);
            }
        });
        udp.startPublishing(1ms);
        runFor(runLength());
        stop = true;
        udp.stopPublishing();
        // Wake the blocked receive with one last datagram from the controller's address.
        udp.sendStateDatagram(std::string(84, '\0'));
        loop.join();
        reportCycles(state);
        view.report(state);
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
