#pragma once

// Remote control of a simulated controller for programs that run it as a
// separate process (tandu_simctl): Python tests, examples and benchmarks.
//
// Protocol: TCP on a loopback port; each request is one JSON object on one
// line ending in '\n', answered by one JSON line in order. Every answer has
// "ok" (bool) and, when false, "error" (text). Requests ("op"):
//   ping                                  -> {"address"}
//   status                                -> {"listening", "open": {channel: n},
//                                             "accepted": {channel: n}, "requests": n}
//   script     {"key", "reply": spec, "once": bool}
//   clear_scripts {"key"?}
//   refuse_every {"code": n or null}      (SimController::refuseEvery)
//   requests   {"since": seq?, "key"?}    -> {"requests": [request], "next": seq}
//   clear_requests
//   wait_request {"key", "timeout_ms"}    -> {"request": request} or ok false
//   wait_connections {"count", "timeout_ms", "channel"?, "accepted": bool?}
//   push       {"message", "channel"?}    (framed with a carriage return)
//   notify     {"topic", "value"}         ({"n": {topic: value}, "ts": ms})
//   push_raw   {"text", "channel"?}       (bytes as given)
//   drop | stop_listening | resume_listening
//   file_ack   {"mode": "verify" | "error" | "close" | "never"}
//   files      {"content": bool?}         -> {"files": [{"name", "function", "overwrite",
//                                             "size", "md5", "md5_matches", "content"?}]}
//   shutdown                              (answers, then the process ends)
// A reply spec is one of {"value": v}, {"code": n}, {"error": n, "data": d},
// {"wrong_type": true}, {"missing_key": true}, {"malformed": text},
// {"never": true}, {"close": true}, each with an optional "delay_ms".
// A request record is {"seq", "channel", "connection", "verb", "key", "keys",
// "payload", "id", "raw", "parsed", "t_ms"} (t_ms: milliseconds since the
// control server started, steady clock).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

// Parses a reply spec; nullopt (and `error` set) when it is not one.
std::optional<Reply> replyFromJson(const Json::Value& spec, std::string& error);
Json::Value requestToJson(const Request& request, Clock::time_point origin);

class ControlServer {
public:
    explicit ControlServer(asio::io_context& io);
    ~ControlServer();

    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the listening port; false when it is taken.
    bool bind(const std::string& address, unsigned short port);
    // Accepts connections on the io context given to the constructor and
    // drives `sim`, which must outlive this server.
    void start(SimController& sim);
    // Closes the listening port and every control connection.
    void stop();
    // Runs (on the io context's thread) after a "shutdown" request was answered.
    void setShutdownHandler(std::function<void()> handler);

private:
    class Connection;

    void _accept();

    SimController* sim_ = nullptr;
    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::weak_ptr<Connection>> connections_;
    std::function<void()> on_shutdown_;
    const Clock::time_point origin_;
};

}  // namespace tandu::sim
