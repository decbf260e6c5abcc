// areas: core udp sim
//
// State packet decoding: time and heap allocations per packet, for a small
// recipe (q_m, 84 bytes) and a full 1052-byte one, next to the obvious way of
// decoding (copy into a string, read field by field from a string stream,
// look each name up). Then receive-to-table latency on loopback at 1 kHz,
// next to a bare asio receive of the same packets in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "sim/server/udp_state_layout.h"
#include "udp/data_receiver.h"
#include "udp/rt_fields.h"

#include "allocation_counter.h"
#include "smoke_run.h"

namespace {

using qorvex::DataReceiver;
using qorvex::internal::RtFieldTable;
using qorvex::internal::RtFieldValue;
using tandu::sim::StateLayout;

// 28 bytes ahead of the fields plus seven 8-byte doubles: 28 + 56 = 84 bytes.
const std::set<std::string> kSmall{"q_m"};
// 28 + 2 * 128 + 13 * 56 + 5 * 8 = 1052 bytes.
const std::set<std::string> kFull{"pos_m",          "pos_c",     "q_m",       "q_c",         "dq_m",
                                  "dq_c",           "ddq_m",     "ddq_c",     "tau_m",       "tau_c",
                                  "tau_filtered_m", "tau_vel_c", "theta_m",   "theta_vel_m", "motor_tau",
                                  "psi_m",          "psi_c",     "psi_vel_c", "psi_acc_c",   "weld_current"};

// Both decoders are fed from here, so their figures compare the same bytes. The layout places the
// fields in the set's sorted order, which BM_StreamDecode has to repeat in its own list.
std::string packetFor(const std::set<std::string>& fields) {
    auto layout = StateLayout::make({fields.begin(), fields.end()}, 7);
    std::string packet = layout->packet();
    // Leaves the first 28 bytes as the layout wrote them and fills the field area with a pattern
    // that wraps at 256: byte 37 gets 259, stored as 3. The values mean nothing as joint data;
    // only sizes and positions matter.
    for (std::size_t i = 28; i < packet.size(); ++i) packet[i] = static_cast<char>(i * 7);
    return packet;
}

void BM_Decode(benchmark::State& state, const std::set<std::string>& fields) {
    DataReceiver receiver;
    if (receiver.setRecipe(fields, 7) != 0) state.SkipWithError("recipe refused");
    const std::string packet = packetFor(fields);
    // Read after the recipe and the packet are made, so that their allocations stay out of the
    // per-packet figure.
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        receiver.handleDatagram(packet.data(), packet.size());
        // Makes the compiler treat the decoded values as used, so it cannot drop the stores into
        // the table.
        benchmark::ClobberMemory();
    }
    const double allocations = static_cast<double>(g_allocations.load() - before);
    state.counters["allocs_per_packet"] = allocations / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(packet.size());
}

// The obvious decoder: the datagram copied into a string, read through a
// string stream, each field found by name.
void streamDecode(RtFieldTable& table, const std::vector<std::string>& order, const char* data, std::size_t size) {
    std::istringstream in(std::string(data, size));
    for (const std::string& name : order) {
        // The alternative a table entry already holds decides how many bytes are read, so the
        // table must be filled with correctly typed values beforehand.
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                // Bytes of the pattern may be neither 0 nor 1, which a bool must not hold. Flags
                // are therefore read into a scratch buffer, which moves the stream on by the right
                // amount but leaves the table's flags unchanged. The largest case, seven bools,
                // sets the buffer's size.
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::array<bool, 7>> ||
                              std::is_same_v<T, std::array<bool, 3>>) {
                    char bytes[7];
                    in.read(bytes, sizeof(T));
                } else {
                    in.read(reinterpret_cast<char*>(&value), sizeof(T));
                }
                // A short read means the packet ended inside a field, so the recipe and the packet
                // disagree.
                if (in.gcount() != static_cast<std::streamsize>(sizeof(T))) throw std::runtime_error("short");
            },
            table[name]);
    }
}

void BM_StreamDecode(benchmark::State& state, const std::set<std::string>& fields) {
    RtFieldTable table;
    // "ts" and "errors" lead the packet whatever the recipe; the recipe's fields follow in set
    // order, as in packetFor.
    std::vector<std::string> order{"ts", "errors"};
    order.insert(order.end(), fields.begin(), fields.end());
    // Copies a typed value for each name, giving streamDecode its sizes; at() throws on a name
    // that is not a known field.
    for (const auto& name : order) table.emplace(name, qorvex::internal::RtStateFields7.at(name));
    const std::string packet = packetFor(fields);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        streamDecode(table, order, packet.data(), packet.size());
        benchmark::ClobberMemory();
    }
    const double allocations = static_cast<double>(g_allocations.load() - before);
    state.counters["allocs_per_packet"] = allocations / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(BM_Decode, small_q_m, kSmall);
BENCHMARK_CAPTURE(BM_Decode, full_1052, kFull);
BENCHMARK_CAPTURE(BM_StreamDecode, small_q_m, kSmall);
BENCHMARK_CAPTURE(BM_StreamDecode, full_1052, kFull);

// --- receive-to-table latency ---------------------------------------------------

