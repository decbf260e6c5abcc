// Digital and analogue signals and registers against the simulated controller.

#include <json/reader.h>

#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

using IoTest = RobotApiTest;

// State is seeded directly in the simulator, so the reads are tested without relying on any write.
// The two arguments become the numbers in the signal name: getDO(1, 12) asks for "DO.DO1_12", with
// null as the placeholder for the value wanted.
TEST_F(IoTest, ReadNamesAndValues) {
    api().change([](auto& v) {
        v.signals["DO.DO1_12"] = true;
        v.signals["DI.DI0_3"] = false;
        v.signals["AI.AI2_0"] = 3;  // an integer reads as a double
    });
    std::error_code ec;
    EXPECT_TRUE(robot_->getDO(1, 12, ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("device.io"), parse(R"({"DO.DO1_12": null})"));
    EXPECT_FALSE(robot_->getDI(0, 3, ec));
    EXPECT_EQ(payload("device.io"), parse(R"({"DI.DI0_3": null})"));
    EXPECT_DOUBLE_EQ(robot_->getAI(2, 0, ec), 3.0);
    EXPECT_FALSE(ec);
}

// Each scripted reply is put to both a digital and an analogue read, because the two judge it
// differently. An object without the member reads as a plain false with code 0 for getDO, but as
// 257 for getAI; a text member gives -260 and 257.
TEST_F(IoTest, ReadReplies) {
    struct Case {
        const char* name;
        Reply reply;
        bool digital;
        int digitalCode;
        double analogue;
        int analogueCode;
    };
    const Case cases[] = {
        {"member missing", Reply::value(Json::Value(Json::objectValue)), false, 0, 0.0, 257},
        {"controller code", Reply::withCode(-1), false, -1, 0.0, -1},
        {"text member", Reply::value(parse(R"({"DO.DO0_3": "x", "AI.AI0_3": "x"})")), false, -260, 0.0, 257},
        {"not an object", Reply::value("on"), false, -260, 0.0, 257},
        {"values", Reply::value(parse(R"({"DO.DO0_3": true, "AI.AI0_3": 2.5})")), true, 0, 2.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted reply has to stay in force for two requests, since getDO and getAI both go
        // out under "device.io"; scriptNext would cover just the first.
        sim_->script("device.io", c.reply);
        std::error_code ec;
        EXPECT_EQ(robot_->getDO(0, 3, ec), c.digital);
        EXPECT_EQ(ec, code(c.digitalCode));
        EXPECT_DOUBLE_EQ(robot_->getAI(0, 3, ec), c.analogue);
        EXPECT_EQ(ec, code(c.analogueCode));
    }
}

// The first half lets the simulator act on the writes and checks names and values; the table then
// forces reply codes to see how each setter translates them.
TEST_F(IoTest, WritesNameValueAndReplyCodes) {
    std::error_code ec;
    robot_->setDO(0, 3, true, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("device.io.out.do"), parse(R"({"name": "DO0_3", "value": true})"));
    // Reading back sends a separate "device.io" request, so true here shows that the write changed
    // the controller's state and not just that it was acknowledged.
    EXPECT_TRUE(robot_->getDO(0, 3, ec));
    EXPECT_EQ(payload("device.io"), parse(R"({"DO.DO0_3": null})"));
    robot_->setAO(1, 2, 7.25, ec);
    EXPECT_EQ(payload("device.io.out.ao"), parse(R"({"name": "AO1_2", "value": 7.25})"));

    struct Case {
        const char* key;
        std::function<void(std::error_code&)> call;
        // The meaning of a reply code depends on the key: -1 becomes -10030 for a simulated input
        // but -14501 for an output. Another negative code such as -3 passes through unchanged, and
        // the positive 5 counts as success.
        int reply;
        int expected;
    };
    const Case cases[] = {
        {"device.io.simu.di", [&](std::error_code& e) { robot_->setDI(0, 1, true, e); }, -1, -10030},
        {"device.io.simu.di", [&](std::error_code& e) { robot_->setDI(0, 1, true, e); }, 5, 0},
        {"device.io.out.do", [&](std::error_code& e) { robot_->setDO(0, 1, false, e); }, -1, -14501},
        {"device.io.out.do", [&](std::error_code& e) { robot_->setDO(0, 1, false, e); }, -3, -3},
        {"device.io.out.ao", [&](std::error_code& e) { robot_->setAO(0, 1, 1.5, e); }, -1, -14501},
        {"device.io.out.ao", [&](std::error_code& e) { robot_->setAO(0, 1, 1.5, e); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.reply));
        // The reply is used up by one request, so rows that share a key do not affect one another.
        sim_->scriptNext(c.key, Reply::withCode(c.reply));
        c.call(ec);
        EXPECT_EQ(ec, code(c.expected));
    }
    // The text can only stem from the first setDO of this test, as the calls in the table write
    // false to DO0_1.
    EXPECT_NE(log().find("setDO end, set DO0_3 to true (0,"), std::string::npos);
}

// The same setDI call is made before and after simulation mode is switched on. The simulator
// itself refuses the first one, which surfaces as the -10030 that the table of reply codes above
// also expects.
TEST_F(IoTest, SimulatedInputNeedsSimulationMode) {
    std::error_code ec;
    robot_->setDI(0, 2, true, ec);
    EXPECT_EQ(ec, code(-10030));
    robot_->setSimulationMode(true, ec);
    ASSERT_FALSE(ec);
    robot_->setDI(0, 2, true, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("device.io.simu.di"), parse(R"({"name": "DI0_2", "value": true})"));
    EXPECT_TRUE(robot_->getDI(0, 2, ec));
}

// JSON has no notation for NaN, so the value must be stopped on the client: the call ends with 259
// and the request count stays at zero.
TEST_F(IoTest, NonFiniteAnalogueValueIsNotSent) {
    std::error_code ec;
    robot_->setAO(0, 0, std::nan(""), ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(count("device.io.out.ao"), 0u);
}

TEST_F(IoTest, ChannelTimeoutReachesReadsAndWrites) {
    // The limit must be lowered before the calls, because Reply::never leaves each of them waiting
    // until it runs out; 50 ms keeps the test short.
    changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(50); });
    sim_->script("device.io", Reply::never());
    sim_->script("device.io.out.do", Reply::never());
    std::error_code ec;
    EXPECT_FALSE(robot_->getDI(0, 0, ec));
    EXPECT_EQ(ec, code(263));
    robot_->setDO(0, 0, true, ec);
    EXPECT_EQ(ec, code(263));
}

using RegisterTest = RobotApiTest;

TEST_F(RegisterTest, ReadKeysAndConversions) {
    api().change([](auto& v) {
        // The elements are picked by index below: 1 and 2 fit an int, 2.5 does not, and 0 and 7
        // become false and true when read as bool.
        v.registers["R"] = parse("[1, 2.5, 0, 7, true, 2]");
        v.registers["F"] = parse("[0.5, 2]");
        v.registers["B"] = parse("[true, false]");
    });
    std::error_code ec;
    int i = -1;
    robot_->readRegister("R", 0, i, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(payload("register.values"), parse(R"({"R.#0": null})"));
    robot_->readRegister("R", 1, i, ec);  // 2.5 is no int
    EXPECT_EQ(ec, code(259));
    // A failed read of a single value leaves the variable alone, so i still holds the 1 from
    // element 0.
    EXPECT_EQ(i, 1);
    robot_->readRegister("R", 5, i, ec);
    EXPECT_EQ(i, 2);
    // Starting from true proves that the false comes from element 2.
    bool b = true;
    robot_->readRegister("R", 2, b, ec);
    EXPECT_FALSE(b);
    robot_->readRegister("R", 3, b, ec);
    EXPECT_TRUE(b);
    float f = 0;
    robot_->readRegister("F", 1, f, ec);
    EXPECT_FLOAT_EQ(f, 2.0f);

    // A vector read fetches the whole register: the key is "F" without "#7", and index 7 does no
    // harm although F has two elements. The old 9 is replaced, not appended to.
    std::vector<float> fs{9.f};
    robot_->readRegister("F", 7, fs, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("register.values"), parse(R"({"F": null})"));
    EXPECT_EQ(fs, (std::vector<float>{0.5f, 2.0f}));
    std::vector<bool> bs;
    robot_->readRegister("B", 0, bs, ec);
    EXPECT_EQ(bs, (std::vector<bool>{true, false}));
    // Unlike a single value, a vector does not keep its old content on failure: one unfit element
    // empties it, so neither the 4 nor the leading 1 survives.
    std::vector<int> is{4};
    robot_->readRegister("R", 0, is, ec);  // 2.5 in the middle
    EXPECT_EQ(ec, code(259));
    EXPECT_TRUE(is.empty());
}

// A missing or null element and a reply that is no object give -260, while a value of the wrong
// type gives 259. A bare code 0 is also 259, since success without a value is useless to a read.
TEST_F(RegisterTest, ReadFailures) {
    struct Case {
        const char* name;
        Reply reply;
        int expected;
    };
    const Case cases[] = {
        {"read refused", Reply::withCode(-1), -17001},
        {"other code", Reply::withCode(-9), -9},
        {"zero is no value", Reply::withCode(0), 259},
        {"key missing", Reply::value(parse(R"({"other": 1})")), -260},
        {"key null", Reply::value(parse(R"({"R.#2": null})")), -260},
        {"text", Reply::value(parse(R"({"R.#2": "seven"})")), 259},
        {"not an object", Reply::value(parse("[1]")), -260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->scriptNext("register.values", c.reply);
        // Set afresh for each case, so that 42 afterwards means this very read wrote nothing.
        int value = 42;
        std::error_code ec;
        robot_->readRegister("R", 2, value, ec);
        EXPECT_EQ(ec, code(c.expected));
        EXPECT_EQ(value, 42);
    }
}

TEST_F(RegisterTest, WritePayloadsAndCodes) {
    api().change([](auto& v) { v.registers["R"] = parse("[0, 0]"); });
    std::error_code ec;
    // 0.5 is exact in binary, so the float widens to the same double that the expected text parses
    // to; 0.1f would not.
    robot_->writeRegister("R", 1, 0.5f, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("register.write"), parse(R"({"name": "R", "bias": 1, "value": 0.5})"));
    robot_->writeRegister("R", 0, 3, ec);
    EXPECT_EQ(payload("register.write"), parse(R"({"name": "R", "bias": 0, "value": 3})"));
    // Arrays are sent whole, marked with "type" and without "bias", so the index 9 given for V
    // below never reaches the controller. An empty vector is still sent, as [].
    robot_->writeRegister("E", 0, std::vector<bool>{}, ec);
    EXPECT_EQ(payload("register.write"), parse(R"({"name": "E", "value": [], "type": "array"})"));
    robot_->writeRegister("V", 9, std::vector<int>{1, 2, 3}, ec);
    EXPECT_EQ(payload("register.write"), parse(R"({"name": "V", "value": [1, 2, 3], "type": "array"})"));

    // The same reply of -1 is expected as -17002 after an array write, yet unchanged after the
    // write of a single bool.
    sim_->scriptNext("register.write", Reply::withCode(-1));
    robot_->writeRegister("V", 0, std::vector<int>{1}, ec);
    EXPECT_EQ(ec, code(-17002));
    sim_->scriptNext("register.write", Reply::withCode(-1));
    robot_->writeRegister("R", 0, true, ec);
    EXPECT_EQ(ec, code(-1));
    robot_->writeRegister("R", 0, std::numeric_limits<float>::infinity(), ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_NE(log().find("writeRegister R, 1, 0.5 (0,"), std::string::npos);
}

}  // namespace
}  // namespace qorvex::testing
