/*
 * Serves the control protocol with asynchronous operations on one io context. The accept loop
 * makes a Connection for each client, which reads a line, parses it, runs the op's handler and
 * writes the answer; only a finished write starts the next read. Ops that wait are polled with a
 * timer instead of blocking. A Connection is kept alive by the shared pointer in its pending
 * callback, while the server holds weak pointers just to close it. A successful bind must come
 * before start, which sets the controller that the handlers use.
 */
#include "sim/server/control_server.h"

#include <algorithm>

#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "sim/server/control_ops.h"
#include "sim/server/wire.h"

namespace tandu::sim {

namespace {

// 16 MiB (16 * 1,048,576 bytes) is the limit of a connection's input buffer. If it fills up
// without a newline, the read fails and the connection is closed.
constexpr std::size_t kMaxLineBytes = 16u << 20;
// Waits ask the controller again at this pace; they end at their deadline.
constexpr std::chrono::milliseconds kPollInterval{2};

// Keeps "absent" apart from "wrong": null means the command channel, while an unknown name or a
// non-text yields nullopt and gets the request refused.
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

}  // namespace

// Kinds are tried in the order below and the first match wins, so {"value": 1, "error": 5} is a
// value reply. The flag kinds count only when true: {"never": false} alone is an unknown spec.
std::optional<Reply> replyFromJson(const Json::Value& spec, std::string& error) {
    if (!spec.isObject()) {
        error = "reply spec must be an object";
        return std::nullopt;
    }
    std::optional<Reply> reply;
    // Tests for presence, not for null, so that {"value": null} can script a null value.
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
    // Applied last, so that a delay combines with whichever kind was chosen above. Absent or null
    // leaves the reply undelayed.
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
    // A fractional count: an arrival 1.5 s after the origin gives 1500.0, and one before it would
    // be negative.
    out["t_ms"] = std::chrono::duration<double, std::milli>(request.arrival - origin).count();
    return out;
}

// One control client: requests are answered strictly in order, the next line
// is read only after the previous answer has been produced.
class ControlServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ControlServer& server, asio::ip::tcp::socket socket)
        : server_(server), socket_(std::move(socket)), input_(kMaxLineBytes), timer_(server.io_) {}

    void start() { _read(); }

    // Pending operations then complete with an error; their callbacks return without starting new
    // ones, and the last one to go releases the connection.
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
    void _poll(Clock::time_point deadline, std::function<std::optional<Json::Value>()> check);

    ControlServer& server_;
    asio::ip::tcp::socket socket_;
    asio::streambuf input_;
    asio::steady_timer timer_;
    // A member because async_write does not copy the data: the text must stay unchanged until the
    // write completes. One answer at a time keeps it so.
    std::string output_;
};

void ControlServer::Connection::_read() {
    asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](std::error_code ec, std::size_t size) {
        if (ec) {
            self->close();
            return;
        }
        // The buffer may already hold part of the next request, so only the first `size` bytes,
        // newline included, are taken. The rest serves the following read.
        std::string line(asio::buffers_begin(self->input_.data()), asio::buffers_begin(self->input_.data()) + size);
        self->input_.consume(size);
        Json::Value request;
        if (!parseJson(line, request) || !request.isObject()) {
            self->_answer(controlFailure("request is not a JSON object"));
            return;
        }
        // Handlers read their JSON members before they return a wait, so type errors surface here
        // and not in a later timer callback.
        try {
            self->_handle(request);
        } catch (const std::exception& e) {
            // A member of the wrong JSON type: the request is refused,
            // the controller keeps running.
            self->_answer(controlFailure(std::string("bad request: ") + e.what()));
        }
    });
}

void ControlServer::Connection::_answer(const Json::Value& answer, bool thenShutdown) {
    output_ = compact(answer) + '\n';
    asio::async_write(socket_, asio::buffer(output_),
                      [self = shared_from_this(), thenShutdown](std::error_code ec, std::size_t) {
                          // Tested before the error, so a client that hangs up early does not
                          // prevent the shutdown. No further request is read.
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

// Checks before looking at the clock, so even a timeout of 0 gets one try, and an answer found at
// the last moment beats the timeout. With 5 ms, the tries come at about 0, 2, 4 and 6 ms, and the
// last one reports the timeout. No read is pending meanwhile, so the client's later requests queue
// up.
void ControlServer::Connection::_poll(Clock::time_point deadline, std::function<std::optional<Json::Value>()> check) {
    if (auto answer = check()) {
        _answer(*answer);
        return;
    }
    if (Clock::now() >= deadline) {
        _answer(controlFailure("timeout"));
        return;
    }
    timer_.expires_after(kPollInterval);
    timer_.async_wait([self = shared_from_this(), deadline, check = std::move(check)](std::error_code ec) mutable {
        if (ec) {
            return;
        }
        self->_poll(deadline, std::move(check));
    });
}

void ControlServer::Connection::_handle(const Json::Value& request) {
    const std::string op = request.get("op", "").asString();
    const auto timeout = std::chrono::milliseconds(request.get("timeout_ms", 0).asInt64());
    // Checked for every op, including those that ignore the channel, so a bad name is refused
    // before the op is looked up.
    const std::optional<Channel> channel = channelFromJson(request["channel"]);
    if (!channel) {
        _answer(controlFailure("unknown channel"));
        return;
    }
    const ControlOp handler = findControlOp(op);
    if (handler == nullptr) {
        _answer(controlFailure("unknown op \"" + op + "\""));
        return;
    }
    // The ControlRequest only refers to the JSON and lives for this call; a handler must copy
    // whatever its wait needs later.
    ControlOutcome outcome = handler(ControlRequest{*server_.sim_, request, *channel, server_.origin_});
    if (auto* answer = std::get_if<Json::Value>(&outcome)) {
        _answer(*answer);
    } else if (auto* wait = std::get_if<ControlWait>(&outcome)) {
        _poll(Clock::now() + timeout, std::move(wait->check));
    } else {
        _answer(controlSuccess(), true);
    }
}

// The origin is fixed here, so times reported to different clients share one zero point.
ControlServer::ControlServer(asio::io_context& io) : io_(io), acceptor_(io), origin_(Clock::now()) {}

ControlServer::~ControlServer() { stop(); }

// Each step runs only if the one before succeeded, so `ec` holds the first failure. Nothing is
// opened when the address does not parse.
bool ControlServer::bind(const std::string& address, unsigned short port) {
    std::error_code ec;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(address, ec), port);
    if (ec) {
        return false;
    }
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        // Overwrites `ec`, which is no longer needed, and leaves the acceptor closed so that bind
        // can be tried again.
        acceptor_.close(ec);
        return false;
    }
    return true;
}

void ControlServer::start(SimController& sim) {
    sim_ = &sim;
    _accept();
}

void ControlServer::_accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        // Closing the acceptor ends the loop. Other errors skip only that client, and the next
        // accept is started.
        if (!acceptor_.is_open()) {
            return;
        }
        if (!ec) {
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            // Drops entries of finished connections at each new client, so the list does not grow
            // with every client ever served.
            connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                              [](const auto& weak) { return weak.expired(); }),
                               connections_.end());
            connections_.push_back(connection);
            connection->start();
        }
        _accept();
    });
}

// Can be called twice, as the destructor does after an explicit stop: the acceptor is then closed
// and the list empty.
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

// Without a handler, a shutdown request is answered but stops nothing.
void ControlServer::setShutdownHandler(std::function<void()> handler) { on_shutdown_ = std::move(handler); }

}  // namespace tandu::sim
