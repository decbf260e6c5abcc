/*
 * Lets a TCP client steer a running SimController with one JSON object per line and one JSON line
 * in answer. ControlServer accepts clients and holds weak references to them, while a Connection
 * stays alive through its own pending read, write or timer. Within a connection control runs in a
 * ring: _read takes a line, _handle carries out its "op", _answer writes the result and then
 * starts the next read. Operations that wait go through _poll, which uses a timer and so leaves
 * the I/O thread free. The server needs bind() and then start() before it serves anyone.
 */
#include "sim/control_server.h"

#include <algorithm>

#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "sim/wire.h"

namespace tandu::sim {

namespace {

// 16 MiB. It is the size limit of a connection's input buffer: when the buffer fills up without a
// newline, the read ends with an error and the connection is closed.
constexpr std::size_t kMaxLineBytes = 16u << 20;
// Waits ask the controller again at this pace; they end at their deadline.
constexpr std::chrono::milliseconds kPollInterval{2};

// An absent channel means the command channel. A name that matches none, or a value that is not a
// text, gives nullopt, which _handle turns into a refusal.
std::optional<Channel> channelFromJson(const Json::Value& value) {
    if (value.isNull()) {
        return Channel::command;
    }
    for (Channel channel : {Channel::command, Channel::file, Channel::realtime}) {
        if (value.isString() && value.asString() == channelName(channel)) {
            return channel;
        }
    }
    return std::nullopt;
}

std::string toHex(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned so that the shift yields an index from 0 to 15; a negative
    // char would index before the table. Byte 0xe9 becomes "e9".
    for (unsigned char byte : bytes) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

Json::Value failure(const std::string& error) {
    Json::Value answer(Json::objectValue);
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

Json::Value success() {
    Json::Value answer(Json::objectValue);
    answer["ok"] = true;
    return answer;
}

}  // namespace

// Builds a scripted reply from its JSON description. The members are tried in a fixed order and
// the first match wins, so a spec with both "value" and "error" is a value reply. On failure the
// result is nullopt and `error` holds the reason; on success `error` is not touched.
std::optional<Reply> replyFromJson(const Json::Value& spec, std::string& error) {
    if (!spec.isObject()) {
        error = "reply spec must be an object";
        return std::nullopt;
    }
    std::optional<Reply> reply;
    // Presence is what counts, not content: {"value": null} is a valid reply whose value is null.
    if (spec.isMember("value")) {
        reply = Reply::value(spec["value"]);
    } else if (spec.isMember("error")) {
        if (!spec["error"].isInt()) {
            error = "\"error\" must be an integer";
            return std::nullopt;
        }
        reply = Reply::error(spec["error"].asInt(), spec.get("data", Json::Value()));
    } else if (spec.isMember("code")) {
        if (!spec["code"].isInt()) {
            error = "\"code\" must be an integer";
            return std::nullopt;
        }
        // Flags such as "wrong_type" are tested by value and not by presence, so a flag given as
        // false falls through to the later branches and may end as an unknown spec.
        reply = Reply::withCode(spec["code"].asInt());
    } else if (spec.get("wrong_type", false).asBool()) {
        reply = Reply::wrongType();
    } else if (spec.get("missing_key", false).asBool()) {
        reply = Reply::missingKey();
    } else if (spec.isMember("malformed")) {
        if (!spec["malformed"].isString()) {
            error = "\"malformed\" must be a text";
            return std::nullopt;
        }
        reply = Reply::malformed(spec["malformed"].asString());
    } else if (spec.get("never", false).asBool()) {
        reply = Reply::never();
    } else if (spec.get("close", false).asBool()) {
        reply = Reply::closeConnection();
    } else {
        error = "unknown reply spec";
        return std::nullopt;
    }
    // The delay combines with any of the shapes above, which is why it is read after them. Null
    // counts as absent, 0 is allowed and a negative number is refused.
    const Json::Value& delay = spec["delay_ms"];
    if (!delay.isNull()) {
        if (!delay.isInt() || delay.asInt() < 0) {
            error = "\"delay_ms\" must be a non-negative integer";
            return std::nullopt;
        }
        *reply = reply->after(std::chrono::milliseconds(delay.asInt()));
    }
    return reply;
}

Json::Value requestToJson(const Request& request, Clock::time_point origin) {
    Json::Value out(Json::objectValue);
    out["seq"] = static_cast<Json::UInt64>(request.sequence);
    out["channel"] = channelName(request.channel);
    out["connection"] = static_cast<Json::UInt64>(request.connection);
    out["verb"] = request.verb;
    out["key"] = request.key;
    out["keys"] = Json::Value(Json::arrayValue);
    for (const std::string& key : request.keys) {
        out["keys"].append(key);
    }
    out["payload"] = request.payload;
    out["id"] = request.id;
    out["raw"] = request.raw;
    out["parsed"] = request.parsed;
    // Milliseconds with their fraction, counted from `origin`: an arrival 1500 microseconds later
    // reads 1.5.
    out["t_ms"] = std::chrono::duration<double, std::milli>(request.arrival - origin).count();
    return out;
}

// One control client: requests are answered strictly in order, the next line
// is read only after the previous answer has been produced.
class ControlServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ControlServer& server, asio::ip::tcp::socket socket)
        : server_(server), socket_(std::move(socket)), input_(kMaxLineBytes), timer_(server.io_) {}

