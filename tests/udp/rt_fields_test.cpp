/*
 * Pins the binary layout of the real-time packets: how many bytes each value type takes, and which
 * fields exist for arms with 5, 6 and 7 axes. The tables map a field name to a value whose variant
 * alternative gives the field's type and, through variantSize(), its width. Changing a type or
 * dropping a name therefore shifts the totals checked here, and both ends of the stream would have
 * to follow.
 */
#include "udp/rt_fields.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace qorvex::internal {
namespace {

// Adds up the widths of the table's values, without padding, since fields follow each other
// directly in a packet.
std::size_t tableBytes(const RtFieldTable& table) {
    std::size_t total = 0;
    for (const auto& entry : table) total += variantSize(entry.second);
    return total;
}

TEST(RtFieldsTest, WireSizeOfEveryAlternative) {
    struct Case {
        RtFieldValue value;
        std::size_t size;
    };
    const Case cases[] = {
        {RtFieldValue{}, 1},
        {0.0, 8},
        {static_cast<unsigned char>(0), 1},
        {0UL, 8},
        {std::array<double, 5>{}, 40},
        {std::array<double, 6>{}, 48},
        {std::array<double, 7>{}, 56},
        {std::array<double, 16>{}, 128},
        {RtErrors{}, 20},
        {std::array<bool, 7>{}, 7},
        {std::array<bool, 3>{}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(variantSize(c.value), c.size) << "alternative " << c.value.index();
    // A default value holds bool, the first alternative, which is why the first case above expects
    // one byte.
    EXPECT_TRUE(std::holds_alternative<bool>(RtFieldValue{}));
}

TEST(RtFieldsTest, StateTablesPerAxisCount) {
    EXPECT_EQ(RtStateFields7.size(), 37u);
    EXPECT_EQ(RtStateFields6.size(), 37u);
    EXPECT_EQ(RtStateFields5.size(), 33u);
    // Going from 7 to 6 axes saves 112 bytes, the room of 14 doubles. The 5-axis table also lacks
    // the four names checked below, hence 33 entries instead of 37.
    EXPECT_EQ(tableBytes(RtStateFields7), 1600u);
    EXPECT_EQ(tableBytes(RtStateFields6), 1488u);
    EXPECT_EQ(tableBytes(RtStateFields5), 1233u);

    for (const char* name : {"ddq_m", "pos_vel_m", "pos_acc_m", "io_keypad"}) {
        EXPECT_EQ(RtStateFields7.count(name), 1u) << name;
        EXPECT_EQ(RtStateFields6.count(name), 1u) << name;
        EXPECT_EQ(RtStateFields5.count(name), 0u) << name;
    }
    for (const RtFieldTable* table : {&RtStateFields7, &RtStateFields6, &RtStateFields5}) {
        EXPECT_EQ(variantSize(table->at("pos_m")), 128u);
        // These two form the packet's header: 8 bytes of stamp plus 20 flag bytes make 28.
        EXPECT_EQ(variantSize(table->at("ts")) + variantSize(table->at("errors")), 28u);
        // Cartesian and external-axis fields keep six doubles whatever the number of joints;
        // tau_m, checked after the loop, follows the axis count.
        for (const char* name : {"pos_abc_m", "pos_vel_c", "pos_acc_c", "ex_q_m", "ex_dq_m", "ex_motor_m",
                                 "tau_ext_base", "tau_ext_stiff"}) {
            EXPECT_TRUE((std::holds_alternative<std::array<double, 6>>(table->at(name)))) << name;
        }
        EXPECT_TRUE(std::holds_alternative<std::uint64_t>(table->at("ts")));
        EXPECT_TRUE(std::holds_alternative<RtErrors>(table->at("errors")));
        EXPECT_TRUE(std::holds_alternative<unsigned char>(table->at("motion_mode")));
        EXPECT_TRUE((std::holds_alternative<std::array<bool, 3>>(table->at("weaving_state"))));
    }
    EXPECT_TRUE((std::holds_alternative<std::array<double, 7>>(RtStateFields7.at("tau_m"))));
    EXPECT_TRUE((std::holds_alternative<std::array<double, 6>>(RtStateFields6.at("tau_m"))));
    EXPECT_TRUE((std::holds_alternative<std::array<double, 5>>(RtStateFields5.at("tau_m"))));
}

TEST(RtFieldsTest, StateTableChoice) {
    // Comparing addresses shows that the shared table itself is returned, not a copy. Counts
    // without a table of their own, such as 4 and 3, get the 7-axis one.
    EXPECT_EQ(&stateFieldsFor(7), &RtStateFields7);
    EXPECT_EQ(&stateFieldsFor(6), &RtStateFields6);
    EXPECT_EQ(&stateFieldsFor(5), &RtStateFields5);
    EXPECT_EQ(&stateFieldsFor(4), &RtStateFields7);
    EXPECT_EQ(&stateFieldsFor(3), &RtStateFields7);
}

TEST(RtFieldsTest, CommandNamesAreNotStateNames) {
    EXPECT_EQ(RtCommandFields.size(), 7u);
    for (const char* name : {"psi_valid", "control_byte"}) {
        EXPECT_EQ(RtCommandFields.count(name), 1u);
        EXPECT_EQ(RtStateFields7.count(name), 0u);
    }
    // q_m belongs to the state alone; a command carries q_c, which both tables know.
    EXPECT_EQ(RtCommandFields.count("q_m"), 0u);
    for (const char* name : {"ts", "q_c", "pos_c", "psi_c", "tau_c"}) {
        EXPECT_EQ(RtCommandFields.count(name), 1u);
        EXPECT_EQ(RtStateFields7.count(name), 1u);
    }
    EXPECT_TRUE((std::holds_alternative<std::array<double, 6>>(RtCommandFields.at("pos_c"))));
}

TEST(RtFieldsTest, EndianFlagMeasuresHost) {
    initEndian();
    const std::uint16_t probe = 1;
    // The low byte of 1 comes first in memory on a little-endian host, so this measures the byte
    // order independently of the flag.
    EXPECT_EQ(isLittleEndian.load(), *reinterpret_cast<const unsigned char*>(&probe) == 1);
}

}  // namespace
}  // namespace qorvex::internal
