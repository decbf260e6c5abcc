// The value types of the controller's interface: channels and scripted replies.

#include "sim/sim_controller.h"

namespace tandu::sim {

// Builds the replies a test can script for the simulated controller, and gives channels a
// printable name. Each factory starts from a default Reply, sets its kind and fills in just what
// that kind carries.
const char* channelName(Channel channel) {
    switch (channel) {
    case Channel::command: return "command";
    case Channel::file: return "file";
    case Channel::realtime: return "realtime";
    }
    // Reached only by a value outside the three cases, such as one made by a cast.
    return "unknown";
}

// --- Reply ------------------------------------------------------------------

Reply Reply::value(Json::Value result) {
    Reply reply;
    reply.kind = Kind::value;
    reply.result = std::move(result);
    return reply;
}

Reply Reply::withCode(int code) {
    Reply reply;
    reply.kind = Kind::code;
    reply.code = code;
    return reply;
}

// The data shares the result field with value(), so kind tells the two apart.
Reply Reply::error(int code, Json::Value data) {
    Reply reply;
    reply.kind = Kind::error;
    reply.code = code;
    reply.result = std::move(data);
    return reply;
}

Reply Reply::wrongType() {
    Reply reply;
    reply.kind = Kind::wrongType;
    return reply;
}

Reply Reply::missingKey() {
    Reply reply;
    reply.kind = Kind::missingKey;
    return reply;
}

Reply Reply::malformed(std::string text) {
    Reply reply;
    reply.kind = Kind::malformed;
    reply.text = std::move(text);
    return reply;
}

Reply Reply::never() {
    Reply reply;
    reply.kind = Kind::never;
    return reply;
}

Reply Reply::closeConnection() {
    Reply reply;
    reply.kind = Kind::closeConnection;
    return reply;
}

// Changes a copy, leaving the original reusable. A second call replaces the delay: 5 ms then 10 ms
// gives 10.
Reply Reply::after(std::chrono::milliseconds d) const {
    Reply reply = *this;
    reply.delay = d;
    return reply;
}

}  // namespace tandu::sim
