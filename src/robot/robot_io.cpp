// Digital and analogue signals. Reads ask "device.io" for one signal name;
// writes are commands whose reply -1 has a meaning of its own per key.

#include <fmt/format.h>

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;

// A read is named "<kind>.<kind><board>_<port>", a write "<kind><board>_<port>".
std::string signalName(const char* kind, unsigned board, unsigned port) {
    return fmt::format("{}{}_{}", kind, board, port);
}
std::string readName(const char* kind, unsigned board, unsigned port) {
    return fmt::format("{}.{}", kind, signalName(kind, board, port));
}

// The member `name` of the "device.io" reply; null with ec set when the
// request failed, the controller answered a code, or `wrongShape` when it
// answered neither a code nor an object.
Json::Value readSignal(const BaseRobot::Impl& impl, const std::string& name, int wrongShape, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data[name] = Json::Value();
    Json::Value reply;
    api::queryWith(impl, "device.io", data, reply, ec);
    if (ec) return {};
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return {};
    }
    if (!reply.isObject()) {
        ec = makeError(wrongShape);
        return {};
    }
    return internal::json::member(reply, name.c_str());
}

bool readDigital(const BaseRobot::Impl& impl, const std::string& name, std::error_code& ec) {
    const Json::Value value = readSignal(impl, name, kProtocolMismatch, ec);
    if (ec || value.isNull()) return false;
    if (!value.isBool() && !value.isNumeric()) {
        ec = makeError(kProtocolMismatch);
        return false;
    }
    return internal::json::boolean(value);
}

// Sends a write and maps its integer reply: -1 to `refusal`, any other
// negative code to itself; 0 and above are success.
void writeSignal(const BaseRobot::Impl& impl, const char* key, const std::string& name, const Json::Value& value,
                 int refusal, std::error_code& ec) {
    Json::Value data(Json::objectValue);
    data["name"] = name;
    data["value"] = value;
    Json::Value reply;
    impl.command(key, data, reply, ec);
    internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isSuccess, refusal);
}

}  // namespace

bool BaseRobot::getDI(unsigned board, unsigned port, std::error_code& ec) {
    return readDigital(*impl_, readName("DI", board, port), ec);
}

bool BaseRobot::getDO(unsigned board, unsigned port, std::error_code& ec) {
    return readDigital(*impl_, readName("DO", board, port), ec);
}

double BaseRobot::getAI(unsigned board, unsigned port, std::error_code& ec) {
    const Json::Value value = readSignal(*impl_, readName("AI", board, port), kResponseUnresolved, ec);
    if (ec) return 0.0;
    if (!value.isNumeric()) {
        ec = makeError(kResponseUnresolved);
        return 0.0;
    }
    return value.asDouble();
}

void BaseRobot::setDI(unsigned board, unsigned port, bool state, std::error_code& ec) {
    impl_->logDebug("setDI {}, {}, {}", board, port, state);
    writeSignal(*impl_, "device.io.simu.di", signalName("DI", board, port), state, kInputSimulationOff, ec);
    impl_->logInfo("setDI end, set DI{}_{} to {} ({})", board, port, state, ec);
}

void BaseRobot::setDO(unsigned board, unsigned port, bool state, std::error_code& ec) {
    impl_->logDebug("setDO {}, {}, {}", board, port, state);
    writeSignal(*impl_, "device.io.out.do", signalName("DO", board, port), state, kSignalBoundAsSystemIo, ec);
    impl_->logInfo("setDO end, set DO{}_{} to {} ({})", board, port, state, ec);
}

void BaseRobot::setAO(unsigned board, unsigned port, double value, std::error_code& ec) {
    impl_->logDebug("setAO {}, {}, {}", board, port, value);
    if (!api::allFinite({value})) {
        return impl_->refuse("setAO", "value", fmt::format("{} (AO{}_{}) not finite", value, board, port),
                             kArgumentInvalid, ec);
    }
    writeSignal(*impl_, "device.io.out.ao", signalName("AO", board, port), value, kSignalBoundAsSystemIo, ec);
    impl_->logInfo("setAO end, set AO{}_{} to {} ({})", board, port, value, ec);
}

}  // namespace qorvex
