// The state stream and the command port against the simulated controller,
// set up through its command port as a client does. The controller takes a
// free 127.0.0.N; the library's side uses 127.0.77.N.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loopback_source.h"
#include "sim/server/sim_controller.h"
#include "sim/server/udp_sim.h"
#include "sim_requests.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "test_timeouts.h"
#include "udp/data_receiver.h"
#include "udp/rt_motion_udp_service.h"
#include "udp/udp_peer.h"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using internal::RtErrors;
using internal::testing::kStallDeadline;
using tandu::sim::encodeDouble;
using tandu::sim::encodeDoubles;
using tandu::sim::encodeU64;
using tandu::sim::SimController;
using tandu::sim::UdpSim;
using tandu::sim::UdpValues;

std::string localAddressFor(const std::string& controller) {
    return "127.0.77." + controller.substr(controller.rfind('.') + 1);
}

// The names come out in the set's sorted order and without duplicates.
Json::Value namesOf(const std::set<std::string>& fields) {
    Json::Value names(Json::arrayValue);
    for (const auto& name : fields) names.append(name);
    return names;
}

// Runs one simulated controller, a command connection to it and the library's receiver. A
// streaming test calls startSim(), then announceFields(), then subscribe(), because publishing
// needs a field layout. LangIndex is fixed to English, since fault texts are compared, and
// restored afterwards.
class SimStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = internal::LangIndex.load();
        internal::LangIndex = 1;
    }
    void TearDown() override { internal::LangIndex = saved_; }

    void startSim(int axes) {
        SimController::Options options;
        options.identity.jointNum = axes;
        // Replaces the controller, so udp_ and client_ have to be fetched again below: the first
        // points into the controller, the second is connected to its address.
        sim_ = SimController::startOnFreeAddress(options);
        local_ = localAddressFor(sim_->address());
        udp_ = &sim_->extension<UdpSim>();
        client_ = std::make_unique<test::SimRequests>(sim_->address());
    }

    // A failed ASSERT inside this helper returns from the helper alone; the test is marked as
    // failed but its body goes on.
    void announceFields(const std::set<std::string>& fields) {
        ASSERT_EQ(client_->set("eci.fields.out", namesOf(fields)).asInt(), 0);
    }

    // What a subscription does after announcing its fields: recipe, bind,
    // announce the port, publish, wait for the first packet.
    void subscribe(DataReceiver& receiver, const std::set<std::string>& fields, unsigned short dof) {
        ASSERT_EQ(receiver.setRecipe(fields, dof), 0);
        receiver.config(1338, sim_->address(), local_);
        std::error_code ec;
        receiver.start(ec, true);
        ASSERT_TRUE(receiver.isConnected()) << ec.message();
        ASSERT_EQ(client_->set("eci.ip", local_).asInt(), 0);
        Json::Value port(Json::objectValue);
        // The port is asked of the receiver after start() and so is the one really bound;
        // publishing begins once the controller knows address and port.
        port["broadcast_in"] = receiver.localPort();
        ASSERT_EQ(client_->set("eci.port", port).asInt(), 0);
        ASSERT_EQ(client_->command("eci.pub.start", 1).asInt(), 0);
        // The publisher sends at once: only a stall keeps its first packet away.
        internal::testing::changeTimeouts(receiver, [](internal::Timeouts& t) { t.firstStatePacket = kStallDeadline; });
        receiver.waitForReceiver();
        ASSERT_TRUE(receiver.isReceiving());
    }

    // Drops what is queued, then decodes packets until one shows the stamp
    // `ts` or later (the publisher keeps sending meanwhile).
    static void catchUp(DataReceiver& receiver, std::uint64_t ts) {
        receiver.flush();
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        std::uint64_t seen = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // The short wait brings the loop back to its deadline check even when no packet comes.
            receiver.updateOnce(100ms);
            receiver.readField("ts", seen);
            if (seen >= ts) return;
        }
        FAIL() << "no packet with ts >= " << ts;
    }

    // Owns the extension udp_ points to. Being declared before client_, it is destroyed after it
    // at the end of a test, so the connection closes first.
    std::unique_ptr<SimController> sim_;
    std::string local_;
    UdpSim* udp_ = nullptr;
    std::unique_ptr<test::SimRequests> client_;
    int saved_ = 0;
};

