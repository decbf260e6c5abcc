/*
 * Encodes a command into a caller-owned buffer, each encoder passing the write position that put8
 * returns on to the next write, and returns how many leading bytes of the buffer to send.
 */
#include "udp/rt_command_packet.h"

#include <algorithm>
#include <cstring>

#include "udp/rt_fields.h"

namespace qorvex::internal {

namespace {

// One 8-byte value, low byte first whatever the host.
template <class T>
char* put8(char* out, T value) {
    static_assert(sizeof(T) == 8, "8-byte values only");
    std::memcpy(out, &value, 8);
    if (!isLittleEndian.load(std::memory_order_relaxed)) std::reverse(out, out + 8);
    return out + 8;
}

}  // namespace

std::size_t encodeJointPacket(CommandPacketBuffer& buffer, std::uint64_t id, const std::array<double, 7>& values) {
    char* out = put8(buffer.data(), id);
    for (double value : values) out = put8(out, value);
    return kJointPacketSize;
}

std::size_t encodeCartesianPacket(CommandPacketBuffer& buffer, std::uint64_t id, const std::array<double, 16>& pose,
                                  bool psiValid, double psi) {
    char* out = put8(buffer.data(), id);
    for (double value : pose) out = put8(out, value);
    *out++ = psiValid ? 1 : 0;
    // psi is written even when the flag is 0, so the size stays 145; it starts at odd offset 137,
    // which put8's memcpy allows.
    put8(out, psi);
    return kCartesianPacketSize;
}

}  // namespace qorvex::internal
