#include "force_control/fc_reply.h"

#include "tanduSDK/error_code.h"

namespace qorvex::internal::fc {

namespace {

constexpr int kProtocolMismatch = -260;

std::error_code codeOf(const Json::Value& value) {
    return makeError(value.isInt() ? value.asInt() : kProtocolMismatch);
}

}  // namespace

bool takeCode(const Json::Value& reply, std::error_code& ec) {
    if (!reply.isIntegral()) return false;
    ec = codeOf(reply);
    return true;
}

void replyToError(const Json::Value& reply, std::error_code& ec) {
    if (ec || takeCode(reply, ec) || !reply.isObject()) return;
    if (const Json::Value* error = reply.find("error", "error" + 5)) ec = codeOf(*error);
}

}  // namespace qorvex::internal::fc
