// Robot classes: the I/O panel's supply and RS485 mode, Modbus RTU registers
// and coils, raw RS485 bytes and the keypad.

#include "robot_class_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Each test starts with a connected VelmoKv5Robot and a new controller, so request counts begin at
// zero. The Modbus calls take one vector for both directions: it supplies the values of a write
// and receives those of a read. The tests therefore check the caller's buffer as well as the
// payload sent.
class IoPanelTest : public RobotModelTest<VelmoKv5Robot> {
protected:
    void SetUp() override {
        RobotClassTest::SetUp();
        sim_ = startModel("VelmoKv5Robot");
        robot_ = std::make_unique<VelmoKv5Robot>(sim_->address(), "");
    }
};

TEST_F(IoPanelTest, SupplyAndRs485Mode) {
    robot_->setTabroVout(TabroOpt::supply24v, ec_);
    EXPECT_EQ(ec_.value(), 0);
    // Setting the supply alone sends no "mode" member; only setTabroRS485 adds one, "rs485" for
    // true and "ai" for false.
    EXPECT_EQ(last("device.io.tabro"), parse(R"({"vout": "24v"})"));
    robot_->setTabroRS485(TabroOpt::supply12v, true, ec_);
    EXPECT_EQ(last("device.io.tabro"), parse(R"({"vout": "12v", "mode": "rs485"})"));
    robot_->setTabroRS485(TabroOpt::reserve, false, ec_);
    EXPECT_EQ(last("device.io.tabro"), parse(R"({"vout": "reserve", "mode": "ai"})"));
    sim_->script("device.io.tabro", Reply::withCode(-4));
    robot_->setTabroVout(TabroOpt::off, ec_);
    EXPECT_EQ(ec_.value(), -4);
}

TEST_F(IoPanelTest, RegisterWordsPackLowHalfFirst) {
    std::vector<int> values{-2};
    // As 32 bits, -2 is 0xFFFFFFFE. Its low half 0xFFFE is 65534 and its high half 0xFFFF is
    // 65535, sent in that order. "num" counts 16-bit registers, so one int32 becomes 2.
    robot_->TBRWModbusRTUReg(1, 16, 10, "int32", 1, values, false, ec_);
    ASSERT_EQ(ec_.value(), 0) << ec_.message();
    EXPECT_EQ(last("modbusRTU.register.rw"),
              parse(R"({"slave_addr": 1, "fun_cmd": 16, "reg_addr": 10, "num": 2, "if_crc_reverse": false,
                        "data_array": [65534, 65535]})"));
    // A write leaves the caller's values as they were.
    EXPECT_EQ(values, std::vector<int>{-2});

    std::vector<int> read{0, 0, 0};
    // Reads back registers 10 and 11 from the write above; register 12 was never written and gives
    // 0.
    robot_->TBRWModbusRTUReg(1, 3, 10, "uint16", 3, read, true, ec_);
    EXPECT_EQ(read, (std::vector<int>{65534, 65535, 0}));  // 16-bit values read zero-extended

    sim_->script("modbusRTU.register.rw", Reply::value(parse(R"({"data": {"data_array": [5, 1]}})")));
    std::vector<int> wide{0};
    robot_->TBRWModbusRTUReg(1, 4, 0, "uint32", 1, wide, false, ec_);
    // The low word comes first here too: 5 + 1 * 65536 = 65541.
    EXPECT_EQ(wide, std::vector<int>{5 + 65536});

    // A single-register write takes the first value only.
    sim_->clearScript("modbusRTU.register.rw");
    std::vector<int> two{7, 8};
    robot_->TBRWModbusRTUReg(1, 6, 20, "int16", 1, two, false, ec_);
    EXPECT_EQ(last("modbusRTU.register.rw")["data_array"], parse("[7]"));
    // ... and never reads past the values given.
    std::vector<int> none;
    robot_->TBRWModbusRTUReg(1, 6, 20, "int16", 2, none, false, ec_);
    // The length follows the requested count of 2, and zeros stand in for the values the empty
    // vector lacks.
    EXPECT_EQ(last("modbusRTU.register.rw")["data_array"], parse("[0, 0]"));

    std::vector<int> empty;
    // A count of zero is not an error: the request is still sent, without a data array, and the
    // buffer stays empty.
    robot_->TBRWModbusRTUReg(1, 3, 20, "int16", 0, empty, false, ec_);
    EXPECT_FALSE(last("modbusRTU.register.rw").isMember("data_array"));
    EXPECT_EQ(last("modbusRTU.register.rw")["num"].asInt(), 0);
    EXPECT_TRUE(empty.empty());
}

