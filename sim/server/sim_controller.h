#pragma once

// A simulated robot controller for tests, examples and benchmarks. It speaks
// only the wire protocol (JSON messages ended by one carriage return) and
// shares no code with the library it exercises.
//
// One controller listens on one loopback address (127.0.0.N) at the command
// port (6666), the file-transfer port (7777) and the real-time port (1337), so
// tests running in parallel each take an address of their own:
//
//     auto sim = tandu::sim::SimController::startOnFreeAddress();
//     sim->script("sys.power", tandu::sim::Reply::value("on"));
//     ... connect the client under test to sim->address() ...
//     auto request = sim->waitForRequest("sys.power", std::chrono::seconds(2));
//     ASSERT_TRUE(request);
//     sim->notify("safety", Json::Value(1));
//
// Every public operation is thread-safe and may also be called from a
// handler running on the controller's I/O thread, except the waits, which
// would block that thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <json/value.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "sim/server/address_claim.h"

namespace tandu::sim {

using Clock = std::chrono::steady_clock;

// The listening ports of a controller; each accepted connection belongs to one.
enum class Channel { command, file, realtime };

const char* channelName(Channel channel);

// One request as the controller received it, in arrival order.
struct Request {
    std::uint64_t sequence = 0;  // 1, 2, ... in arrival order over all channels
    Channel channel = Channel::command;
    std::uint64_t connection = 0;   // serial number of the connection (1, 2, ...)
    std::string verb;               // "c", "g", "s", "w" or "imol"; empty when unparsable
    std::string key;                // first member of the verb's object; the module for "imol"
    std::vector<std::string> keys;  // every member of the verb's object (a get may ask several)
    Json::Value payload;            // the value under `key` (for "imol" the module name)
    Json::Value id;                 // numeric or string id as sent (null when absent)
    Json::Value message;            // the whole parsed message (null when unparsable)
    std::string raw;                // the text as received, without the carriage return
    Clock::time_point arrival;
    bool parsed = false;

    bool hasStringId() const { return id.isString(); }
};

// How the controller answers a request. Built with the named constructors;
// `after` delays any of them.
struct Reply {
    enum class Kind {
        value,            // result = `result` (for "s" and "c" usually an integer code)
        code,             // result = integer `code`
        error,            // result = {"error": code, "data": data}
        wrongType,        // result of another JSON type than the handler's own
        missingKey,       // the verb's object lacks the requested key
        malformed,        // `text` sent as is, followed by a carriage return
        never,            // no reply at all
        closeConnection,  // the connection is closed instead of answered
    };

    Kind kind = Kind::value;
    Json::Value result;
    int code = 0;
    std::string text;
    std::chrono::milliseconds delay{0};

    static Reply value(Json::Value result);
    static Reply withCode(int code);
    static Reply error(int code, Json::Value data = Json::Value());
    static Reply wrongType();
    static Reply missingKey();
    static Reply malformed(std::string text = "{\"id\":");
    static Reply never();
    static Reply closeConnection();

    Reply after(std::chrono::milliseconds d) const;
};

// A file received on the transfer port after an "ix.sdk.transferInit".
struct ReceivedFile {
    std::string name;       // the announced "name"
    std::string function;   // the announced "function"
    Json::Value overwrite;  // the announced "overwrite"
    std::string announcedMd5;
    std::string actualMd5;  // lower-case hex of the received bytes
    std::string bytes;      // the content, kept in memory only
    bool md5Matches = false;
};

// What the controller sends after the announced bytes have arrived.
enum class FileAck {
    verify,           // {"f":"success"} when the MD5 matches, else {"f":"error"}
    error,            // always {"f":"error"}
    closeConnection,  // close the transfer connection without acknowledging
    never,            // keep the connection open and stay silent
};

// Robot identity reported by "sys.info".
struct RobotIdentity {
    std::string id = "sim-controller-0001";
    std::string mac = "02:00:00:00:00:01";
    std::string version = "2.3.0";
    std::string type = "SimArm-7";
    int jointNum = 7;
    std::string workType = "cobot";  // "cobot" or "industrial"; empty omits it
};

class SimController;
class Session;

// A connection of the controller that a subsystem may write to later, e.g.
// to report the end of a queued move some time after answering it. Usable
// from any thread while the controller exists; does nothing once the
// connection has closed.
class ConnectionHandle {
public:
    ConnectionHandle() = default;
    ConnectionHandle(std::weak_ptr<Session> session, asio::io_context& io) : session_(std::move(session)), io_(&io) {}