TEST_F(SimStreamTest, EveryFieldTypeArrivesExactly) {
    // A non-null text is the reason for skipping and is shown as such.
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    struct Case {
        int axes;
        const char* joints;  // a joint-sized field
    };
    // Each axis count uses another joint field, so arrays of 7, 6 and 5 doubles are all decoded.
    for (const Case& c : {Case{7, "q_m"}, Case{6, "tau_m"}, Case{5, "theta_m"}}) {
        SCOPED_TRACE(c.axes);
        startSim(c.axes);
        std::set<std::string> fields{c.joints, "pos_m", "pos_abc_m", "psi_m", "motion_mode", "weaving_state"};
        // The 5-axis table has no io_keypad, and the controller refuses a layout with an unknown
        // name.
        if (c.axes != 5) fields.insert("io_keypad");
        std::vector<double> joints;
        // Gives -1/3, -1/4, -1/5 and so on. Most of these have no exact binary form, so the
        // equality checks below compare full-precision values.
        for (int i = 0; i < c.axes; ++i) joints.push_back(-1.0 / (i + 3));
        std::vector<double> pose;
        // Runs from -0.004 at index 0 to 0.010 at index 14, with 1.0 last; swapped or shifted
        // elements would show.
        for (int i = 0; i < 16; ++i) pose.push_back(i == 15 ? 1.0 : i * 1e-3 - 0.004);
        const std::vector<double> abc{0.5, -0.25, 1.125, 3.14159, -1.5, 2.0};

        announceFields(fields);
        // Otherwise the publisher would write its own stamp over the one set next.
        udp_->change([](UdpValues& v) { v.autoTimestamp = false; });
        // All eight bytes differ and the top bit is set, so a wrong byte order or a signed
        // conversion would be noticed.
        ASSERT_TRUE(udp_->setField("ts", encodeU64(0xFEDCBA9876543210ull)));
        ASSERT_TRUE(udp_->setField(c.joints, encodeDoubles(joints)));
        ASSERT_TRUE(udp_->setField("pos_m", encodeDoubles(pose)));
        ASSERT_TRUE(udp_->setField("pos_abc_m", encodeDoubles(abc)));
        ASSERT_TRUE(udp_->setField("psi_m", encodeDouble(-2.5e-7)));
        ASSERT_TRUE(udp_->setField("motion_mode", "\x05"));
        // The length is given because a zero byte would end the string early.
        ASSERT_TRUE(udp_->setField("weaving_state", std::string("\x01\x00\x01", 3)));
        if (c.axes != 5) {
            ASSERT_TRUE(udp_->setField("io_keypad", std::string("\x00\x01\x00\x01\x00\x01\x00", 7)));
        }

        DataReceiver receiver;
        subscribe(receiver, fields, static_cast<unsigned short>(c.axes));
        // Both sides work out the size on their own. For 7 axes it is 28 for the header, 56 for
        // q_m, 128 for pos_m, 48 for pos_abc_m, 8 for psi_m, 1 for motion_mode, 3 for
        // weaving_state and 7 for io_keypad, 279 in all.
        ASSERT_EQ(receiver.packetSize(), udp_->values().packetSize());
        ASSERT_EQ(receiver.updateOnce(kStallDeadline), receiver.packetSize());

        std::uint64_t ts = 0;
        EXPECT_EQ(receiver.readField("ts", ts), 0);
        EXPECT_EQ(ts, 0xFEDCBA9876543210ull);
        std::vector<double> got;
        receiver.getDataAsVector(c.joints, got);
        EXPECT_EQ(got, joints);
        receiver.getDataAsVector("pos_m", got);
        EXPECT_EQ(got, pose);
        receiver.getDataAsVector("pos_abc_m", got);
        EXPECT_EQ(got, abc);
        double psi = 0;
        EXPECT_EQ(receiver.readField("psi_m", psi), 0);
        EXPECT_EQ(psi, -2.5e-7);
        unsigned char mode = 0;
        EXPECT_EQ(receiver.readField("motion_mode", mode), 0);
        EXPECT_EQ(mode, 5);
        std::array<bool, 3> weaving{};
        EXPECT_EQ(receiver.readField("weaving_state", weaving), 0);
        EXPECT_EQ(weaving, (std::array<bool, 3>{true, false, true}));
        std::array<bool, 7> keys{};
        // Reading a field that is not in the recipe returns -1.
        EXPECT_EQ(receiver.readField("io_keypad", keys), c.axes == 5 ? -1 : 0);
        if (c.axes != 5) {
            EXPECT_EQ(keys, (std::array<bool, 7>{false, true, false, true, false, true, false}));
        }
        // Ends this round's controller before the next starts; udp_ must not be used again until
        // startSim() has set it anew.
        sim_.reset();
    }
}

