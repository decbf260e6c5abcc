/*
 * Decides which real-time fields exist for each axis count and how many bytes each takes on the
 * wire. The state tables are built from one template during static initialisation and exposed as
 * const references; stateFieldsFor picks among them and variantSize turns a field's value into its
 * size. The byte-order flag stands apart: initEndian sets it and the packet encoders read it.
 */
#include "udp/rt_fields.h"

#include <cstdint>
#include <cstring>

#include "lifetime/never_destroyed.h"

namespace qorvex {
namespace internal {

std::atomic<bool> isLittleEndian{true};

// Looks at the lowest-addressed byte of a 32-bit 1, which is 1 on a little-endian host and 0 on a
// big-endian one. The encoders consult the flag for every value, so on a big-endian host this must
// run before the first packet.
void initEndian() {
    const std::uint32_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    isLittleEndian.store(first == 1, std::memory_order_relaxed);
}

// std::visit needs a lambda for every alternative, so a new array type without one fails to
// compile.
std::size_t variantSize(RtFieldValue value) {
    return std::visit(overloaded{
                          [](bool) -> std::size_t { return 1; },
                          [](double) -> std::size_t { return 8; },
                          [](unsigned char) -> std::size_t { return 1; },
                          [](std::uint64_t) -> std::size_t { return 8; },
                          [](const std::array<double, 5>&) -> std::size_t { return 40; },
                          [](const std::array<double, 6>&) -> std::size_t { return 48; },
                          [](const std::array<double, 7>&) -> std::size_t { return 56; },
                          [](const std::array<double, 16>&) -> std::size_t { return 128; },
                          [](const RtErrors&) -> std::size_t { return 20; },
                          [](const std::array<bool, 7>&) -> std::size_t { return 7; },
                          [](const std::array<bool, 3>&) -> std::size_t { return 3; },
                      },
                      value);
}

namespace {

using Pose = std::array<double, 16>;
using Vec6 = std::array<double, 6>;

// Joint-sized fields follow the axis count; poses, Cartesian vectors,
// external axes and external forces keep their sizes. The 5-axis arm lacks the
// measured accelerations, the measured Cartesian velocity and the keypad.
template <class Joints>
RtFieldTable makeStateTable(bool full) {
    // The initialiser's type picks the variant alternative and with it the wire size: 0.0 makes an
    // 8-byte double, while the casts keep the two modes at 1 byte.
    RtFieldTable table{
        {"ts", 0UL},
        {"errors", RtErrors{}},
        {"q_m", Joints{}},
        {"q_c", Joints{}},
        {"dq_m", Joints{}},
        {"dq_c", Joints{}},
        {"ddq_c", Joints{}},
        {"pos_m", Pose{}},
        {"pos_abc_m", Vec6{}},
        {"pos_c", Pose{}},
        {"pos_vel_c", Vec6{}},
        {"pos_acc_c", Vec6{}},
        {"ex_q_m", Vec6{}},
        {"ex_dq_m", Vec6{}},
        {"ex_motor_m", Vec6{}},
        {"psi_m", 0.0},
        {"psi_c", 0.0},
        {"psi_vel_c", 0.0},
        {"psi_acc_c", 0.0},
        {"tau_m", Joints{}},
        {"tau_c", Joints{}},
        {"tau_filtered_m", Joints{}},
        {"tau_vel_c", Joints{}},
        {"tau_ext_base", Vec6{}},
        {"tau_ext_stiff", Vec6{}},
        {"theta_m", Joints{}},
        {"theta_vel_m", Joints{}},
        {"motor_tau", Joints{}},
        {"motor_tau_filtered", Joints{}},
        {"motion_mode", static_cast<unsigned char>(0)},
        {"control_mode", static_cast<unsigned char>(0)},
        {"weld_current", 0.0},
        {"weaving_state", std::array<bool, 3>{}},
    };
    // Gives 37 fields instead of 33; a lookup of ddq_m in the 5-axis table finds nothing.
    if (full) {
        table.emplace("ddq_m", Joints{});
        table.emplace("pos_vel_m", Vec6{});
        table.emplace("pos_acc_m", Vec6{});
        table.emplace("io_keypad", std::array<bool, 7>{});
    }
    return table;
}

const NeverDestroyed<RtFieldTable> stateFields7{makeStateTable<std::array<double, 7>>(true)};
const NeverDestroyed<RtFieldTable> stateFields6{makeStateTable<std::array<double, 6>>(true)};
const NeverDestroyed<RtFieldTable> stateFields5{makeStateTable<std::array<double, 5>>(false)};

// Only the names are consulted; the command's pose travels as six values.
const NeverDestroyed<RtFieldTable> commandFields{RtFieldTable{
    {"ts", 0UL},
    {"q_c", std::array<double, 7>{}},
    {"pos_c", Vec6{}},
    {"psi_valid", false},
    {"control_byte", false},
    {"psi_c", 0.0},
    {"tau_c", std::array<double, 7>{}},
}};

}  // namespace

const RtFieldTable& RtStateFields7 = stateFields7.get();
const RtFieldTable& RtStateFields6 = stateFields6.get();
const RtFieldTable& RtStateFields5 = stateFields5.get();
const RtFieldTable& RtCommandFields = commandFields.get();

// The table chosen fixes the size of joint fields: q_m takes 40 bytes for a dof of 5, 48 for 6 and
// 56 for 7. No count is rejected, so 0 gets the 7-axis table too.
const RtFieldTable& stateFieldsFor(unsigned short dof) {
    switch (dof) {
        case 6:
            return RtStateFields6;
        case 5:
            return RtStateFields5;
        default:
            return RtStateFields7;
    }
}

}  // namespace internal
}  // namespace qorvex