    void send(const Json::Value& message) const;  // framed with a carriage return
    void sendRaw(std::string bytes) const;        // as given
    void close() const;
    bool open() const;

private:
    std::weak_ptr<Session> session_;
    asio::io_context* io_ = nullptr;
};

// What a key handler sees of the request it answers.
struct HandlerContext {
    SimController& sim;
    const Request& request;
    const Json::Value& param;      // the value under the handled key
    const std::string& key;        // the handled key (one of request.keys)
    asio::ip::tcp::endpoint peer;  // the client's end of the connection

    // Sends a message (framed) on the connection the request came from,
    // right after the reply of this request (and after its delay, if any).
    std::function<void(const Json::Value&)> sendLater;
    // The connection the request came from, to write to at any later time.
    ConnectionHandle connection;

    // A handler may hold its reply back: sent `replyDelay` later (the
    // controller serves other requests meanwhile), or never with
    // `withholdReply`, as a controller that is still busy would.
    std::chrono::milliseconds replyDelay{0};
    bool withholdReply = false;
};

// Computes the result of one key: the value placed under the verb's object
// of the reply, e.g. {"g": {key: result}, "id": n}.
using Handler = std::function<Json::Value(HandlerContext&)>;

// Per-controller state owned by a subsystem of the simulator (e.g. a UDP
// state publisher). Created on first use by SimController::extension<T>(),
// shut down before the I/O thread stops and destroyed after it has stopped.
class Extension {
public:
    virtual ~Extension() = default;
    // Called once on the I/O thread when the controller shuts down, before
    // that thread is joined; cancel timers, close sockets and join threads
    // of the extension's own here.
    virtual void shutdown() {}
};

// An extension holding plain state that handlers and tests share: readers get
// a copy (or look at it in place), writers change it in place, all under one
// lock so nobody sees a half-made change.
template <class V>
class LockedExtension : public Extension {
public:
    using Values = V;

    Values values() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }
    template <class Change>
    void change(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(values_);
    }
    // Runs `look` on the values under the lock and returns what it returns:
    // for a wait that tests one part of large state again and again.
    template <class Look>
    auto read(Look&& look) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return look(static_cast<const Values&>(values_));
    }

protected:
    // Unlocked: for the derived constructor only, before any handler can run.
    Values values_;

private:
    mutable std::mutex mutex_;
};

// Where and how a controller listens and what it reports.
struct SimOptions {
    std::string address = "127.0.0.2";
    unsigned short commandPort = 6666;
    unsigned short filePort = 7777;
    unsigned short rtPort = 1337;
    unsigned short broadcastPort = 1338;  // reported by "eci.port"
    RobotIdentity identity;
    // Interface versions answered to "imol"; modules not listed get 0.
    std::map<std::string, int> interfaceVersions{{"move", 13}};
    // Largest announced transfer length accepted; larger ones are refused.
    std::size_t maxFileBytes = 64u << 20;
    // Received files kept; the oldest is forgotten beyond this count.
    std::size_t maxStoredFiles = 64;
    // Request log bound; 0 keeps every request (tests are short).
    std::size_t maxLoggedRequests = 0;
    // Real-time commands kept (UdpValues::commands), the oldest forgotten
    // beyond; 0 keeps every one.
    std::size_t maxKeptCommands = 0;
    // Largest incoming message (bytes before the carriage return);
    // longer input closes the connection.
    std::size_t maxMessageBytes = 16u << 20;
    // The longest one queued point takes to run, however slow its speed: a
    // long path of a test must not outlast the test's time-outs.
    std::chrono::milliseconds longestMove{1000};
};

class SimController {
public:
    using Options = SimOptions;

    // Binds all ports at options.address and starts the I/O thread; throws
    // std::invalid_argument for an address outside 127.0.0.0/8 and
    // std::system_error when a port cannot be bound.
    explicit SimController(Options options);
    // Starts at the address `claim` holds (options.address is ignored), as
    // a controller started again where a killed one was (kill()).
    SimController(Options options, AddressClaim claim);
    ~SimController();

    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // Tries 127.0.0.N for N from a random start in 2..254,
    // wrapping, until every port binds (binding is the claim); throws
    // std::runtime_error when none is free. options.address is ignored.
    static std::unique_ptr<SimController> startOnFreeAddress();
    static std::unique_ptr<SimController> startOnFreeAddress(Options options);
    // As above; `alsoClaim` may bind further ports of the candidate address
    // and returns false when it cannot, which moves on to the next address.
    static std::unique_ptr<SimController> startOnFreeAddress(
        Options options, const std::function<bool(const std::string& address)>& alsoClaim);