TEST_F(IoPanelTest, ArgumentChecksSendNothingAndKeepTheBuffers) {
    struct RegisterCase {
        int slave;
        int function;
        int address;
        const char* type;
        int num;
        std::size_t values;
    };
    // Apart from slave, function, address and type, the limit is on registers, not values: three
    // 16-bit registers are accepted elsewhere, four are refused, and so are two int32 values,
    // which also need four. Function 6 refuses a 32-bit type, and for functions 3 and 16 the
    // vector must hold exactly num values.
    const RegisterCase registerCases[] = {
        {-1, 3, 0, "int16", 1, 1}, {65536, 3, 0, "int16", 1, 1}, {1, 5, 0, "int16", 1, 1}, {1, 3, 65536, "int16", 1, 1},
        {1, 3, -1, "int16", 1, 1}, {1, 16, 0, "int32", 2, 2},    {1, 6, 0, "int32", 1, 1}, {1, 16, 0, "uint32", 1, 2},
        {1, 3, 0, "uint16", 4, 4}, {1, 3, 0, "int16", 2, 1},     {1, 3, 0, "float", 1, 1},
    };
    for (const RegisterCase& c : registerCases) {
        std::vector<int> values(c.values, 42);
        robot_->TBRWModbusRTUReg(c.slave, c.function, c.address, c.type, c.num, values, false, ec_);
        EXPECT_EQ(ec_.value(), 258) << c.slave << " " << c.function << " " << c.address << " " << c.type << " "
                                    << c.num;
        // The buffer was filled with 42 so that any write to it by a refused call would show.
        EXPECT_EQ(values, std::vector<int>(c.values, 42));
    }
    struct CoilCase {
        int slave;
        int function;
        int address;
        int num;
        std::size_t values;
    };
    // In order: a negative slave, a register function, an address past 65535, one coil more than
    // the maximum of 48, and three coils with only two values.
    const CoilCase coilCases[] = {
        {-1, 1, 0, 1, 1}, {1, 3, 0, 1, 1}, {1, 1, 65536, 1, 1}, {1, 1, 0, 49, 49}, {1, 15, 0, 3, 2}};
    for (const CoilCase& c : coilCases) {
        std::vector<bool> values(c.values, true);
        robot_->TBRWModbusRTUCoil(c.slave, c.function, c.address, c.num, values, false, ec_);
        EXPECT_EQ(ec_.value(), 258) << c.function << " " << c.num;
        EXPECT_EQ(values, std::vector<bool>(c.values, true));
    }
    std::vector<uint8_t> received(3, 9);
    // The vector does hold 17 bytes, so it is the length itself that is refused, not a mismatch.
    robot_->TBRS485SendData(17, 0, std::vector<uint8_t>(17), received, ec_);
    EXPECT_EQ(ec_.value(), 258);
    robot_->TBRS485SendData(2, -1, {1, 2}, received, ec_);
    EXPECT_EQ(ec_.value(), 258);
    // Asking for three bytes needs a buffer of three; the vector is not grown to fit.
    std::vector<uint8_t> twoBytes(2, 9);
    robot_->TBRS485SendData(2, 3, {1, 2}, twoBytes, ec_);
    EXPECT_EQ(ec_.value(), 258);
    // The reverse mismatch: a send length of 2 with only one byte given.
    robot_->TBRS485SendData(2, 3, {1}, received, ec_);
    EXPECT_EQ(ec_.value(), 258);
    EXPECT_EQ(received, std::vector<uint8_t>(3, 9));
    EXPECT_EQ(twoBytes, std::vector<uint8_t>(2, 9));

    // Covers all the calls above: the checks run before anything is sent.
    EXPECT_TRUE(sim_->requests("modbusRTU.register.rw").empty());
    EXPECT_TRUE(sim_->requests("modbusRTU.coil.rw").empty());
    EXPECT_TRUE(sim_->requests("modbusRTU.data.rw").empty());
}

