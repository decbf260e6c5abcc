#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>

#include "errors/rt_errors.h"

namespace qorvex {
namespace internal {

/// One real-time field. The alternative decides the field's wire form; its
/// position is what readers test.
using RtFieldValue = std::variant<bool,                    // 1 byte
                                  double,                  // 8 bytes, little-endian
                                  unsigned char,           // 1 byte
                                  std::uint64_t,           // 8 bytes, little-endian
                                  std::array<double, 5>,   // 40 bytes
                                  std::array<double, 6>,   // 48 bytes
                                  std::array<double, 7>,   // 56 bytes
                                  std::array<double, 16>,  // 128 bytes
                                  RtErrors,                // 20 bytes
                                  std::array<bool, 7>,     // 7 bytes
                                  std::array<bool, 3>>;    // 3 bytes

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

/// Bytes the value's alternative takes on the wire.
std::size_t variantSize(RtFieldValue value);

using RtFieldTable = std::unordered_map<std::string, RtFieldValue>;

// The tables are never destroyed: robots stream state and send commands
// while the process exits.
/// State fields a robot of 7, 6 or 5 axes can publish, each with the zero
/// value of its type.
extern const RtFieldTable& RtStateFields7;
extern const RtFieldTable& RtStateFields6;
extern const RtFieldTable& RtStateFields5;
/// Names of the fields a real-time command may carry.
extern const RtFieldTable& RtCommandFields;

/// The state table for an axis count: 6 and 5 have their own, every other
/// count uses the 7-axis table.
const RtFieldTable& stateFieldsFor(unsigned short dof);

/// Largest state packet the controller sends.
constexpr std::size_t kMaxStatePacket = 1052;

/// True while 8-byte values on this host are stored low byte first, as on the
/// wire. Starts true; initEndian() measures the host.
extern std::atomic<bool> isLittleEndian;
void initEndian();

}  // namespace internal
}  // namespace qorvex
