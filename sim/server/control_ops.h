#pragma once

// The ops of the control server (the protocol is in control_server.h): one
// handler per op, looked up by name, so that an op is added in one place.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// A control request as an op sees it.
struct ControlRequest {
    SimController& sim;
    const Json::Value& json;
    Channel channel;           // its "channel"; the command channel when absent
    Clock::time_point origin;  // of the request times it reports ("t_ms")
};

// The server asks `check` again and again, on its own thread, until it
// yields the answer or the request's "timeout_ms" has passed; then the
// answer is {"ok": false, "error": "timeout"}.
struct ControlWait {
    std::function<std::optional<Json::Value>()> check;
};
// {"ok": true}, after which the server shuts down.
struct ControlShutdown {};
// An answer to send at once, a wait, or the shutdown.
using ControlOutcome = std::variant<Json::Value, ControlWait, ControlShutdown>;
using ControlOp = ControlOutcome (*)(const ControlRequest&);

// The handler of the op `name`; nullptr when there is no such op.
ControlOp findControlOp(const std::string& name);

Json::Value controlSuccess();
Json::Value controlFailure(const std::string& error);

}  // namespace tandu::sim
