// areas: core udp
//
// Arbitrary datagrams against the state packet decoder, for every recipe
// shape the first input bytes select, and against the fault datagram reader.
// Checks that decoding never crashes, reports faults only as the library's
// exceptions, and stores exactly the bytes at each field's offset.
//
// Input: byte 0 picks the axis count, bytes 1-5 pick the subscribed fields
// (one bit per field of the table, in name order), the rest is the datagram.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"
#include "udp/rt_fields.h"
#include "udp/rt_motion_udp_service.h"

namespace {

using qorvex::internal::RtFieldValue;

constexpr unsigned short kAxisCounts[] = {5, 6, 7, 4};

std::vector<std::string> sortedNames(unsigned short dof) {
    std::vector<std::string> names;
    for (const auto& entry : qorvex::internal::stateFieldsFor(dof)) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The stored value of `name` must be the wire bytes at `data`.
void checkField(const qorvex::DataReceiver& receiver, const std::string& name, const RtFieldValue& kind,
                const std::uint8_t* data) {
    std::visit(
        [&](const auto& zero) {
            using T = std::decay_t<decltype(zero)>;
            T stored{};
            check(receiver.readField(name, stored) == 0);
            if constexpr (std::is_same_v<T, bool>) {
                check(stored == (data[0] != 0));
            } else if constexpr (std::is_same_v<T, std::array<bool, 7>> || std::is_same_v<T, std::array<bool, 3>>) {
                for (std::size_t i = 0; i < stored.size(); ++i) check(stored[i] == (data[i] != 0));
            } else {
                check(std::memcmp(&stored, data, sizeof(T)) == 0);  // little-endian host
            }
        },
        kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qorvex::DataReceiver receivers[4];
    if (size < 6) return 0;
    const std::size_t which = data[0] % 4;
    const unsigned short dof = kAxisCounts[which];
    const std::vector<std::string> names = sortedNames(dof);
    std::uint64_t mask = 0;
    for (int i = 0; i < 5; ++i) mask |= static_cast<std::uint64_t>(data[1 + i]) << (8 * i);
    std::set<std::string> fields;
    for (std::size_t i = 0; i < names.size() && i < 40; ++i) {
        if (mask & (std::uint64_t{1} << i)) fields.insert(names[i]);
    }

    const char* datagram = reinterpret_cast<const char*>(data + 6);
    const std::size_t length = size - 6;

    // The fault datagram reader only ever sees up to 20 received bytes.
    try {
        qorvex::RtMotionUdpService::handleErrorDatagram(datagram, std::min<std::size_t>(length, 20));
    } catch (const qorvex::RealtimeMotionException&) {
    }

    qorvex::DataReceiver& receiver = receivers[which];
    if (receiver.setRecipe(fields, dof) != 0) {
        check(receiver.packetSize() <= 1052);
    }
    const std::size_t packet = receiver.packetSize();
    bool fault = false;
    try {
        receiver.handleDatagram(datagram, length);
    } catch (const qorvex::RealtimeMotionException&) {
        fault = true;
    }
    if (length < packet || fault || receiver.getRecipesSet().empty()) return 0;

    // A whole packet without a fault: every field holds the bytes at its offset.
    const auto& table = qorvex::internal::stateFieldsFor(dof);
    std::vector<std::string> order{"ts", "errors"};
    for (const auto& name : receiver.getRecipesSet()) {
        if (name != "ts" && name != "errors") order.push_back(name);
    }
    std::size_t offset = 0;
    for (const auto& name : order) {
        const RtFieldValue& kind = table.at(name);
        checkField(receiver, name, kind, data + 6 + offset);
        offset += qorvex::internal::variantSize(kind);
    }
    check(offset == packet);
    return 0;
}
