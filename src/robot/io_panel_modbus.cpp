// The I/O panel of collaborative arms: its supply, RS485 mode, Modbus RTU
// registers and coils, raw RS485 bytes, and the end-effector keypad.

#include "checks/command_ranges.h"
#include "checks/enum_checks.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_class_common.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::kBusAddress;
using internal::makeError;
using internal::oneOf;
using internal::within;

// Both the reply length that getKeypadState insists on and the size of its table of keys.
constexpr std::size_t kKeypadKeys = 7;

// Values without a case of their own become "off". The callers therefore test namedValue first, or
// a stray number would switch the supply off without an error.
const char* supplyText(TabroOpt::Vout opt) {
    switch (opt) {
        case TabroOpt::reserve:
            return "reserve";
        case TabroOpt::supply12v:
            return "12v";
        case TabroOpt::supply24v:
            return "24v";
        default:
            return "off";
    }
}

// Element i of data[member] of a bus reply as an unsigned integer; 0 when
// the reply lacks it or holds something else there.
std::uint32_t replyWord(const Json::Value& reply, const char* member, Json::ArrayIndex i) {
    const Json::Value& values = internal::json::member(internal::json::member(reply, "data"), member);
    if (!values.isArray() || i >= values.size()) return 0;
    const Json::Value& value = values[i];
    if (value.isUInt()) return value.asUInt();
    // Reached by negative numbers, whose bit pattern is kept: -1 becomes 0xFFFFFFFF, which the
    // callers mask down to 0xFFFF or 0xFF.
    if (value.isInt()) return static_cast<std::uint32_t>(value.asInt());
    return 0;
}

// Looks up its element as replyWord does, with false for a missing array or an index past its end.
bool replyFlag(const Json::Value& reply, const char* member, Json::ArrayIndex i) {
    const Json::Value& values = internal::json::member(internal::json::member(reply, "data"), member);
    if (!values.isArray() || i >= values.size()) return false;
    return internal::json::boolean(values[i]);
}

// The command of a bus operation. True when the caller's buffer is to be
// replaced by the reply's values: the controller answered without an error.
bool busCommand(const BaseRobot::Impl& impl, const char* key, const Json::Value& data, Json::Value& reply,
                std::error_code& ec) {
    impl.command(key, data, reply, ec);
    if (ec) return false;
    // An `error` member that is null counts as no error. Anything else there becomes
    // kGeneralFailure, whatever it says.
    if (!internal::json::member(reply, "error").isNull()) {
        ec = makeError(kGeneralFailure);
        return false;
    }
    if (!reply.isObject()) {
        ec = makeError(kProtocolMismatch);
        return false;
    }
    return true;
}

}  // namespace

void BaseCobot::setTabroVout(TabroOpt::Vout opt, std::error_code& ec) {
    impl_->logDebug("setTabroVout {}", opt);
    if (!internal::namedValue(opt)) {
        return impl_->refuse("setTabroVout", "opt", fmt::format("{} names no supply", static_cast<unsigned>(opt)),
                             kArgumentInvalid, ec);
    }
    // Sends the supply alone. setTabroRS485 uses the same key but sends the pin mode with it.
    Json::Value data(Json::objectValue);
    data["vout"] = supplyText(opt);
    impl_->connection_.service()->set("device.io.tabro", data, ec);
    impl_->logInfo("setTabroVout end, opt: {} ({})", supplyText(opt), ec);
}

void BaseCobot::setTabroRS485(TabroOpt::Vout opt, bool if_rs485, std::error_code& ec) {
    impl_->logDebug("setTabroRTU {} {}", opt, if_rs485);
    if (!internal::namedValue(opt)) {
        return impl_->refuse("setTabroRS485", "opt", fmt::format("{} names no supply", static_cast<unsigned>(opt)),
                             kArgumentInvalid, ec);
    }
    // The pins serve either the RS485 line or the analogue inputs.
    const char* mode = if_rs485 ? "rs485" : "ai";
    Json::Value data(Json::objectValue);
    data["vout"] = supplyText(opt);
    data["mode"] = mode;
    impl_->connection_.service()->set("device.io.tabro", data, ec);
    impl_->logInfo("setTabroRTU end, opt: {}, {} ({})", supplyText(opt), mode, ec);
}

