// The arc-welding object, its hand-out by the robot, and the requests and
// verdict rules all its operations share.

#include "arcwelding/arc_welding_impl.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;
using internal::makeError;

ArcWelding BaseRobot::arcWelding() {
    // A share of the channel, so the object keeps working after the robot is gone.
    return ArcWelding(impl_->connection_.handedOut());
}

ArcWelding::ArcWelding(std::shared_ptr<XService> service) : impl_(std::make_unique<Impl>(std::move(service))) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Impl to
// delete it.
ArcWelding::~ArcWelding() = default;

// Each copy owns its own private part over the same channel.
ArcWelding::ArcWelding(const ArcWelding& other) : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
// Assigning from a moved-from object leaves this one without a private part too, so its next call
// fails in ready().
ArcWelding& ArcWelding::operator=(const ArcWelding& other) {
    if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
    return *this;
}
ArcWelding::ArcWelding(ArcWelding&& other) noexcept = default;
ArcWelding& ArcWelding::operator=(ArcWelding&& other) noexcept = default;

// ec is written in both cases. The reset matters: takeVerdict takes an ec already set for a
// channel failure, so a code left from the caller's previous call would hide the new answer.
bool ArcWelding::Impl::usable(const Impl* impl, std::error_code& ec) {
    const bool withChannel = impl && impl->service_;
    ec = makeError(withChannel ? kSuccess : kNetworkError);
    return withChannel;
}

Json::Value ArcWelding::Impl::get(const std::string& key, const Json::Value& params, std::error_code& ec) const {
    Json::Value result;
    service_->get(key, params, result, ec);
    return result;
}

void ArcWelding::Impl::set(const std::string& key, const Json::Value& value, std::error_code& ec) const {
    service_->set(key, value, ec);
}

Json::Value ArcWelding::Impl::command(const std::string& key, const Json::Value& params, std::error_code& ec) const {
    Json::Value result;
    service_->command(key, params, result, ec, service_->timeouts().request);
    return result;
}

namespace internal::arcweld {

// jsoncpp counts a real without a fraction as an integer, so 3.0 passes while 3.5 and booleans do
// not. The unsigned test admits values above the signed 64-bit range.
bool isInteger(const Json::Value& value) { return value.isInt() || value.isInt64() || value.isUInt64(); }

// True means "nothing to decode", not "failed": {"error": 0} gives true as well, and callers then
// skip reading data from the answer.
bool takeVerdict(const Json::Value& result, std::error_code& ec) {
    if (ec) return true;
    if (const Json::Value* error = json::find(result, "error")) {
        applyReplyCode(*error, ec, kProtocolMismatch);
        return true;
    }
    return takeCode(result, ec);
}

bool takeCode(const Json::Value& result, std::error_code& ec) {
    if (ec) return true;
    // False with ec still clear tells the caller that the answer is data.
    if (!isInteger(result)) return false;
    applyReplyCode(result, ec, kProtocolMismatch);
    return true;
}

// The command runs while the arguments are evaluated, and ec is passed by reference, so
// takeVerdict already sees a channel failure.
bool commandVerdict(const ArcWelding::Impl& impl, const std::string& key, const Json::Value& params,
                    std::error_code& ec) {
    return takeVerdict(impl.command(key, params, ec), ec);
}

Json::Value namesToJson(const std::vector<std::string>& names) {
    // Starting from an array value makes an empty list go out as [] and not as null.
    Json::Value out(Json::arrayValue);
    for (const auto& name : names) out.append(name);
    return out;
}

}  // namespace internal::arcweld
}  // namespace qorvex
