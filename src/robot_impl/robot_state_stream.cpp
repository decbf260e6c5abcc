/*
 * Carries one robot's state stream over connections that go and come back. The wanted subscription
 * lives in the receiver: interrupt() closes the socket but leaves the subscription, and renew()
 * reads it back, sends the requests through _askFor and either resumes the receiver, lets it wait
 * for another connection or gives the stream up. stop() and renew() hold the receiver's
 * subscription lock throughout, so their requests to the controller never interleave.
 */
#include "robot_impl/robot_state_stream.h"

#include <fmt/ranges.h>

#include "errors/exception_texts.h"
#include "reply/error_codes.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex::internal {

using namespace error_codes;

namespace {

// The robot's log lines, as BaseRobot::Impl writes them.
template <class... Args>
void logTo(const XService& service, spdlog::level::level_enum level, fmt::format_string<Args...> format,
           Args&&... args) {
    robotlog::writeBoth(service.logger_.load(), level, robotlog::line(format, std::forward<Args>(args)...));
}

}  // namespace

RobotStateStream::RobotStateStream(XService& service, XService& rtService)
    : service_(service), rtService_(rtService), receiver_(std::make_unique<DataReceiver>()) {}

RobotStateStream::~RobotStateStream() = default;

void RobotStateStream::interrupt() {
    // Without a subscription there is nothing to renew, and the receiver keeps the cause it
    // already reports.
    if (receiver_->subscription()) receiver_->interrupt(getExceptionStr(37));
}

void RobotStateStream::stop() noexcept {
    try {
        const auto held = receiver_->lockSubscription();
        if (receiver_->isReceiving()) {
            Json::Value reply;
            std::error_code ec;
            service_.command("eci.pub.stop", Json::Value(), reply, ec, service_.timeouts().request);
        }
        // An interrupted stream is not asked for again either.
        receiver_->endStream();
    } catch (...) {
    }
}

// The order matters: the socket is bound first, since its port is announced to the controller, and
// publishing is asked for last, once the fields are accepted.
std::string RobotStateStream::_askFor(const StateSubscription& wanted, bool reopen) {
    DataReceiver& receiver = *receiver_;
    std::error_code ec;
    if (reopen) {
        receiver.start(ec, true);
        if (!receiver.isConnected()) return receiver.openFailure(ec);
    }
    Json::Value fields(Json::arrayValue);
    for (const std::string& name : wanted.fields) fields.append(name);
    const int accepted = service_._set("eci.fields.out", fields, ec);
    if (!ec && accepted != 0) ec = makeError(kRtFieldsUnsupported);
    if (ec) return "eci.fields.out: " + ec.message();
    const int port = receiver.localPort();
    Json::Value ports(Json::objectValue);
    ports["broadcast_in"] = port;
    service_.set("eci.port", ports, ec);
    // A failed port announcement is logged and does not end the renewal, unlike the requests
    // before and after it.
    if (ec) logTo(service_, spdlog::level::info, "set state data local port {} failed {}", port, ec);
    Json::Value reply;
    service_.command("eci.pub.start", Json::Value(wanted.intervalMs), reply, ec, service_.timeouts().request);
    applyReplyCode(reply, ec, kProtocolMismatch);
    if (ec) return "eci.pub.start: " + ec.message();
    if (reopen) {
        // As the start did, on the connection made again.
        std::error_code ignored;
        rtService_.start(ignored);
    }
    return {};
}

void RobotStateStream::renew(bool reopen, const std::string& failureBefore) noexcept {
    try {
        DataReceiver& receiver = *receiver_;
        // Taken before the subscription is read, so that a stop() on another thread cannot end the
        // stream between the read and the requests.
        const auto held = receiver.lockSubscription();
        const std::optional<StateSubscription> wanted = receiver.subscription();
        // Nothing wanted, or (on the channel's own reconnection) a stream
        // that is not running over this robot's connection any more.
        if (!wanted || (!reopen && !receiver.isReceiving())) return;
        // With failureBefore set no request is sent, but the state check below still decides
        // whether the stream waits or is lost.
        const std::string failure = failureBefore.empty() ? _askFor(*wanted, reopen) : failureBefore;
        if (failure.empty()) {
            receiver.resume();
            logTo(service_, spdlog::level::info, "state stream renewed, {} {}", wanted->intervalMs, wanted->fields);
            return;
        }
        if (service_.state() != 1) {
            // Not the controller's refusal: the new connection went too (or
            // a disconnection stops it). The stream waits for the next one.
            logTo(service_, spdlog::level::info, "state stream not renewed, the connection is gone ({})", failure);
            return;
        }
        const std::string cause = withDetail(getExceptionStr(38), failure);
        // lose() drops the subscription, so a later renew() returns early until a new one is
        // stored.
        receiver.lose(cause);
        logTo(service_, spdlog::level::err, "{}", cause);
    } catch (...) {
    }
}

}  // namespace qorvex::internal
