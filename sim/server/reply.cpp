// The value types of the controller's interface: channels and scripted replies.

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// The switch has no default, so a compiler can warn when a new channel is not handled; a value
// outside the enumeration falls through to "unknown".
const char* channelName(Channel channel) {
    switch (channel) {
        case Channel::command:
            return "command";
        case Channel::file:
            return "file";
        case Channel::realtime:
            return "realtime";
    }
    return "unknown";
}

// --- Reply ------------------------------------------------------------------

namespace {

Reply ofKind(Reply::Kind kind) {
    Reply reply;
    reply.kind = kind;
    return reply;
}

}  // namespace

Reply Reply::value(Json::Value result) {
    Reply reply = ofKind(Kind::value);
    reply.result = std::move(result);
    return reply;
}

Reply Reply::withCode(int code) {
    Reply reply = ofKind(Kind::code);
    reply.code = code;
    return reply;
}

// A null `data` means none: the answer then carries only the "error" member.
Reply Reply::error(int code, Json::Value data) {
    Reply reply = ofKind(Kind::error);
    reply.code = code;
    reply.result = std::move(data);
    return reply;
}

Reply Reply::wrongType() { return ofKind(Kind::wrongType); }

Reply Reply::missingKey() { return ofKind(Kind::missingKey); }

// The text goes out unchecked, with just a carriage return added, and replaces the whole reply
// rather than one key's result.
Reply Reply::malformed(std::string text) {
    Reply reply = ofKind(Kind::malformed);
    reply.text = std::move(text);
    return reply;
}

Reply Reply::never() { return ofKind(Kind::never); }

Reply Reply::closeConnection() { return ofKind(Kind::closeConnection); }

// Works on a copy, so a stored reply can be reused with another delay. The delay is replaced, not
// added to: after(10ms).after(20ms) waits 20 ms.
Reply Reply::after(std::chrono::milliseconds d) const {
    Reply reply = *this;
    reply.delay = d;
    return reply;
}

}  // namespace tandu::sim
