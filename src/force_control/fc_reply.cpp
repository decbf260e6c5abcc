#include "force_control/fc_reply.h"

#include "reply/json_read.h"
#include "reply/reply_code.h"

namespace qorvex::internal::fc {

bool takeCode(const Json::Value& reply, std::error_code& ec) {
    if (!reply.isIntegral()) return false;
    applyReplyCode(reply, ec, kProtocolMismatch);
    return true;
}

void replyToError(const Json::Value& reply, std::error_code& ec) {
    if (const Json::Value* error = json::find(reply, "error")) {
        applyReplyCode(*error, ec, kProtocolMismatch);
        return;
    }
    // Only a code can report a failure: an answer of any other kind (null, a
    // text, an object without "error") is success. An integer too large for
    // a code is no answer the controller gives.
    applyReplyCode(reply, ec, reply.isIntegral() ? kProtocolMismatch : kSuccess);
}

}  // namespace qorvex::internal::fc
