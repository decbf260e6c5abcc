// Decoding of state packets by recipe, without a socket.

#include "udp/data_receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sim/server/udp_state_layout.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {
namespace {

using internal::RtErrors;
using internal::RtFieldValue;
using tandu::sim::encodeDouble;
using tandu::sim::encodeDoubles;
using tandu::sim::encodeU64;
using tandu::sim::StateLayout;

// Checks what a DataReceiver makes of datagrams handed to it directly as bytes. A typical test
// sets a recipe, builds the matching packet with the simulator's StateLayout, passes it through
// feed() and compares what readField() returns. The recipe has to come first, because it fixes
// both the packet size and the fields that can be read. As receiver and layout are built
// separately from the same field names, a disagreement over order, width or encoding shows up as a
// wrong size or value. The fixture pins the process-wide language index for each test, since
// several tests compare message texts.
class StateDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before it is overwritten, so that TearDown can put it back and later tests in the
        // same process see the index they started with.
        saved_ = internal::LangIndex.load();
        internal::LangIndex = 1;
    }
    void TearDown() override { internal::LangIndex = saved_; }

    // A std::set iterates in sorted order, so the names reach the layout sorted, whatever order a
    // test wrote them in.
    static std::vector<std::string> names(const std::set<std::string>& fields) {
        return {fields.begin(), fields.end()};
    }
    // Runs the decoder in the calling thread, so an exception raised for a fault flag comes
    // straight out of this call and can be caught by the test.
    void feed(DataReceiver& receiver, const std::string& bytes) { receiver.handleDatagram(bytes.data(), bytes.size()); }
    int saved_ = 0;
};

TEST_F(StateDecodeTest, RecipeSizes) {
    struct Case {
        std::set<std::string> fields;
        unsigned short dof;
        int result;
        std::size_t size;  // packet size after the call
    };
    // Each size is 28 bytes for ts and errors plus the fields: q_m on 7 axes is 7 * 8 = 56, giving
    // 84; on 5 axes it is 5 * 8 = 40, giving 68.
    const Case cases[] = {
        {{"q_m"}, 7, 0, 84},
        {{"q_m"}, 6, 0, 76},
        {{"q_m"}, 5, 0, 68},
        {{"q_m"}, 4, 0, 84},  // counts other than 5 and 6 use the 7-axis layout
        {{"q_m"}, 3, 0, 84},
        {{"pos_m", "q_m", "tau_m", "io_keypad", "weaving_state", "motion_mode"}, 7, 0, 28 + 128 + 56 + 56 + 7 + 3 + 1},
        {{"ts"}, 7, 0, 28},  // named again by the caller, still laid out once
        {{"errors", "q_m", "ts"}, 7, 0, 84},
    };
    for (const Case& c : cases) {
        DataReceiver receiver;
        EXPECT_EQ(receiver.setRecipe(c.fields, c.dof), c.result);
        EXPECT_EQ(receiver.packetSize(), c.size) << "dof " << c.dof << " first " << *c.fields.begin();
        // The set comes back as the caller gave it: ts and errors are counted in the size but not
        // added here.
        EXPECT_EQ(receiver.getRecipesSet(), c.fields);
    }
}

TEST_F(StateDecodeTest, RefusedRecipeKeepsThePreviousOne) {
    DataReceiver receiver;
    EXPECT_EQ(receiver.packetSize(), 1052u);  // nothing accepted yet
    ASSERT_EQ(receiver.setRecipe({"q_m"}, 5), 0);

    // Each refusal below must leave the accepted recipe alone; the checks at the end still expect
    // q_m on 5 axes, 28 + 40 = 68 bytes.
    EXPECT_EQ(receiver.setRecipe({"ddq_m"}, 5), -1);    // no such field on a 5-axis arm
    EXPECT_EQ(receiver.setRecipe({"no_such"}, 7), -1);  // unknown everywhere
    // All fields of an arm together exceed the limit of 1052 bytes for each of the three axis
    // counts, so the refusal here is for size, not for an unknown name.
    for (unsigned short dof : {7, 6, 5}) {
        std::set<std::string> all;
        for (const auto& entry : internal::stateFieldsFor(dof)) {
            if (entry.first != "ts" && entry.first != "errors") all.insert(entry.first);
        }
        EXPECT_EQ(receiver.setRecipe(all, dof), -1) << dof;  // 1600, 1488, 1233 bytes
    }
    EXPECT_EQ(receiver.packetSize(), 68u);
    EXPECT_EQ(receiver.getRecipesSet(), std::set<std::string>{"q_m"});
}