    // Separate from the constructor because _read calls shared_from_this(), which works only once
    // a shared_ptr owns the object.
    void start() { _read(); }

    // Cancelling the timer and closing the socket make the pending operations finish with an
    // error. Their handlers then let go of the connection, which is destroyed with the last of
    // them. Repeated calls do no harm.
    void close() {
        std::error_code ec;
        timer_.cancel();
        socket_.close(ec);
    }

private:
    void _read();
    void _handle(const Json::Value& request);
    void _answer(const Json::Value& answer, bool thenShutdown = false);
    // Asks `check` every poll interval until it answers or the deadline passes.
    void _poll(Clock::time_point deadline, std::function<std::optional<Json::Value>()> check, std::string timeoutError);

    ControlServer& server_;
    asio::ip::tcp::socket socket_;
    asio::streambuf input_;
    asio::steady_timer timer_;
    // The write refers to this text without copying it, so it must stay unchanged until the write
    // has finished. One buffer is enough because the next request is read only after that.
    std::string output_;
};

void ControlServer::Connection::_read() {
    // The captured shared_ptr keeps the connection alive while the read is pending, as the server
    // itself holds only a weak reference.
    asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](std::error_code ec, std::size_t size) {
        if (ec) {
            self->close();
            return;
        }
        // `size` reaches up to and including the first newline, but the buffer may already hold
        // more. If two lines arrive together, only the first is copied and consumed, and the next
        // _read finds the second without waiting.
        std::string line(asio::buffers_begin(self->input_.data()), asio::buffers_begin(self->input_.data()) + size);
        self->input_.consume(size);
        Json::Value request;
        // A line that cannot be used is answered like any other request, so the client can carry
        // on over the same connection.
        if (!parseJson(line, request) || !request.isObject()) {
            self->_answer(failure("request is not a JSON object"));
            return;
        }
        try {
            self->_handle(request);
        } catch (const std::exception& e) {
            // A member of the wrong JSON type: the request is refused,
            // the controller keeps running.
            self->_answer(failure(std::string("bad request: ") + e.what()));
        }
    });
}

void ControlServer::Connection::_answer(const Json::Value& answer, bool thenShutdown) {
    output_ = compact(answer) + '\n';
    asio::async_write(socket_, asio::buffer(output_),
                      [self = shared_from_this(), thenShutdown](std::error_code ec, std::size_t) {
                          // The handler runs once the write has ended, so the client's answer goes
                          // out before the shutdown begins. It runs after a failed write too, and
                          // no further read is started.
                          if (thenShutdown) {
                              if (self->server_.on_shutdown_) {
                                  self->server_.on_shutdown_();
                              }
                              return;
                          }
                          if (ec) {
                              self->close();
                              return;
                          }
                          self->_read();
                      });
}

void ControlServer::Connection::_poll(Clock::time_point deadline, std::function<std::optional<Json::Value>()> check,
                                      std::string timeoutError) {
    // The check comes before the deadline, so a timeout of 0 still gets one look. With 5 ms the
    // checks fall at roughly 0, 2, 4 and 6 ms, and the last one ends in the timeout answer.
    if (auto answer = check()) {
        _answer(*answer);
        return;
    }
    if (Clock::now() >= deadline) {
        _answer(failure(timeoutError));
        return;
    }
    timer_.expires_after(kPollInterval);
    timer_.async_wait([self = shared_from_this(), deadline, check = std::move(check),
                       timeoutError = std::move(timeoutError)](std::error_code ec) mutable {
        // The timer was cancelled by close(); there is no one left to answer.
        if (ec) {
            return;
        }
        self->_poll(deadline, std::move(check), std::move(timeoutError));
    });
}

