// areas: core network sim
//
// Request round trip on loopback against the simulated controller: the
// command channel's get (JSON writing, queued send, reply matching, wake-up
// of the waiter) beside a bare asio client that writes the same request text
// on a socket of its own and reads up to the carriage return. Both talk to
// the same controller in the same run, with 1, 4 and 8 concurrent callers,
// side by side for each count (more callers measure only the controller's
// single thread); p50_us and p99_us are the per-caller latency percentiles,
// averaged over the callers. The controller keeps a short request log, so its
// own cost does not grow during the run.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio.hpp>

#include "network/xservice.h"
#include "sim/server/sim_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Setup {
    std::unique_ptr<tandu::sim::SimController> sim;
    std::shared_ptr<qorvex::XService> service;

    Setup() {
        tandu::sim::SimOptions options;
        options.maxLoggedRequests = 64;
        sim = tandu::sim::SimController::startOnFreeAddress(options);
        sim->handle("echo", [](tandu::sim::HandlerContext& context) { return context.param; });
        service = std::make_shared<qorvex::XService>();
        service->config(sim->address(), sim->options().commandPort);
        std::error_code ec;
        service->start(ec);
        if (ec) throw std::runtime_error("cannot connect to the simulated controller");
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

void BM_XServiceGet(benchmark::State& state) {
    auto& s = setup();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    const Json::Value parameter(static_cast<int>(state.thread_index()));
    for (auto _ : state) {
        const auto start = Clock::now();
        Json::Value value;
        std::error_code ec;
        s.service->get("echo", parameter, value, ec);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (ec) {
            state.SkipWithError("request failed");
            break;
        }
    }
    reportPercentiles(state, micros);
}

void BM_BareAsioEcho(benchmark::State& state) {
    auto& s = setup();
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address(s.sim->address()), s.sim->options().commandPort});
    socket.set_option(asio::ip::tcp::no_delay(true));
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::string received;
    std::uint64_t id = 1'000'000'000ull * (state.thread_index() + 1);
    const std::string parameter = std::to_string(state.thread_index());
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string request = "{\"g\":{\"echo\":" + parameter + "},\"id\":" + std::to_string(++id) + "}\r";
        asio::write(socket, asio::buffer(request));
        const std::size_t length = asio::read_until(socket, asio::dynamic_buffer(received), '\r');
        received.erase(0, length);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, micros);
}

}  // namespace

BENCHMARK(BM_BareAsioEcho)->Threads(1)->UseRealTime();
BENCHMARK(BM_XServiceGet)->Threads(1)->UseRealTime();
BENCHMARK(BM_BareAsioEcho)->Threads(4)->UseRealTime();
BENCHMARK(BM_XServiceGet)->Threads(4)->UseRealTime();
BENCHMARK(BM_BareAsioEcho)->Threads(8)->UseRealTime();
BENCHMARK(BM_XServiceGet)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