TEST_F(StateDecodeTest, RecipeOfExactlyTheLargestPacketIsAccepted) {
    // 28 (ts, errors) + 2 poses of 128 + 13 joint arrays of 56 + 5 doubles = 1052.
    const std::set<std::string> exact{"pos_m",          "pos_c",     "q_m",       "q_c",         "dq_m",
                                      "dq_c",           "ddq_m",     "ddq_c",     "tau_m",       "tau_c",
                                      "tau_filtered_m", "tau_vel_c", "theta_m",   "theta_vel_m", "motor_tau",
                                      "psi_m",          "psi_c",     "psi_vel_c", "psi_acc_c",   "weld_current"};
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe(exact, 7), 0);
    EXPECT_EQ(receiver.packetSize(), 1052u);
    std::set<std::string> over = exact;
    // motion_mode takes a single byte, so this recipe would need 1053 bytes, the smallest possible
    // excess.
    over.insert("motion_mode");
    EXPECT_EQ(receiver.setRecipe(over, 7), -1);
    EXPECT_EQ(receiver.packetSize(), 1052u);
}

// Every wire type decodes exactly from a packet laid out independently.
TEST_F(StateDecodeTest, EveryFieldTypeDecodesExactly) {
    const std::set<std::string> fields{"q_m",         "pos_m",     "pos_abc_m",    "psi_m",
                                       "motion_mode", "io_keypad", "weaving_state"};
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe(fields, 7), 0);
    // The layout gets the names in the set's sorted order, which must be the order the receiver
    // decodes them in; the size check alone would not notice two fields swapped.
    auto layout = StateLayout::make(names(fields), 7);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->size(), receiver.packetSize());

    // All eight bytes differ, so a wrong byte order or a lost half changes the value.
    const std::uint64_t ts = 0x0123456789ABCDEFull;
    const std::vector<double> q{1.5, -2.25, 0.0, -0.0, 1e-300, std::numeric_limits<double>::max(), 3.0};
    std::vector<double> pose(16);
    // Sixteen different values from -0.7 to about 0.8, so an element decoded into the wrong place
    // is noticed.
    for (int i = 0; i < 16; ++i) pose[static_cast<std::size_t>(i)] = i * 0.1 - 0.7;
    const std::vector<double> abc{0.1, 0.2, 0.3, -3.1, 1.2, 2.9};
    layout->setTimestamp(ts);
    layout->set("q_m", encodeDoubles(q));
    layout->set("pos_m", encodeDoubles(pose));
    layout->set("pos_abc_m", encodeDoubles(abc));
    layout->set("psi_m", encodeDouble(-0.5));
    // 0xC8 is 200, above the range of a signed char, so sign extension on the way would show in
    // the comparison below.
    layout->set("motion_mode", std::string(1, '\xC8'));
    // The length is passed explicitly because the string holds zero bytes, at which a plain C
    // string would end.
    layout->set("io_keypad", std::string("\x01\x00\x01\x00\x00\x07\x01", 7));  // 7: any non-zero is true
    layout->set("weaving_state", std::string("\x00\x01\x00", 3));
    feed(receiver, layout->packet());

    std::uint64_t got_ts = 0;
    ASSERT_EQ(receiver.readField("ts", got_ts), 0);
    EXPECT_EQ(got_ts, ts);
    std::array<double, 7> got_q{};
    ASSERT_EQ(receiver.readField("q_m", got_q), 0);
    for (std::size_t i = 0; i < 7; ++i) {
        // Compared as bytes because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&got_q[i], &q[i], 8), 0) << i;  // bit-exact, -0.0 included
    }
    std::array<double, 16> got_pose{};
    ASSERT_EQ(receiver.readField("pos_m", got_pose), 0);
    EXPECT_EQ(std::vector<double>(got_pose.begin(), got_pose.end()), pose);
    std::array<double, 6> got_abc{};
    ASSERT_EQ(receiver.readField("pos_abc_m", got_abc), 0);
    EXPECT_EQ(std::vector<double>(got_abc.begin(), got_abc.end()), abc);
    double psi = 0;
    ASSERT_EQ(receiver.readField("psi_m", psi), 0);
    EXPECT_EQ(psi, -0.5);
    unsigned char mode = 0;
    ASSERT_EQ(receiver.readField("motion_mode", mode), 0);
    EXPECT_EQ(mode, 0xC8);
    std::array<bool, 7> keys{};
    ASSERT_EQ(receiver.readField("io_keypad", keys), 0);
    EXPECT_EQ(keys, (std::array<bool, 7>{true, false, true, false, false, true, true}));
    std::array<bool, 3> weaving{};
    ASSERT_EQ(receiver.readField("weaving_state", weaving), 0);
    EXPECT_EQ(weaving, (std::array<bool, 3>{false, true, false}));
    RtErrors errors;
    ASSERT_EQ(receiver.readField("errors", errors), 0);
    EXPECT_EQ(errors, RtErrors{});

    // Readers ask for exact types.
    double wrong = 7;
    EXPECT_EQ(receiver.readField("ts", wrong), -1);
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(wrong, 7);
    EXPECT_EQ(receiver.readField("tau_m", got_q), -1);  // not in the recipe
}