// Carries out one request. A branch must lead to exactly one _answer, directly or through _poll,
// because the next read starts from there: without an answer the client would hang, and with two
// the writes would overlap. Conversions that throw on a wrong type are caught in _read.
void ControlServer::Connection::_handle(const Json::Value& request) {
    SimController& sim = *server_.sim_;
    const std::string op = request.get("op", "").asString();
    const auto timeout = std::chrono::milliseconds(request.get("timeout_ms", 0).asInt64());
    // Checked ahead of the operation, so an unknown channel is refused even for operations that do
    // not use one.
    const std::optional<Channel> channel = channelFromJson(request["channel"]);
    if (!channel) {
        _answer(failure("unknown channel"));
        return;
    }

    if (op == "ping") {
        Json::Value answer = success();
        answer["address"] = sim.address();
        _answer(answer);
    } else if (op == "status") {
        Json::Value answer = success();
        answer["listening"] = sim.listening();
        for (Channel each : {Channel::command, Channel::file, Channel::realtime}) {
            answer["open"][channelName(each)] = static_cast<Json::UInt64>(sim.openConnections(each));
            answer["accepted"][channelName(each)] = static_cast<Json::UInt64>(sim.acceptedConnections(each));
        }
        answer["requests"] = static_cast<Json::UInt64>(sim.requestCount());
        _answer(answer);
    } else if (op == "script") {
        std::string error;
        const std::optional<Reply> reply = replyFromJson(request["reply"], error);
        // Key and reply are both checked before the controller is touched. If both are wrong, the
        // client is told about the reply spec.
        if (!request["key"].isString() || !reply) {
            _answer(failure(reply ? "\"key\" must be a text" : error));
            return;
        }
        if (request.get("once", false).asBool()) {
            sim.scriptNext(request["key"].asString(), *reply);
        } else {
            sim.script(request["key"].asString(), *reply);
        }
        _answer(success());
    } else if (op == "clear_scripts") {
        // Without a text in "key" the scripts of all keys are cleared.
        if (request["key"].isString()) {
            sim.clearScript(request["key"].asString());
        } else {
            sim.clearScripts();
        }
        _answer(success());
    } else if (op == "requests") {
        const std::uint64_t since = request.get("since", 0).asUInt64();
        const std::vector<Request> log =
            request["key"].isString() ? sim.requests(request["key"].asString()) : sim.requests();
        Json::Value answer = success();
        answer["requests"] = Json::Value(Json::arrayValue);
        // `since` is inclusive and `next` is the value to send as `since` next time. With
        // sequences 4, 5 and 6 in the log, since = 5 returns 5 and 6 with next = 7. If nothing
        // matches, next repeats since. This relies on the log being in ascending sequence.
        std::uint64_t next = since;
        for (const Request& each : log) {
            if (each.sequence >= since) {
                answer["requests"].append(requestToJson(each, server_.origin_));
                next = each.sequence + 1;
            }
        }
        answer["next"] = static_cast<Json::UInt64>(next);
        _answer(answer);
    } else if (op == "clear_requests") {
        sim.clearRequests();
        _answer(success());
    } else if (op == "wait_request") {
        if (!request["key"].isString()) {
            _answer(failure("\"key\" must be a text"));
            return;
        }
        // Copied because `request` is a local of the read handler and is gone by the time later
        // polls run the check. The controller is captured by reference and has to outlive the
        // wait.
        const std::string key = request["key"].asString();
        const Clock::time_point origin = server_.origin_;
        _poll(
            Clock::now() + timeout,
            [&sim, key, origin]() -> std::optional<Json::Value> {
                // A wait of zero only looks and returns at once; the waiting itself is left to
                // _poll, as blocking here would hold up the other connections.
                auto found = sim.waitForRequest(key, std::chrono::milliseconds(0));
                if (!found) {
                    return std::nullopt;
                }
                Json::Value answer = success();
                answer["request"] = requestToJson(*found, origin);
                return answer;
            },
            "timeout");
    } else if (op == "wait_connections") {
        const std::size_t count = request.get("count", 1).asUInt64();
        const bool accepted = request.get("accepted", false).asBool();
        const Channel which = *channel;
        _poll(
            Clock::now() + timeout,
            [&sim, count, accepted, which]() -> std::optional<Json::Value> {
                const std::size_t have = accepted ? sim.acceptedConnections(which) : sim.openConnections(which);
                // At least `count` connections are asked for, not exactly that many: 3 open ones
                // satisfy a count of 2, and a count of 0 succeeds immediately. With "accepted" the
                // total accepted is compared instead of those open now.
                if (have < count) {
                    return std::nullopt;
                }
                return success();
            },
            "timeout");
    } else if (op == "push") {
        if (!request["message"].isObject()) {
            _answer(failure("\"message\" must be an object"));
            return;
        }
        sim.push(request["message"], *channel);
        _answer(success());
    } else if (op == "notify") {
        if (!request["topic"].isString()) {
            _answer(failure("\"topic\" must be a text"));
            return;
        }
        // "value" is optional; when it is absent, null is passed on.
        sim.notify(request["topic"].asString(), request["value"]);
        _answer(success());
    } else if (op == "push_raw") {
        if (!request["text"].isString()) {
            _answer(failure("\"text\" must be a text"));
            return;
        }
        // The text is passed on as given, with no check that it is JSON, unlike "push" which
        // insists on an object.
        sim.pushRaw(request["text"].asString(), *channel);
        _answer(success());
    } else if (op == "drop") {
        sim.dropConnections();
        _answer(success());
    } else if (op == "stop_listening") {
        sim.stopListening();
        _answer(success());
    } else if (op == "resume_listening") {
        _answer(sim.resumeListening() ? success() : failure("cannot bind the ports again"));
    } else if (op == "file_ack") {
        const std::string mode = request.get("mode", "").asString();
        if (mode == "verify") {
            sim.setFileAck(FileAck::verify);
        } else if (mode == "error") {
            sim.setFileAck(FileAck::error);
        } else if (mode == "close") {
            sim.setFileAck(FileAck::closeConnection);
        } else if (mode == "never") {
            sim.setFileAck(FileAck::never);
        } else {
            // A missing mode reads as an empty text and ends here as well; the setting in force is
            // kept.
            _answer(failure("unknown file_ack mode"));
            return;
        }
        _answer(success());
    } else if (op == "files") {
        const bool content = request.get("content", false).asBool();
        Json::Value answer = success();
        answer["files"] = Json::Value(Json::arrayValue);
        for (const ReceivedFile& file : sim.receivedFiles()) {
            Json::Value entry(Json::objectValue);
            entry["name"] = file.name;
            entry["function"] = file.function;
            entry["overwrite"] = file.overwrite;
            entry["size"] = static_cast<Json::UInt64>(file.bytes.size());
            entry["md5"] = file.actualMd5;
            entry["md5_matches"] = file.md5Matches;
            // File content is sent only on request, since hex takes two characters per byte. Hex
            // is needed because raw bytes need not form valid JSON text.
            if (content) {
                entry["content_hex"] = toHex(file.bytes);
            }
            answer["files"].append(entry);
        }
        _answer(answer);
    } else if (op == "shutdown") {
        _answer(success(), true);
    } else {
        _answer(failure("unknown op \"" + op + "\""));
    }
}