TEST_F(SimStreamTest, EachFaultFlagRaisesItsException) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    startSim(7);
    DataReceiver receiver;
    announceFields({"q_m"});
    subscribe(receiver, {"q_m"}, 7);
    for (int flag = 0; flag < 20; ++flag) {
        // The lowest set flag is the one reported, so flag 0 left standing would hide every later
        // one.
        udp_->clearErrorFlags();
        // Alternates between 1 and 0xFF, as any non-zero byte counts as set.
        udp_->setErrorFlag(flag, flag % 2 == 0 ? 1 : 0xFF);
        receiver.flush();
        // A datagram the simulated controller built before the change may
        // still arrive after the flush, carrying the previous flag.
        const std::string expected = "realtime: rtMotion: " + RtErrors::makeErrorMessage(static_cast<unsigned>(flag));
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        // Keeps reading past exceptions for the previous flag until the expected text appears or
        // the deadline passes.
        while (text != expected && std::chrono::steady_clock::now() < deadline) {
            try {
                receiver.updateOnce(100ms);
            } catch (const RealtimeMotionException& e) {
                text = e.what();
            }
        }
        EXPECT_EQ(text, expected);
        RtErrors errors;
        // The flags can be read although updateOnce() threw: the packet is decoded before the
        // fault is raised.
        receiver.readField("errors", errors);
        EXPECT_NE(errors.flags[static_cast<std::size_t>(flag)], 0) << flag;
    }
    udp_->clearErrorFlags();
    receiver.flush();
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    bool clean = false;
    while (!clean && std::chrono::steady_clock::now() < deadline) {
        try {
            // A time-out returns 0 and does not count; it takes a packet that arrives without
            // raising anything.
            clean = receiver.updateOnce(100ms) > 0;
        } catch (const RealtimeMotionException&) {
            // a packet sent before the flags were cleared
        }
    }
    EXPECT_TRUE(clean);
}

