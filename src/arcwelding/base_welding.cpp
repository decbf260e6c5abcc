// The welding service object, its hand-out by the robot, the texts of its
// enumerations and the readings of the controller's answers it shares.

#include "arcwelding/base_welding_impl.h"
#include "common/json_conversions.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;

BaseWelding BaseRobot::welding() {
    // A share of the channel, so the object keeps working after the robot is gone.
    return BaseWelding(impl_->connection_.handedOut());
}

BaseWelding::BaseWelding(std::shared_ptr<XService> service) : impl_(std::make_unique<Impl>(std::move(service))) {}
BaseWelding::~BaseWelding() = default;

// Each copy owns its own private part over the same channel.
BaseWelding::BaseWelding(const BaseWelding& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
BaseWelding& BaseWelding::operator=(const BaseWelding& other) {
    if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
    return *this;
}
BaseWelding::BaseWelding(BaseWelding&& other) noexcept = default;
BaseWelding& BaseWelding::operator=(BaseWelding&& other) noexcept = default;

std::string getWeavingTypeStr(WeavingType type) {
    switch (type) {
        case WeavingType::SINE:
            return "sine";
        case WeavingType::CIRCULAR:
            return "circular";
        case WeavingType::ZIGZAG:
            break;
    }
    return "zigzag";
}

std::string getDwellTypeStr(DwellType type) { return type == DwellType::WEAVE_STOP ? "weave_stop" : "robot_stay"; }

void BaseWelding::getLaserOffset(double, double, Frame&, std::error_code& ec) noexcept {
    // The controller has no such request; nothing is sent.
    ec = makeError(kInvalidCommandKey);
}

namespace internal::weld {

std::optional<int> replyInteger(const Json::Value& value) { return json::toInt(value); }

bool isNumber(const Json::Value& value) { return value.isNumeric() && !value.isBool(); }

std::error_code codeIn(const Json::Value& value) {
    return makeError(replyInteger(value).value_or(kResponseUnresolved));
}

void readReplyCode(const Json::Value& reply, ReplyReading reading, std::error_code& ec) {
    if (ec) return;
    if (isNumber(reply)) {
        ec = codeIn(reply);
        return;
    }
    if (reading.errorMember) {
        if (const Json::Value* error = json::find(reply, "error")) {
            ec = codeIn(*error);
            return;
        }
    }
    if (!reading.strict || reply.isNull()) {
        ec = makeError(kSuccess);
    } else if (reply.isBool()) {
        ec = makeError(reply.asBool() ? 1 : 0);
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

Json::Value frameJson(const Frame& frame) {
    Json::Value out(Json::objectValue);
    frameToJson(frame, out);
    return out;
}

namespace {

// Three numbers from an array of at least three; false, writing nothing, otherwise.
bool readTriple(const Json::Value& value, double* out) {
    if (!value.isArray() || value.size() < 3) return false;
    double read[3];
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const auto number = json::toDouble(value[i]);
        if (!number) return false;
        read[i] = *number;
    }
    std::copy(read, read + 3, out);
    return true;
}

}  // namespace

Frame frameFromJson(const Json::Value& value) {
    std::array<double, 6> values{};
    if (readTriple(json::member(value, "trans"), values.data()))
        readTriple(json::member(value, "rot"), values.data() + 3);
    return Frame(values);
}

}  // namespace internal::weld
}  // namespace qorvex