// data_array works both ways: it holds the values to send and is replaced by the reply's values on
// success. A refused or failed call leaves it as the caller passed it.
void BaseCobot::TBRWModbusRTUReg(int slave_addr, int fun_cmd, int reg_addr, std::string data_type, int num,
                                 std::vector<int>& data_array, bool if_crc_reverse, std::error_code& ec) {
    impl_->logDebug(
        "TBRWModbusRTUReg slave_addr: {} fun_cmd: {} reg_addr: {} data_type: {} num: {} ec:{} "
        "if_crc_reverse:{}",
        slave_addr, fun_cmd, reg_addr, data_type, num, ec, if_crc_reverse);
    // Sets ec and logs at info level under this method's name. It returns nothing, so `return
    // refuse(...)` can end the void method in one step.
    const auto refuse = [&](const char* line) {
        impl_->refuseWithOwnLine(
            spdlog::level::info,
            fmt::format(" TBRWModbusRTUReg error: {} | ({})", line, makeError(kParameterExceedLimit)),
            kParameterExceedLimit, ec);
    };
    if (!within(slave_addr, kBusAddress)) return refuse("Parameter slaver_addr out of range");
    if (!oneOf(fun_cmd, internal::kRegisterFunction)) return refuse("Parameter fun_cmd out of range");
    if (!within(reg_addr, kBusAddress)) return refuse("Parameter reg_addr out of range");
    // The type names are matched exactly. Signed and unsigned types are handled alike from here
    // on: what counts is whether a value fills one register or two.
    const bool wide = data_type == "int32" || data_type == "uint32";
    const bool narrow = data_type == "int16" || data_type == "uint16";
    // Converted ahead of the range checks, but not used until `within` has accepted num in either
    // branch below.
    const auto count = static_cast<std::size_t>(num);
    if (wide) {
        // Modbus function 6 writes a single 16-bit register, so it cannot carry a 32-bit value.
        if (fun_cmd == 6 || !within(num, internal::kWideRegisterCount))
            return refuse("Parameter num does not match data_type ");
        if (data_array.size() != count) return refuse("Parameter data_array does not match num");
    } else if (narrow) {
        if (!within(num, internal::kNarrowRegisterCount)) return refuse("Parameter num does not match data_type");
        // Function 6 is excused from the size match, and the loop below fills in the missing
        // values.
        if (fun_cmd != 6 && data_array.size() != count) return refuse("Parameter data_array does not match num");
    } else {
        return refuse("Parameter data_type out of range ");
    }

    // The bus counts registers and not values: three int32 values make six registers, and 6 is
    // what goes out as `num`.
    const std::size_t registers = wide ? 2 * count : count;
    Json::Value data(Json::objectValue);
    data["slave_addr"] = slave_addr;
    data["fun_cmd"] = fun_cmd;
    data["reg_addr"] = reg_addr;
    data["num"] = static_cast<int>(registers);
    data["if_crc_reverse"] = if_crc_reverse;
    // With no registers, the `data_array` field is left out altogether.
    if (registers > 0) {
        Json::Value& words = data["data_array"] = Json::Value(Json::arrayValue);
        for (std::size_t i = 0; i < count; ++i) {
            // A single-register write may come with fewer values than num.
            const auto bits = static_cast<std::uint32_t>(i < data_array.size() ? data_array[i] : 0);
            // The low word goes first: 0x12345678 is sent as 0x5678 and then 0x1234. For a 16-bit
            // type this one word is the whole value, so -1 goes out as 65535.
            words.append(bits & 0xFFFFu);
            if (wide) words.append(bits >> 16);
        }
    }

    Json::Value reply;
    if (busCommand(*impl_, "modbusRTU.register.rw", data, reply, ec)) {
        std::vector<int> values;
        // Steps by two for 32-bit types. The register count is even then, so i + 1 stays inside
        // the range.
        for (std::size_t i = 0; i < registers; i += wide ? 2 : 1) {
            std::uint32_t bits = replyWord(reply, "data_array", static_cast<Json::ArrayIndex>(i)) & 0xFFFFu;
            // Joins the words in the order they were sent, low one first: 0x5678 and 0x1234 give
            // 0x12345678. A word missing from the reply counts as 0.
            if (wide) bits |= (replyWord(reply, "data_array", static_cast<Json::ArrayIndex>(i + 1)) & 0xFFFFu) << 16;
            values.push_back(static_cast<int>(bits));
        }
        // Built aside and moved in at the end. The caller's array then has num elements, even if a
        // function 6 call came with fewer.
        data_array = std::move(values);
    }
    impl_->logInfo(" TBRWModbusRTUReg end, ec:{}", ec);
}