using Clock = std::chrono::steady_clock;

// Steady-clock time has no meaning as a date, but sender and receivers share this process, so
// differences between two readings are true latencies.
std::uint64_t nowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

struct Percentiles {
    double p50, p99, p999;
};

// Takes a copy, so sorting leaves the caller's arrival order alone. The rank is q times the count,
// cut to a whole number: of 5000 samples p50 is index 2500. Of 50 samples p99 (49.5) and p999
// (49.95) both fall on index 49, the maximum.
Percentiles percentiles(std::vector<double> samples) {
    if (samples.empty()) return {0, 0, 0};
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    return {at(0.50), at(0.99), at(0.999)};
}

// Packets go out once per millisecond on absolute deadlines, each stamped with
// its send time in "ts", to the library's receiver and to a bare socket, in
// alternating order.
void BM_ReceiveLatency1kHz(benchmark::State& state) {
    const int packets = static_cast<int>(state.range(0));
    const std::string controller = "127.0.88.1";
    const std::string local = "127.0.88.2";
    asio::io_context io;
    asio::ip::udp::socket sender(io, {asio::ip::make_address(controller), 0});
    asio::ip::udp::socket bare(io, {asio::ip::make_address(local), 0});

    for (auto _ : state) {
        DataReceiver receiver;
        receiver.config(1338, controller, local);
        receiver.start(true);
        // Checked before any thread starts, so returning here leaves nothing to join.
        if (!receiver.isConnected() || receiver.setRecipe(kSmall, 7) != 0) {
            state.SkipWithError("receiver could not bind");
            return;
        }
        const asio::ip::udp::endpoint to_library(asio::ip::make_address(local),
                                                 static_cast<unsigned short>(receiver.localPort()));
        const asio::ip::udp::endpoint to_bare = bare.local_endpoint();

        std::vector<double> library_us, bare_us;
        // Reserved up front so that no sample is delayed by the vector growing.
        library_us.reserve(static_cast<std::size_t>(packets));
        bare_us.reserve(static_cast<std::size_t>(packets));
        std::atomic<bool> done{false};

        std::thread library_thread([&] {
            while (!done.load() || library_us.size() < static_cast<std::size_t>(packets)) {
                // A wait of 100 ms without a packet ends the loop only once sending is over; this
                // is how the thread finishes when some packets never arrived.
                if (receiver.updateOnce(std::chrono::milliseconds(100)) == 0) {
                    if (done.load()) break;
                    continue;
                }
                // Taken once the table is updated but before the field is read back, so decoding
                // counts and the lookup does not.
                const std::uint64_t arrived = nowNs();
                unsigned long ts = 0;
                receiver.readField("ts", ts);
                library_us.push_back(static_cast<double>(arrived - ts) / 1000.0);
            }
        });
        std::thread bare_thread([&] {
            std::array<char, 1052> buffer{};
            asio::ip::udp::endpoint from;
            for (int i = 0; i < packets; ++i) {
                bare.receive_from(asio::buffer(buffer), from);
                const std::uint64_t arrived = nowNs();
                std::uint64_t ts = 0;
                // The send time is the packet's first 8 bytes; nothing else is decoded on this
                // side.
                std::memcpy(&ts, buffer.data(), 8);
                bare_us.push_back(static_cast<double>(arrived - ts) / 1000.0);
            }
        });

        auto layout = StateLayout::make({"q_m"}, 7);
        // The 20 ms lead lets both threads reach their receive calls before the first packet.
        const auto start = Clock::now() + std::chrono::milliseconds(20);
        for (int i = 0; i < packets; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
            for (int k = 0; k < 2; ++k) {
                // Even rounds send to the library first, odd rounds to the bare socket, so neither
                // side always bears the cost of going second.
                const bool library_first = (i % 2) == 0;
                const auto& target = (k == 0) == library_first ? to_library : to_bare;
                // Stamped anew for each target; otherwise the second packet's latency would
                // include the first one's send.
                layout->setTimestamp(nowNs());
                const std::string packet = layout->packet();
                sender.send_to(asio::buffer(packet), target);
            }
        }
        // The bare thread ends by its own count. Only then is done set, letting the library thread
        // stop, and the sample vectors are read after both joins, so they need no lock.
        bare_thread.join();
        done = true;
        library_thread.join();

        const Percentiles lib = percentiles(library_us);
        const Percentiles raw = percentiles(bare_us);
        state.counters["lib_p50_us"] = lib.p50;
        state.counters["lib_p99_us"] = lib.p99;
        state.counters["lib_p999_us"] = lib.p999;
        state.counters["bare_p50_us"] = raw.p50;
        state.counters["bare_p99_us"] = raw.p99;
        state.counters["bare_p999_us"] = raw.p999;
        state.counters["p99_ratio"] = raw.p99 > 0 ? lib.p99 / raw.p99 : 0;
        // Fewer than the packets sent means the library's percentiles rest on an incomplete set.
        state.counters["lib_packets"] = static_cast<double>(library_us.size());
    }
}

// 50 packets in a smoke run (bench/smoke_run.h).
BENCHMARK(BM_ReceiveLatency1kHz)->Arg(smokeOr(5000, 50))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