TEST_F(SimStreamTest, ShortDatagramCountsButIsNotDecodedAndLongOneIsCut) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    startSim(7);
    DataReceiver receiver;
    ASSERT_EQ(client_->set("eci.fields.out", namesOf({"psi_m"})).asInt(), 0);
    // The steps of subscribe() up to the announced port. Publishing is never started, so waiting
    // for a first packet would be pointless.
    ASSERT_EQ(receiver.setRecipe({"psi_m"}, 7), 0);
    receiver.config(1338, sim_->address(), local_);
    receiver.start(true);
    ASSERT_EQ(client_->set("eci.ip", local_).asInt(), 0);
    Json::Value port(Json::objectValue);
    port["broadcast_in"] = receiver.localPort();
    ASSERT_EQ(client_->set("eci.port", port).asInt(), 0);

    // No publishing: single datagrams from the controller's address.
    std::string packet = encodeU64(9) + std::string(20, '\0') + encodeDouble(4.5);
    // A full packet has 8 + 20 + 8 = 36 bytes; this one is a byte short. Its 35 bytes are
    // reported, yet the stamp stays 0 instead of becoming 9.
    ASSERT_TRUE(udp_->sendStateDatagram(packet.substr(0, 35)));
    EXPECT_EQ(receiver.updateOnce(kStallDeadline), 35u);
    // Starts at 1 so that the 0 expected below must come from readField().
    std::uint64_t ts = 1;
    receiver.readField("ts", ts);
    EXPECT_EQ(ts, 0u);

    // 36 + 1100 = 1136 bytes. The receiver reports the 1052 it takes and decodes the first 36,
    // ignoring the filler.
    ASSERT_TRUE(udp_->sendStateDatagram(packet + std::string(1100, '\x01')));  // beyond 1052 too
    EXPECT_EQ(receiver.updateOnce(kStallDeadline), 1052u);
    receiver.readField("ts", ts);
    EXPECT_EQ(ts, 9u);
    double psi = 0;
    receiver.readField("psi_m", psi);
    EXPECT_EQ(psi, 4.5);
}

TEST_F(SimStreamTest, PublisherKeepsItsPeriodAndStops) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    startSim(7);
    DataReceiver receiver;
    announceFields({"psi_m"});
    // Taken before publishing starts, so the measured span covers every deadline of the publisher.
    const auto before = std::chrono::steady_clock::now();
    subscribe(receiver, {"psi_m"}, 7);
    ASSERT_TRUE(udp_->waitForPackets(50, kStallDeadline));
    EXPECT_TRUE(udp_->values().publishing);
    // Never more packets than deadlines passed: late ones are skipped, not sent in a burst.
    const auto published = udp_->values();
    // A deadline either produced a packet or was missed, so the sum is the number of deadlines
    // handled.
    const std::uint64_t ticks = published.packetsSent + published.deadlinesMissed;
    // Whole periods of 1 ms, rounded down: 57.9 ms allow 57. The clock is read after the counters,
    // so a delay between the two can only raise the limit.
    const auto deadlines = (std::chrono::steady_clock::now() - before) / 1ms;
    EXPECT_LE(ticks, static_cast<std::uint64_t>(deadlines));

    // Stamps count deadlines: consecutive packets differ by one period, or by
    // more only where the publisher skipped deadlines it overslept.
    catchUp(receiver, 1);
    std::uint64_t previous = 0;
    receiver.readField("ts", previous);
    for (int i = 0; i < 20; ++i) {
        ASSERT_GT(receiver.updateOnce(kStallDeadline), 0u);
        std::uint64_t ts = 0;
        receiver.readField("ts", ts);
        // Strictly greater rather than previous plus one period, because a late publisher leaves
        // gaps.
        EXPECT_GT(ts, previous);
        previous = ts;
    }

    ASSERT_EQ(client_->command("eci.pub.stop", Json::Value()).asInt(), 0);
    EXPECT_FALSE(udp_->values().publishing);
    const auto sent = udp_->values().packetsSent;
    // Packets sent before the stop may still be queued and would look like new ones.
    receiver.flush();
    // Here silence is expected, so the wait is short: 20 ms would hold twenty periods.
    EXPECT_EQ(receiver.updateOnce(20ms), 0u);
    // The publisher's own counter has to stand still as well, which an empty socket alone would
    // not prove.
    EXPECT_EQ(udp_->values().packetsSent, sent);
}