TEST_F(StateDecodeTest, FiveAndSixAxisJointArrays) {
    for (int axes : {5, 6}) {
        DataReceiver receiver;
        ASSERT_EQ(receiver.setRecipe({"tau_m", "ex_q_m"}, static_cast<unsigned short>(axes)), 0);
        // ex_q_m comes first here because the receiver's set sorts it before tau_m, although the
        // recipe above is written the other way round.
        auto layout = StateLayout::make({"ex_q_m", "tau_m"}, axes);
        ASSERT_TRUE(layout);
        std::vector<double> tau(static_cast<std::size_t>(axes));
        // The values start at 10 and so never coincide with the 1 to 6 of ex_q_m; a field read
        // from the other's place is noticed.
        for (int i = 0; i < axes; ++i) tau[static_cast<std::size_t>(i)] = 10.0 + i;
        layout->set("tau_m", encodeDoubles(tau));
        layout->set("ex_q_m", encodeDoubles({1, 2, 3, 4, 5, 6}));
        feed(receiver, layout->packet());
        // The array length is part of the type asked for, so each axis count needs its own. ex_q_m
        // stays at six doubles on both arms.
        if (axes == 5) {
            std::array<double, 5> five{};
            ASSERT_EQ(receiver.readField("tau_m", five), 0);
            EXPECT_EQ(std::vector<double>(five.begin(), five.end()), tau);
        } else {
            std::array<double, 6> six{};
            ASSERT_EQ(receiver.readField("tau_m", six), 0);
            EXPECT_EQ(std::vector<double>(six.begin(), six.end()), tau);
        }
        std::array<double, 6> ex{};
        ASSERT_EQ(receiver.readField("ex_q_m", ex), 0);
        EXPECT_EQ(ex, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    }
}

TEST_F(StateDecodeTest, ShortDatagramIsNotDecodedAndLongOneIsCut) {
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    auto layout = StateLayout::make({"psi_m"}, 7);
    layout->setTimestamp(5);
    layout->set("psi_m", encodeDouble(1.25));
    std::string packet = layout->packet();

    // The packet is 28 + 8 = 36 bytes, so this one is a single byte short. The read after it still
    // succeeds, because the recipe alone makes the field readable.
    feed(receiver, packet.substr(0, packet.size() - 1));
    double psi = -1;
    ASSERT_EQ(receiver.readField("psi_m", psi), 0);
    EXPECT_EQ(psi, 0.0);  // still the zero value

    std::string longer = packet + std::string(40, '\x7F');
    feed(receiver, longer);
    ASSERT_EQ(receiver.readField("psi_m", psi), 0);
    EXPECT_EQ(psi, 1.25);
}

TEST_F(StateDecodeTest, NothingIsDecodedBeforeARecipe) {
    DataReceiver receiver;
    // 1052 is also the packet size reported before any recipe, so the length alone does not keep
    // this datagram from being decoded.
    const std::string junk(1052, '\x01');
    EXPECT_NO_THROW(feed(receiver, junk));  // an errors field of ones would throw
    std::uint64_t ts = 0;
    EXPECT_EQ(receiver.readField("ts", ts), -1);
}

TEST_F(StateDecodeTest, MotionFaultKeepsTimestampAndFlagsAndLeavesTheRest) {
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe({"q_m"}, 7), 0);
    auto layout = StateLayout::make({"q_m"}, 7);
    layout->setTimestamp(1);
    layout->set("q_m", encodeDoubles({1, 1, 1, 1, 1, 1, 1}));
    feed(receiver, layout->packet());

    layout->setTimestamp(2);
    layout->set("q_m", encodeDoubles({2, 2, 2, 2, 2, 2, 2}));
    // Flag 15 is set first, yet the text expected below is that of flag 3: the lower index is
    // reported, not the one set earlier. Both bytes must still be stored as sent.
    layout->setErrorFlag(15, 1);
    layout->setErrorFlag(3, 0xFF);
    try {
        feed(receiver, layout->packet());
        FAIL() << "no exception";
    } catch (const RealtimeMotionException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtMotion: " + RtErrors::makeErrorMessage(3));
    }
    std::uint64_t ts = 0;
    receiver.readField("ts", ts);
    EXPECT_EQ(ts, 2u);
    RtErrors errors;
    receiver.readField("errors", errors);
    EXPECT_EQ(errors.flags[3], 0xFF);
    EXPECT_EQ(errors.flags[15], 1);
    std::array<double, 7> q{};
    receiver.readField("q_m", q);
    // The faulty packet carried 2.0, but the joints keep the 1.0 of the packet before, while ts
    // and errors already show the new one. After a fault the stored fields therefore belong to two
    // different packets.
    EXPECT_EQ(q[0], 1.0);

    layout->setTimestamp(3);
    // The layout still holds the joint values of 2, so the same data now gets through. The earlier
    // fault does not stop the receiver from decoding later packets.
    layout->clearErrorFlags();
    EXPECT_NO_THROW(feed(receiver, layout->packet()));
    receiver.readField("q_m", q);
    EXPECT_EQ(q[0], 2.0);
}