TEST_F(IoPanelTest, CoilsAndRs485Bytes) {
    std::vector<bool> coils{true, false, true};
    robot_->TBRWModbusRTUCoil(2, 15, 100, 3, coils, false, ec_);
    EXPECT_EQ(last("modbusRTU.coil.rw")["data_array"], parse("[true, false, true]"));
    // 48 is the largest count accepted; 49 is refused in the argument checks.
    std::vector<bool> maximum(48, false);
    robot_->TBRWModbusRTUCoil(2, 1, 0, 48, maximum, false, ec_);
    EXPECT_EQ(ec_.value(), 0);

    // Coil values come back under "rev_data", not "data_array" as for registers. This reply holds
    // one value for two coils.
    sim_->script("modbusRTU.coil.rw", Reply::value(parse(R"({"data": {"rev_data": [true]}})")));
    std::vector<bool> two{false, true};
    robot_->TBRWModbusRTUCoil(2, 1, 100, 2, two, false, ec_);
    // Both old values are replaced: the first by the reply, the second by false because the reply
    // was too short.
    EXPECT_EQ(two, (std::vector<bool>{true, false}));

    std::vector<uint8_t> received(3);
    robot_->TBRS485SendData(3, 3, {1, 2, 255}, received, ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_EQ(last("modbusRTU.data.rw"), parse(R"({"send_len": 3, "rev_len": 3, "send_data": [1, 2, 255]})"));
    // Each byte comes back one higher, and 255 + 1 wraps to 0 in a uint8_t.
    EXPECT_EQ(received, (std::vector<uint8_t>{2, 3, 0}));
}

TEST_F(IoPanelTest, FailedTransactionsLeaveTheBuffers) {
    // The entries pair by index with the codes below. An "error" member fails the transaction even
    // when it is 0 and data is present. A bare -3 is not passed on as a code but gives -260, and
    // no answer at all gives 263.
    const Reply replies[] = {Reply::value(parse(R"({"error": 0, "data": {"data_array": [1]}})")),
                             Reply::value(Json::Value(-3)), Reply::never()};
    const int codes[] = {-1, -260, 263};
    for (std::size_t i = 0; i < 3; ++i) {
        // The unanswered transaction meets a short time-out; the answered
        // ones keep the usual.
        if (i == 2) changeTimeouts(*robot_, [](internal::Timeouts& t) { t.request = std::chrono::milliseconds(200); });
        // Both keys get the same reply, so registers and raw bytes are held to the same codes.
        sim_->script("modbusRTU.register.rw", replies[i]);
        sim_->script("modbusRTU.data.rw", replies[i]);
        std::vector<int> values{5};
        robot_->TBRWModbusRTUReg(1, 3, 0, "int16", 1, values, false, ec_);
        EXPECT_EQ(ec_.value(), codes[i]);
        EXPECT_EQ(values, std::vector<int>{5});
        std::vector<uint8_t> bytes{7};
        // Sending nothing and only receiving is a valid call, so the failure comes from the reply
        // and not from the argument checks.
        robot_->TBRS485SendData(0, 1, {}, bytes, ec_);
        EXPECT_EQ(ec_.value(), codes[i]);
        EXPECT_EQ(bytes, std::vector<uint8_t>{7});
    }
}

TEST_F(IoPanelTest, KeypadStates) {
    // The simulator's keys count from 0 and the result's from 1: keypad[2] is key3_state and
    // keypad[6] is key7_state.
    classState(*sim_).change([](tandu::sim::RobotClassState::Values& v) { v.keypad[2] = v.keypad[6] = true; });
    KeyPadState keys = robot_->getKeypadState(ec_);
    EXPECT_EQ(ec_.value(), 0);
    EXPECT_TRUE(keys.key3_state);
    EXPECT_TRUE(keys.key7_state);
    EXPECT_FALSE(keys.key1_state);

    // Six states are too few, which gives 257. No part of the reply is used: key1_state stays
    // false although its entry was true.
    sim_->script("device.io.keypad", Reply::value(parse("[true, true, true, true, true, true]")));
    keys = robot_->getKeypadState(ec_);
    EXPECT_EQ(ec_.value(), 257);
    EXPECT_FALSE(keys.key1_state);
}

}  // namespace
}  // namespace qorvex::testing