// The time origin is fixed at construction, not in start(), so the "t_ms" of all logged requests
// refers to this moment.
ControlServer::ControlServer(asio::io_context& io) : io_(io), acceptor_(io), origin_(Clock::now()) {}

ControlServer::~ControlServer() { stop(); }

// Prepares the listening socket without accepting anyone yet. A step runs only if the one before
// it succeeded. The address must be numeric IPv4; a host name is refused before a socket is
// opened.
bool ControlServer::bind(const std::string& address, unsigned short port) {
    std::error_code ec;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(address, ec), port);
    if (ec) {
        return false;
    }
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Has to be set before bind() to have an effect; it allows binding again soon after an
        // earlier socket on the port was closed.
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        // Closing lets a later bind() open the acceptor afresh. It also overwrites `ec`, so the
        // result is returned as a plain false.
        acceptor_.close(ec);
        return false;
    }
    return true;
}

// The pointer is stored before the first accept because requests dereference it unchecked. The
// controller is not owned and must outlive the connections.
void ControlServer::start(SimController& sim) {
    sim_ = &sim;
    _accept();
}

void ControlServer::_accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        // stop() has closed the acceptor: returning without a new accept ends the chain.
        if (!acceptor_.is_open()) {
            return;
        }
        // A single failed accept is passed over, and the next one is still started below.
        if (!ec) {
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            // References to clients that have gone are removed whenever a new one arrives, which
            // keeps the list from growing with every past connection.
            connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                              [](const auto& weak) { return weak.expired(); }),
                               connections_.end());
            connections_.push_back(connection);
            connection->start();
        }
        _accept();
    });
}

// The acceptor goes first so that no new client joins while the present ones are closed. A second
// call, such as the destructor's after an explicit stop, finds an empty list and changes nothing.
void ControlServer::stop() {
    std::error_code ec;
    acceptor_.close(ec);
    for (const auto& weak : connections_) {
        if (auto connection = weak.lock()) {
            connection->close();
        }
    }
    connections_.clear();
}

// The handler is called from the completion of the "shutdown" answer, on the thread that runs the
// I/O context. With none set, that request is still answered, but its connection reads no more.
void ControlServer::setShutdownHandler(std::function<void()> handler) { on_shutdown_ = std::move(handler); }

}  // namespace tandu::sim