TEST_F(StateDecodeTest, EveryFaultFlagRaisesItsOwnText) {
    DataReceiver receiver;
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    // One byte per flag, the 20 bytes that errors adds to the 8 of ts. A new layout each time
    // leaves exactly one flag set.
    for (int flag = 0; flag < 20; ++flag) {
        auto layout = StateLayout::make({"psi_m"}, 7);
        layout->setErrorFlag(flag, 1);
        try {
            feed(receiver, layout->packet());
            // ADD_FAILURE rather than FAIL, which would return from the test and leave the
            // remaining flags untried.
            ADD_FAILURE() << "flag " << flag << " not raised";
        } catch (const RealtimeMotionException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "realtime: rtMotion: " + RtErrors::makeErrorMessage(static_cast<unsigned>(flag)));
        }
    }
}

TEST_F(StateDecodeTest, ShortFieldReadIsARealtimeControlFailure) {
    internal::RtFieldValue value = std::array<double, 7>{};
    // One byte less than the 7 * 8 = 56 that the array held in value needs.
    const char bytes[55] = {};
    try {
        internal::loadField(value, bytes, sizeof bytes);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The text is compared whole, spelling included, so it has to change together with the
        // library's.
        EXPECT_STREQ(e.what(), "read form input stream error");
    }
}

}  // namespace
}  // namespace qorvex