TEST_F(SimStreamTest, ControllerRefusesUnknownAndOversizedLayouts) {
    startSim(5);
    EXPECT_EQ(client_->set("eci.fields.out", namesOf({"ddq_m"})).asInt(), -1);  // no such field on 5 axes
    EXPECT_EQ(client_->set("eci.fields.out", namesOf({"bogus"})).asInt(), -1);
    std::set<std::string> all;
    for (const auto& entry : internal::RtStateFields5) all.insert(entry.first);
    // The 33 fields take 1233 bytes, already more than the 1052 a receiver accepts, before the
    // controller adds its own header.
    EXPECT_EQ(client_->set("eci.fields.out", namesOf(all)).asInt(), -1);
    // All three layouts above were refused, so none is in force and the start fails.
    EXPECT_EQ(client_->command("eci.pub.start", 1).asInt(), -1);  // nothing to publish
}

// The controller puts "ts" and "errors" in front and then lays out every
// requested name as it stands, so the library must not name those two again.
TEST_F(SimStreamTest, ControllerLaysOutExactlyWhatItIsAskedFor) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    struct Case {
        std::vector<std::string> names;
        std::size_t size;
    };
    // The first 8 + 20 is the header the controller adds itself. A name asked for again is laid
    // out again: "ts" with "psi_m" gives 44 bytes, not 36.
    const Case cases[] = {
        {{"psi_m"}, 8 + 20 + 8},
        {{"ts", "psi_m"}, 8 + 20 + 8 + 8},
        {{"errors", "psi_m"}, 8 + 20 + 20 + 8},
        {{"psi_m", "psi_m"}, 8 + 20 + 8 + 8},
        {{}, 8 + 20},
    };
    startSim(7);
    for (const Case& c : cases) {
        Json::Value names(Json::arrayValue);
        for (const auto& name : c.names) names.append(name);
        SCOPED_TRACE(names.toStyledString());
        ASSERT_EQ(client_->set("eci.fields.out", names).asInt(), 0);
        EXPECT_EQ(udp_->values().packetSize(), c.size);
    }

    // What a subscription naming the header fields asks for decodes in place.
    const std::set<std::string> fields{"errors", "psi_m", "ts"};
    // With the header names passed on, the controller would send 8 + 20 + 20 + 8 + 8 = 64 bytes,
    // where stamp, flags and psi_m need 36.
    const auto requested = DataReceiver::requestedFields(fields);
    announceFields({requested.begin(), requested.end()});
    ASSERT_TRUE(udp_->setField("psi_m", encodeDouble(-3.75)));
    DataReceiver receiver;
    subscribe(receiver, fields, 7);
    EXPECT_EQ(receiver.packetSize(), udp_->values().packetSize());
    catchUp(receiver, 1);
    double psi = 0;
    EXPECT_EQ(receiver.readField("psi_m", psi), 0);
    EXPECT_EQ(psi, -3.75);
}