    // Ends `controller` as a killed controller ends (its connections and
    // listening ports gone, nothing of its state, scripts or request log
    // kept) and returns the claim on its address for the controller started
    // again in its place: meanwhile no other test program's controller can
    // take the address, which a robot still reconnects to.
    static AddressClaim kill(std::unique_ptr<SimController> controller);

    const std::string& address() const { return options_.address; }
    const Options& options() const { return options_; }

    // --- scripting -------------------------------------------------------
    // Replaces the standing reply of a key (matched against every key of a
    // request, whatever its verb; for "imol" the key is the module name).
    void script(const std::string& key, Reply reply);
    // Queues a one-shot reply used before the standing one, in FIFO order.
    void scriptNext(const std::string& key, Reply reply);
    void clearScript(const std::string& key);
    void clearScripts();
    // Answers every command ("c") and set ("s"), of the command and the
    // real-time channel, that no script answers with the integer `code`, as
    // a controller refusing them all would: no handler runs, nothing of the
    // controller's state changes. Gets, watches and "imol" are answered as
    // before. nullopt ends it.
    void refuseEvery(std::optional<int> code);
    void setFileAck(FileAck ack);

    // --- handlers (see subsystems.h) --------------------------------------
    // Registers the handler of an exact key, replacing an earlier one.
    void handle(const std::string& key, Handler handler);
    // Registers a handler for every key starting with `prefix` that has no
    // exact handler; the longest prefix wins.
    void handlePrefix(const std::string& prefix, Handler handler);
    // The handler of exactly `key` (empty when none), so that a subsystem
    // can extend a key another one answers.
    Handler handlerOf(const std::string& key) const;

    // Per-controller state of a subsystem; T is constructed as T(*this).
    template <class T>
    T& extension();

    // --- request log -----------------------------------------------------
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& key) const;
    std::size_t requestCount() const;
    void clearRequests();

    // The first logged request with this key (any verb) not consumed by an
    // earlier waitForRequest of this key; nullopt after the time-out.
    std::optional<Request> waitForRequest(const std::string& key, std::chrono::milliseconds timeout);
    // Waits until the log holds at least `count` requests with this key.
    bool waitForRequestCount(const std::string& key, std::size_t count, std::chrono::milliseconds timeout);
    // Waits until `count` connections of the channel are open at once.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout, Channel channel = Channel::command);
    // Waits until `count` connections of the channel have been accepted in
    // total since start (counts reconnections).
    bool waitForAccepted(std::size_t count, std::chrono::milliseconds timeout, Channel channel = Channel::command);
    // Waits for any condition on the controller's state; the predicate is
    // re-evaluated whenever a request, connection or file arrives.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    std::size_t openConnections(Channel channel = Channel::command) const;
    std::size_t acceptedConnections(Channel channel = Channel::command) const;

    // --- pushing ---------------------------------------------------------
    // Sends a framed message to every open connection of the channel.
    void push(const Json::Value& message, Channel channel = Channel::command);
    // Answers `request` now, as the reply to it would look: {verb: {key:
    // value}, "id": its id}. For a late reply to a request scripted never to
    // be answered, sent once the caller has given up on it.
    void pushReply(const Request& request, const Json::Value& value);
    // {"n": {topic: value}, "ts": milliseconds since the epoch}
    void notify(const std::string& topic, const Json::Value& value);
    // Sends bytes exactly as given (no carriage return added).
    void pushRaw(const std::string& bytes, Channel channel = Channel::command);

    // --- connections -----------------------------------------------------
    // Closes every accepted connection of every channel.
    void dropConnections();
    // Closes the listening sockets: new connections are refused.
    void stopListening();
    // Listens again; false when a port cannot be bound.
    bool resumeListening();
    bool listening() const;

    // --- file transfer ---------------------------------------------------
    std::vector<ReceivedFile> receivedFiles() const;
    bool waitForFiles(std::size_t count, std::chrono::milliseconds timeout);

    // Wakes every waitFor; extensions call it after changing state that a
    // predicate may read.
    void notifyChanged();

    // The I/O context handlers and extensions may use for their own sockets
    // and timers; it runs on the controller's single I/O thread.
    asio::io_context& ioContext();

private:
    class Impl;
    // Checks the address, listens and starts the I/O thread.
    void start();
    Extension& _extension(std::type_index type, const std::function<std::unique_ptr<Extension>()>& make);

    Options options_;
    std::unique_ptr<Impl> impl_;
};

template <class T>
T& SimController::extension() {
    return static_cast<T&>(_extension(std::type_index(typeid(T)), [this] { return std::make_unique<T>(*this); }));
}

}  // namespace tandu::sim
