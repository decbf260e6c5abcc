#include "reply/reply_code.h"

#include "tanduSDK/error_code.h"

namespace qorvex::internal {

void applyReplyCode(const Json::Value& reply, std::error_code& ec, int nonInteger, PositiveReply positive,
                    int minusOne) {
    if (ec) return;
    // isInt also holds for a real with an integral value in range, which the
    // controller may send for a code; larger integers fit no code.
    if (reply.isInt()) {
        const int code = reply.asInt();
        if (code == -1) {
            ec = makeError(minusOne);
        } else if (code > 0 && positive == PositiveReply::isSuccess) {
            ec = makeError(kSuccess);
        } else {
            ec = makeError(code);
        }
        return;
    }
    const bool largePositive = reply.isUInt64() && !reply.isInt();
    ec = makeError(largePositive && positive == PositiveReply::isSuccess ? kSuccess : nonInteger);
}

}  // namespace qorvex::internal