TEST_F(SimStreamTest, CommandsReachTheControllerAndFaultsComeBack) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    startSim(7);
    RtMotionUdpService sender(sim_->address(), local_, udp_->rtPort());
    ASSERT_TRUE(sender.isConnected());
    EXPECT_EQ(sender.localPort(), udp_->rtPort());  // the same number, on the local address
    Json::Value port(Json::objectValue);
    // Tells the controller where to send faults while it has not yet received any command.
    port["rt_in"] = sender.localPort();
    ASSERT_EQ(client_->set("eci.ip", local_).asInt(), 0);
    ASSERT_EQ(client_->set("eci.port", port).asInt(), 0);
    Json::Value fields(Json::arrayValue);
    fields.append("ts");
    fields.append("q_c");
    ASSERT_EQ(client_->set("eci.fields.in", fields).asInt(), 0);
    EXPECT_EQ(udp_->values().commandFields, (std::vector<std::string>{"ts", "q_c"}));

    // A fault before any command goes to the announced port.
    std::string fault(20, '\0');
    // One byte for each flag, so this raises flag 7 alone.
    fault[7] = 1;
    ASSERT_TRUE(udp_->sendErrorDatagram(fault));
    try {
        sender.checkError(kStallDeadline);
        // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const RealtimeMotionException& e) {
        EXPECT_EQ(std::string(e.what()), "realtime: rtMotion: " + RtErrors::makeErrorMessage(7));
    }

    const std::vector<double> q{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    // A stamp and seven joint values: 8 + 56 = 64 bytes.
    sender.send(encodeU64(2) + encodeDoubles(q));
    std::vector<double> pose(16, 0.0);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which makes the pose the
    // identity.
    pose[0] = pose[5] = pose[10] = pose[15] = 1.0;
    // A stamp, 16 pose values, one validity byte and psi: 8 + 128 + 1 + 8 = 145 bytes.
    sender.send(encodeU64(3) + encodeDoubles(pose) + std::string(1, '\x01') + encodeDouble(0.75));
    ASSERT_TRUE(udp_->waitForCommands(2, kStallDeadline));
    const auto commands = udp_->values().commands;
    EXPECT_EQ(commands[0].id, 2u);
    EXPECT_EQ(commands[0].values, q);
    EXPECT_EQ(commands[1].id, 3u);
    // 16 pose values plus psi at index 16; the validity byte is kept apart in psiValid. The check
    // stops the test before a shorter list is indexed.
    ASSERT_EQ(commands[1].values.size(), 17u);
    EXPECT_EQ(commands[1].values[16], 0.75);
    EXPECT_EQ(commands[1].psiValid, std::optional<std::uint8_t>(1));
    EXPECT_LE(commands[0].arrival, commands[1].arrival);

    // A datagram with no flag set arrives like a fault but must not raise one.
    ASSERT_TRUE(udp_->sendErrorDatagram(std::string(20, '\0')));
    EXPECT_NO_THROW(sender.checkError(kStallDeadline));
}

// A long run keeps a bounded memory: of the real-time commands received the
// controller keeps the newest it is told to keep, in arrival order, while it
// counts them all; without a bound it keeps every one.
TEST_F(SimStreamTest, KeepsOnlyTheNewestRealtimeCommands) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    struct Case {
        std::size_t bound;  // SimOptions::maxKeptCommands
        std::size_t kept;   // of the 50 sent
    };
    // A bound of 0 means no limit, so all 50 commands stay.
    for (const Case c : {Case{8, 8}, Case{0, 50}}) {
        SCOPED_TRACE("bound " + std::to_string(c.bound));
        SimController::Options options;
        options.maxKeptCommands = c.bound;
        // The new controller starts before the assignment destroys the previous one, so the two
        // need different addresses. udp_ is fetched again for the same reason as in startSim().
        sim_ = SimController::startOnFreeAddress(options);
        udp_ = &sim_->extension<UdpSim>();
        test::UdpPeer sender(localAddressFor(sim_->address()), 0);
        constexpr std::uint64_t kSent = 50;
        // Numbering from 1 makes the id equal to the place in the sending order.
        for (std::uint64_t id = 1; id <= kSent; ++id) {
            sender.sendTo(sim_->address(), udp_->rtPort(), encodeU64(id) + encodeDoubles(std::vector<double>(7, 0.0)));
        }
        // Counts commands received, not kept; with a bound of 8 the list itself would never reach
        // 50.
        ASSERT_TRUE(udp_->waitForCommands(kSent, kStallDeadline));
        const UdpValues values = udp_->values();
        EXPECT_EQ(values.commandsReceived, kSent);
        ASSERT_EQ(values.commands.size(), c.kept);
        // With a bound of 8 the first id kept is 50 - 8 + 1 = 43 and the last is 50; without one
        // they run from 1 to 50.
        for (std::size_t k = 0; k < c.kept; ++k) EXPECT_EQ(values.commands[k].id, kSent - c.kept + 1 + k) << k;
    }
}

}  // namespace
}  // namespace qorvex