// As with the registers, data_array is input and output in one, and it changes only when the
// controller answers without an error.
void BaseCobot::TBRWModbusRTUCoil(int slave_addr, int fun_cmd, int coil_addr, int num, std::vector<bool>& data_array,
                                  bool if_crc_reverse, std::error_code& ec) {
    impl_->logDebug("TBRWModbusRTUCoil slave_addr: {} fun_cmd: {} coil_addr: {} num: {} ec: {} if_crc_reverse: {} ",
                    slave_addr, fun_cmd, coil_addr, num, ec, if_crc_reverse);
    const auto refuse = [&](const char* line) {
        impl_->refuseWithOwnLine(
            spdlog::level::info,
            fmt::format(" TBRWModbusRTUCoil error: {} | ({})", line, makeError(kParameterExceedLimit)),
            kParameterExceedLimit, ec);
    };
    if (!within(slave_addr, kBusAddress)) return refuse("Parameter slaver_addr out of range");
    if (!oneOf(fun_cmd, internal::kCoilFunction)) return refuse("Parameter fun_cmd out of range");
    if (!within(coil_addr, kBusAddress)) return refuse("Parameter coi_addr out of range");
    if (!within(num, internal::kCoilCount)) return refuse("Parameter num out of range");
    const auto count = static_cast<std::size_t>(num);
    // Modbus function 5 writes a single coil. Its array may differ in size from num, and the
    // values it lacks are sent as false.
    if (fun_cmd != 5 && data_array.size() != count) return refuse("Parameter data_array does not match num ");

    Json::Value data(Json::objectValue);
    data["slave_addr"] = slave_addr;
    data["fun_cmd"] = fun_cmd;
    data["coil_addr"] = coil_addr;
    data["num"] = num;
    data["if_crc_reverse"] = if_crc_reverse;
    if (count > 0) {
        Json::Value& coils = data["data_array"] = Json::Value(Json::arrayValue);
        // A single-coil write may come with fewer values than num.
        for (std::size_t i = 0; i < count; ++i) coils.append(i < data_array.size() ? bool(data_array[i]) : false);
    }

    Json::Value reply;
    if (busCommand(*impl_, "modbusRTU.coil.rw", data, reply, ec)) {
        // Sized by num and not by the reply, so coils missing from the reply read as false. They
        // come back under `rev_data`, while the request and the register reply use `data_array`.
        std::vector<bool> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = replyFlag(reply, "rev_data", static_cast<Json::ArrayIndex>(i));
        data_array = std::move(values);
    }
    impl_->logInfo(" TBRWModbusRTUCoil end, ec:{}", ec);
}

// Sends raw bytes and collects the answer. rev_data is purely an output, yet it must arrive
// already sized to rev_byte, or the call is refused.
void BaseCobot::TBRS485SendData(int send_byte, int rev_byte, const std::vector<uint8_t>& send_data,
                                std::vector<uint8_t>& rev_data, std::error_code& ec) {
    impl_->logDebug("TBRS485SendData send_byte: {} rev_byte: {} ec: {}", send_byte, rev_byte, ec);
    const auto refuse = [&](const char* line) {
        impl_->refuseWithOwnLine(
            spdlog::level::info,
            fmt::format(" TBRS485SendData error: {} | ({})", line, makeError(kParameterExceedLimit)),
            kParameterExceedLimit, ec);
    };
    // Comes before the casts to size_t below, so those work on lengths already accepted.
    if (!within(send_byte, internal::kRs485Bytes) || !within(rev_byte, internal::kRs485Bytes)) {
        return refuse("Parameter send_byte or rev_byte out of range");
    }
    if (send_data.size() != static_cast<std::size_t>(send_byte) ||
        rev_data.size() != static_cast<std::size_t>(rev_byte)) {
        return refuse("Parameter byte len does not match data array size");
    }

    Json::Value data(Json::objectValue);
    data["send_len"] = send_byte;
    data["rev_len"] = rev_byte;
    if (!send_data.empty()) {
        Json::Value& bytes = data["send_data"] = Json::Value(Json::arrayValue);
        for (uint8_t byte : send_data) bytes.append(static_cast<Json::UInt>(byte));
    }

    Json::Value reply;
    if (busCommand(*impl_, "modbusRTU.data.rw", data, reply, ec)) {
        // The length is fixed by rev_byte: a shorter reply leaves zeros at the end, and extra
        // bytes are ignored.
        std::vector<uint8_t> received(static_cast<std::size_t>(rev_byte));
        for (std::size_t i = 0; i < received.size(); ++i) {
            // Keeps the low eight bits, so a byte reported as -1 is stored as 255.
            received[i] = static_cast<uint8_t>(replyWord(reply, "rev_data", static_cast<Json::ArrayIndex>(i)) & 0xFFu);
        }
        rev_data = std::move(received);
    }
    impl_->logInfo(" TBRS485SendData end, ec:{}", ec);
}

KeyPadState BaseCobot::getKeypadState(std::error_code& ec) {
    KeyPadState state;
    Json::Value reply;
    impl_->query("device.io.keypad", reply, ec);
    if (ec) return state;
    // Exactly seven entries are required, so the loop below stays inside the reply and sets all
    // the keys.
    if (!reply.isArray() || reply.size() != kKeypadKeys) {
        ec = makeError(kResponseUnresolved);
        return state;
    }
    // Ties positions in the reply to the named fields: element 0 is key1_state and element 6 is
    // key7_state. The order here must follow the controller's.
    bool* keys[kKeypadKeys] = {&state.key1_state, &state.key2_state, &state.key3_state, &state.key4_state,
                               &state.key5_state, &state.key6_state, &state.key7_state};
    for (Json::ArrayIndex i = 0; i < kKeypadKeys; ++i) *keys[i] = internal::json::boolean(reply[i]);
    return state;
}

}  // namespace qorvex
