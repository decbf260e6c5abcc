// The controller's periodic state publisher (a TCP server of its own that
// clients connect to): configure and start, stop, and query.

#include <fmt/ranges.h>

#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;
using internal::json::member;

}  // namespace

void BaseRobot::startReceiveRobotState_Nrt(std::chrono::nanoseconds interval, std::error_code& ec,
                                           const std::vector<std::string>& extend_fields, int port) {
    // duration_cast cuts toward zero: 1.9 ms becomes 1, and anything positive below 1 ms becomes
    // 0. The result is sent without a range check here.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    Json::Value config(Json::objectValue);
    // The explicit type selects one Json::Value constructor, whatever integer type count()
    // returns.
    config["interval"] = Json::Int64(milliseconds);
    Json::Value& subscribe = config["subscribe"] = Json::Value(Json::arrayValue);
    for (const std::string& field : extend_fields) subscribe.append(field);

    Json::Value reply;
    std::string message;
    // The configuration goes first, and the start command is sent only if it was accepted. A
    // failure here therefore returns without asking the controller to start.
    impl_->command("eci.publisher.config", config, reply, ec);
    api::decodeTwoPart(reply, ec, message);
    if (ec) {
        impl_->logError("startReceiveRobotState_Nrt config, interval: {}, extend_fields: {}, port: {} ({}{})",
                        milliseconds, extend_fields, port, ec, message);
        return;
    }
    // Empties the reply so that nothing of the configuration answer can be taken for the answer to
    // the start command.
    reply = Json::Value();
    impl_->command("eci.publisher.start", Json::Value(), reply, ec);
    internal::applyReplyCode(reply, ec, kSuccess, internal::PositiveReply::isCode, kDuplicateOperation);
    impl_->logInfo("startReceiveRobotState_Nrt end, interval: {}, extend_fields: {}, port: {} ({})", milliseconds,
                   extend_fields, port, ec);
}

void BaseRobot::stopReceiveRobotState_Nrt(std::error_code& ec) {
    Json::Value reply;
    std::string message;
    impl_->command("eci.publisher.stop", Json::Value(), reply, ec);
    // Lets a refusal inside the reply reach ec even when the command itself was delivered. The
    // decoded text is not logged here.
    api::decodeTwoPart(reply, ec, message);
    impl_->logInfo("stopReceiveRobotState_Nrt end ({})", ec);
}

int BaseRobot::queryStateDataPublisherServerInfo(std::vector<std::string>& client_addr, std::error_code& ec) {
    Json::Value reply;
    impl_->command("eci.publisher.query", Json::Value(), reply, ec);
    internal::applyReplyCode(reply, ec, kSuccess);
    // An answer of 0 carries neither clients nor a state: it is no answer.
    if (!ec && !reply.isObject()) ec = makeError(kProtocolMismatch);
    // Covers the transport error, the controller's code and the wrong shape together. Up to here
    // client_addr is unchanged.
    if (ec) {
        impl_->logError("queryStateDataPublisherServerInfo error ({})", ec);
        return -1;
    }
    const Json::Value& data = member(reply, "data");
    // Replaces the caller's list, so addresses from an earlier query do not mix with the new ones.
    // Without a "clients" array the list ends up empty.
    client_addr.clear();
    const Json::Value& clients = member(data, "clients");
    if (clients.isArray()) {
        for (const Json::Value& client : clients) {
            if (client.isString()) client_addr.push_back(client.asString());
        }
    }
    const Json::Value& state = member(data, "server_st");
    // The state is mandatory, unlike the clients. If it is missing or not an int the call returns
    // -1 with ec set, although client_addr already holds the new list. Callers should go by ec
    // before using either result.
    if (!state.isInt()) {
        ec = makeError(kProtocolMismatch);
        impl_->logError("queryStateDataPublisherServerInfo error ({})", ec);
        return -1;
    }
    return state.asInt();
}

}  // namespace qorvex
