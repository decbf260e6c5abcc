#pragma once

// The real-time command packet: a 64-bit command id, then 7 doubles (joint
// positions or torques, 64 bytes), or 16 doubles of a row-major pose, one
// arm-angle flag byte and the arm angle (145 bytes); little-endian on every
// host, no header, no padding.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qorvex::internal {

inline constexpr std::size_t kJointPacketSize = 8 + 7 * 8;
inline constexpr std::size_t kCartesianPacketSize = 8 + 16 * 8 + 1 + 8;

using CommandPacketBuffer = std::array<char, kCartesianPacketSize>;

// Each writes into `buffer` and returns the packet's size.
std::size_t encodeJointPacket(CommandPacketBuffer& buffer, std::uint64_t id, const std::array<double, 7>& values);
std::size_t encodeCartesianPacket(CommandPacketBuffer& buffer, std::uint64_t id, const std::array<double, 16>& pose,
                                  bool psiValid, double psi);

}  // namespace qorvex::internal
