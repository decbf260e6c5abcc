/*
 * Runs a simulated controller that listens on three loopback ports and serves them from one I/O
 * thread. onData hands file-channel bytes to the FileTransfer extension; other messages it parses,
 * logs and passes to answer, which builds the reply from scripts, a general refusal code or
 * handlers. Sockets, sessions and timers belong to the I/O thread, and other threads reach them
 * through runOnIo. The log, scripts, handlers and counters are guarded by mutex_, and changes that
 * waiting callers look for are announced through cv_. Listening starts before the thread does, and
 * destruction stops the thread before it frees what the thread uses.
 */
#include "sim/server/sim_controller.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "sim/server/address_claim.h"
#include "sim/server/session.h"
#include "sim/server/wire.h"
#include "sim/subsystems/file_transfer.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

namespace {

constexpr std::size_t kChannels = 3;
// 64 MiB of unsent output per session; beyond that Session::send disconnects the peer.
constexpr std::size_t kMaxPendingWriteBytes = 64u << 20;
// Order matters: describe takes the first verb present, so a message holding both "c" and "g" is
// handled as "c".
constexpr const char* kVerbs[] = {"c", "g", "s", "w", "imol"};

std::size_t indexOf(Channel channel) { return static_cast<std::size_t>(channel); }

bool mentions(const Request& request, const std::string& key) {
    return std::find(request.keys.begin(), request.keys.end(), key) != request.keys.end();
}

// Fills verb, key, keys, payload and id from a parsed message.
void describe(Request& request) {
    // Fields that cannot be filled keep their defaults. An empty verb, or a body that is not an
    // object, later keeps onData from answering.
    const Json::Value& message = request.message;
    // A missing id becomes null, which answer takes as a sign to send none back.
    request.id = message.get("id", Json::Value());
    for (const char* verb : kVerbs) {
        if (message.isMember(verb)) {
            request.verb = verb;
            break;
        }
    }
    if (request.verb.empty()) {
        return;
    }
    const Json::Value& body = message[request.verb];
    if (!body.isObject()) {
        return;
    }
    // Here the key is a value, not a member name: {"imol":{"version":"x"}} yields the single key
    // "x". If "version" is not a string, keys stays empty and the reply has an empty version
    // object.
    if (request.verb == "imol") {
        const Json::Value& module = body["version"];
        if (module.isString()) {
            request.key = module.asString();
            request.keys = {request.key};
            request.payload = module;
        }
        return;
    }
    // JsonCpp lists member names in sorted order, not in order of arrival, so {"b":1,"a":2} makes
    // "a" the key and 2 the payload.
    request.keys = body.getMemberNames();
    if (!request.keys.empty()) {
        request.key = request.keys.front();
        request.payload = body[request.key];
    }
}

// Ranks the replies that replace the whole message; the strongest one of a
// request's keys decides.
int strength(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::closeConnection:
            return 3;
        case Reply::Kind::never:
            return 2;
        case Reply::Kind::malformed:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// --- ConnectionHandle ---------------------------------------------------------

void ConnectionHandle::send(const Json::Value& message) const { sendRaw(frame(message)); }

// Does nothing on a handle without an I/O context. The bytes are dropped silently if the session
// has ended by the time the posted work runs.
void ConnectionHandle::sendRaw(std::string bytes) const {
    if (!io_) {
        return;
    }
    // Posted even when called on the I/O thread, so bytes sent from inside a handler follow that
    // request's reply, unless the reply is delayed.
    asio::post(*io_, [session = session_, bytes = std::move(bytes)]() mutable {
        if (auto open = session.lock()) {
            open->send(std::move(bytes));
        }
    });
}

void ConnectionHandle::close() const {
    if (!io_) {
        return;
    }
    asio::post(*io_, [session = session_] {
        if (auto open = session.lock()) {
            open->close();
        }
    });
}

bool ConnectionHandle::open() const {
    // The session is kept alive by its own pending reads while it is open.
    auto session = session_.lock();
    // Only a snapshot: the session may close right after this returns true.
    return session && !session->closed();
}

// --- Impl -------------------------------------------------------------------

class SimController::Impl {
public:
    // Keeps references to the owner and its options, so both must outlive this object.
    Impl(SimController& owner, const Options& options) : owner_(owner), options_(options) {}

    // Claims the address (once) and binds every listening port; false, with
    // `ec` and no port bound, when the address is taken or a port fails.
    bool listen(std::error_code& ec);
    // Takes address_claim_ unless it is held already; false when another
    // controller holds the address.
    bool claimAddress(const asio::ip::address_v4& address, std::error_code& ec);
    void startThread();
    void shutdown();

    void runOnIo(const std::function<void()>& work);
    bool onIoThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void accept(Channel channel);
    void onData(const std::shared_ptr<Session>& session, std::string data);
    void onClosed(const std::shared_ptr<Session>& session);
    void answer(const std::shared_ptr<Session>& session, const Request& request);
    // What handlers asked for besides their results: messages to send after
    // the reply, and a reply held back or withheld.
    struct Aftermath {
        // Appended to the reply and sent together with it; dropped when the reply is withheld,
        // malformed or replaced by a disconnect.
        std::vector<Json::Value> later;
        std::chrono::milliseconds delay{0};
        bool withhold = false;
    };
    // The result of a key that nothing is scripted for: its handler's, or 0.
    Json::Value unscriptedResult(const std::shared_ptr<Session>& session, const Request& request,
                                 const std::string& key, Aftermath& aftermath);
    Json::Value runHandler(const std::shared_ptr<Session>& session, const Request& request, const std::string& key,
                           Aftermath& aftermath);
    std::optional<Reply> takeScript(const std::string& key);
    // The code every command and set is refused with (refuseEvery), if any.
    std::optional<int> refusalOf(const Request& request) const;
    void sendAll(const std::string& bytes, Channel channel);
    void closeAcceptors();

    template <class Predicate>
    bool waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, Predicate predicate) {
        // The predicate runs with mutex_ held, so it may read guarded state but must not call
        // public methods that lock the mutex again; waitFor serves that case.
        return cv_.wait_for(lock, timeout, predicate);
    }

    SimController& owner_;
    const Options& options_;

    asio::io_context io_;
    // Keeps io_.run() from returning when nothing is pending, for example after listening has
    // stopped and the last session has closed.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    bool stopped_ = false;  // set on the I/O thread by shutdown

    // I/O thread only.
    std::optional<asio::ip::tcp::acceptor> acceptors_[kChannels];
    // The claim on this controller's address for its whole life, listening
    // or not (address_claim.h); handed to the controller started in its
    // place when it is killed (SimController::kill).
    std::optional<AddressClaim> address_claim_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::vector<std::shared_ptr<asio::steady_timer>> timers_;
    // Shared by all channels, so a serial identifies a connection across the whole controller.
    std::uint64_t next_serial_ = 1;

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Shared, not copied: a request is logged and answered from one parse.
    std::deque<std::shared_ptr<const Request>> log_;
    std::uint64_t next_sequence_ = 1;
    std::unordered_map<std::string, std::uint64_t> consumed_;  // key -> last sequence taken
    std::unordered_map<std::string, Reply> scripts_;
    std::unordered_map<std::string, std::deque<Reply>> one_shots_;
    std::optional<int> refuse_every_;
    std::unordered_map<std::string, Handler> handlers_;
    std::map<std::string, Handler> prefix_handlers_;
    // Counts live connections and falls when they close, whereas accepted_ only grows.
    std::size_t open_[kChannels] = {};
    std::size_t accepted_[kChannels] = {};
    bool listening_ = false;
    // Raised with each announced change, so that waitFor can tell whether something happened while
    // it did not hold the lock.
    std::uint64_t changes_ = 0;

    // Extensions, created on demand; their constructors may ask for others.
    std::recursive_mutex extensions_mutex_;
    std::vector<std::pair<std::type_index, std::unique_ptr<Extension>>> extensions_;
};

bool SimController::Impl::claimAddress(const asio::ip::address_v4& address, std::error_code& ec) {
    // A claim already held is kept, so listening again after a stop, or starting with a claim
    // handed over by kill, takes no second one.
    if (!address_claim_) {
        address_claim_ = AddressClaim::take(address, ec);
    }
    return address_claim_.has_value();
}

bool SimController::Impl::listen(std::error_code& ec) {
    const auto address = asio::ip::make_address_v4(options_.address, ec);
    if (ec) {
        return false;
    }
    if (!claimAddress(address, ec)) {
        return false;
    }
    // In the order of the Channel values, since the index is cast to a Channel below and indexOf
    // casts back.
    const unsigned short ports[kChannels] = {options_.commandPort, options_.filePort, options_.rtPort};
    // Kept local until all three ports are bound, so a failure on the last one leaves acceptors_
    // untouched.
    std::optional<asio::ip::tcp::acceptor> bound[kChannels];
    for (std::size_t i = 0; i < kChannels; ++i) {
        auto& acceptor = bound[i].emplace(io_);
        const asio::ip::tcp::endpoint endpoint(address, ports[i]);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) {
            // On POSIX systems this allows binding while old connections on the port still linger
            // in TIME_WAIT, as after a quick restart.
            acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        }
        if (ec) {
            return false;  // the acceptors bound so far close here
        }
    }
    for (std::size_t i = 0; i < kChannels; ++i) {
        acceptors_[i] = std::move(bound[i]);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listening_ = true;
        ++changes_;
    }
    cv_.notify_all();
    // On the first call the I/O thread does not run yet; these accepts stay pending until
    // startThread.
    for (std::size_t i = 0; i < kChannels; ++i) {
        accept(static_cast<Channel>(i));
    }
    return true;
}

void SimController::Impl::startThread() {
    // The guard must exist before the thread starts, or run() could find no work and return.
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
}

// Runs the work where sockets may be touched and returns once it is done. Without a running
// thread, or on the I/O thread itself, it runs inline, as waiting there would block for ever.
// Callers must not hold mutex_ if the work locks it, as closeAcceptors does. An exception from
// posted work reaches the caller through the future.
void SimController::Impl::runOnIo(const std::function<void()>& work) {
    if (!thread_.joinable() || onIoThread()) {
        work();
        return;
    }
    std::packaged_task<void()> task([&] {
        // Once shutdown has run, the work is skipped and the caller is merely released.
        if (!stopped_) {
            work();
        }
    });
    auto done = task.get_future();
    // The posted lambda refers to `task` on this stack, so the wait below must not be removed or
    // given a timeout.
    asio::post(io_, [&task] { task(); });
    done.get();
}

void SimController::Impl::accept(Channel channel) {
    auto& acceptor = acceptors_[indexOf(channel)];
    if (!acceptor) {
        return;
    }
    acceptor->async_accept([this, channel](std::error_code ec, asio::ip::tcp::socket socket) {
        auto& current = acceptors_[indexOf(channel)];
        // Looked up again because closeAcceptors may have emptied the slot since the accept began;
        // returning here ends the chain of accepts.
        if (!current || !current->is_open() || stopped_) {
            return;
        }
        if (!ec) {
            auto session =
                std::make_shared<Session>(std::move(socket), channel, next_serial_++, channel != Channel::file,
                                          Session::Limits{options_.maxMessageBytes, kMaxPendingWriteBytes});
            // Listed and counted before start, so that onClosed has an entry to remove and a count
            // to lower, however early the session ends.
            sessions_.push_back(session);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++open_[indexOf(channel)];
                ++accepted_[indexOf(channel)];
                ++changes_;
            }
            cv_.notify_all();
            session->start([this](const std::shared_ptr<Session>& s, std::string data) { onData(s, std::move(data)); },
                           [this](const std::shared_ptr<Session>& s) { onClosed(s); });
        }
        // Also reached after a failed accept, so one broken connection attempt does not stop the
        // port from listening.
        accept(channel);
    });
}

void SimController::Impl::onClosed(const std::shared_ptr<Session>& session) {
    // Edits the list that other methods walk, which is why they loop over a copy when a step may
    // close a session.
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
    if (session->channel() == Channel::file) {
        // Called without mutex_ and before the count falls, so whoever sees the lower count knows
        // the file transfer has already been told.
        owner_.extension<FileTransfer>().onClosed(session);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --open_[indexOf(session->channel())];
        ++changes_;
    }
    cv_.notify_all();
}

void SimController::Impl::onData(const std::shared_ptr<Session>& session, std::string data) {
    if (session->channel() == Channel::file) {
        owner_.extension<FileTransfer>().onBytes(session, data);
        return;
    }
    auto logged = std::make_shared<Request>();
    Request& request = *logged;
    request.channel = session->channel();
    request.connection = session->serial();
    request.arrival = Clock::now();
    // Valid JSON that is not an object, such as an array or a number, counts as not parsed but is
    // still logged with its raw text.
    request.parsed = parseJson(data, request.message) && request.message.isObject();
    if (request.parsed) {
        describe(request);
    } else {
        // Drops whatever the parser left behind, so an unparsed request has a null message.
        request.message = Json::Value();
    }
    // Moved only now because the parser above reads from `data`.
    request.raw = std::move(data);
    {
        // Unchanged once logged: readers copy it under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbered and appended under one lock, so the log is in ascending sequence order;
        // waitForRequest relies on that to find the oldest match first.
        request.sequence = next_sequence_++;
        log_.push_back(logged);
        // A limit of 0 keeps everything. Otherwise the oldest entry goes; the shared pointer held
        // here keeps the current request alive for answer in any case.
        if (options_.maxLoggedRequests != 0 && log_.size() > options_.maxLoggedRequests) {
            log_.pop_front();
        }
        ++changes_;
    }
    // Waiters wake before the request is answered, so a test may see the request before its reply
    // is sent.
    cv_.notify_all();
    // Messages without a known verb, or whose body is not an object, are logged but get no reply.
    // An empty body does: {"g":{}} is answered with {"g":{}}.
    if (!request.verb.empty() && request.message[request.verb].isObject()) {
        answer(session, request);
    }
}

// One-shot replies go first, in the order they were queued; then the standing reply is copied and
// stays. With A and B queued and C standing, successive requests get A, B, C, C.
std::optional<Reply> SimController::Impl::takeScript(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto once = one_shots_.find(key);
    if (once != one_shots_.end() && !once->second.empty()) {
        Reply reply = std::move(once->second.front());
        once->second.pop_front();
        if (once->second.empty()) {
            one_shots_.erase(once);
        }
        return reply;
    }
    auto standing = scripts_.find(key);
    if (standing != scripts_.end()) {
        return standing->second;
    }
    return std::nullopt;
}

std::optional<int> SimController::Impl::refusalOf(const Request& request) const {
    // Other verbs and the file channel are not refused. A scripted reply also wins, since answer
    // asks here only for keys without one.
    if (request.channel == Channel::file || (request.verb != "c" && request.verb != "s")) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return refuse_every_;
}

Json::Value SimController::Impl::runHandler(const std::shared_ptr<Session>& session, const Request& request,
                                            const std::string& key, Aftermath& aftermath) {
    // Copied so that the lock can be released before the call: handlers may use controller methods
    // that lock mutex_.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto exact = handlers_.find(key);
        if (exact != handlers_.end()) {
            handler = exact->second;
        } else {
            // The longest matching prefix sorts last among the matches.
            for (const auto& [prefix, candidate] : prefix_handlers_) {
                // With prefixes "a." and "a.b.", the key "a.b.c" matches both, and the later
                // "a.b." wins. An empty prefix matches every key and so serves as a fallback.
                if (key.compare(0, prefix.size(), prefix) == 0) {
                    handler = candidate;
                }
            }
        }
    }
    if (!handler) {
        return Json::Value(0);
    }
    const Json::Value& param = request.message[request.verb][key];
    // The callback below refers to the Aftermath of the request being answered, so it must not be
    // kept after the handler returns; the ConnectionHandle is what can be used later.
    HandlerContext context{owner_,
                           request,
                           param,
                           key,
                           session->peer(),
                           [&aftermath](const Json::Value& message) { aftermath.later.push_back(message); },
                           ConnectionHandle(session, io_)};
    // An exception that left this method would escape io_.run() and end the program, so a
    // std::exception becomes an error result for this one key.
    try {
        Json::Value result = handler(context);
        // Several handlers may serve one message: the longest delay counts, and a single request
        // to withhold is enough. After an exception neither is taken over, though messages already
        // queued are still sent.
        aftermath.delay = std::max(aftermath.delay, context.replyDelay);
        aftermath.withhold = aftermath.withhold || context.withholdReply;
        return result;
    } catch (const std::exception& e) {
        std::cerr << "tandu_sim: handler of \"" << key << "\" failed: " << e.what() << '\n';
        Json::Value failure(Json::objectValue);
        failure["error"] = -1;
        failure["data"] = e.what();
        return failure;
    }
}

Json::Value SimController::Impl::unscriptedResult(const std::shared_ptr<Session>& session, const Request& request,
                                                  const std::string& key, Aftermath& aftermath) {
    if (request.verb == "imol") {
        // Interface names without a configured version are answered with 0.
        auto version = options_.interfaceVersions.find(key);
        return Json::Value(version != options_.interfaceVersions.end() ? version->second : 0);
    }
    return runHandler(session, request, key, aftermath);
}

// Works out a result for each key, then settles how the message as a whole is treated, and finally
// sends now or after a delay. Handlers run for their keys even if another key's script withholds
// the reply or closes the connection, so their side effects still happen.
void SimController::Impl::answer(const std::shared_ptr<Session>& session, const Request& request) {
    Aftermath aftermath;
    std::chrono::milliseconds delay{0};
    Reply::Kind control = Reply::Kind::value;
    std::string malformedText;
    Json::Value results(Json::objectValue);

    for (const std::string& key : request.keys) {
        std::optional<Reply> scripted = takeScript(key);
        Json::Value result;
        bool present = true;
        if (!scripted) {
            const std::optional<int> refused = refusalOf(request);
            result = refused ? Json::Value(*refused) : unscriptedResult(session, request, key, aftermath);
        } else {
            // The slowest key delays the whole message, as there is one reply for all keys: 50 ms
            // and 200 ms give 200 ms.
            delay = std::max(delay, scripted->delay);
            switch (scripted->kind) {
                case Reply::Kind::value:
                    result = scripted->result;
                    break;
                case Reply::Kind::code:
                    result = scripted->code;
                    break;
                case Reply::Kind::error:
                    result = Json::Value(Json::objectValue);
                    result["error"] = scripted->code;
                    if (!scripted->result.isNull()) {
                        result["data"] = scripted->result;
                    }
                    break;
                case Reply::Kind::wrongType:
                    // The handler, if there is one, really runs, since wrongTypeOf needs the
                    // proper result to start from.
                    result = wrongTypeOf(unscriptedResult(session, request, key, aftermath));
                    break;
                case Reply::Kind::missingKey:
                    // The key is left out of the results, while the other keys are answered as
                    // usual.
                    present = false;
                    break;
                case Reply::Kind::malformed:
                case Reply::Kind::never:
                case Reply::Kind::closeConnection:
                    // Strictly stronger, so among several malformed replies the first one's text
                    // is kept.
                    if (strength(scripted->kind) > strength(control)) {
                        control = scripted->kind;
                        malformedText = scripted->text;
                    }
                    break;
            }
        }
        if (present) {
            results[key] = std::move(result);
        }
    }
    delay = std::max(delay, aftermath.delay);
    // A handler's wish to withhold ranks like a scripted `never`: it overrides a malformed reply
    // but not a disconnect.
    if (aftermath.withhold && strength(Reply::Kind::never) > strength(control)) {
        control = Reply::Kind::never;
    }

    Json::Value reply(Json::objectValue);
    if (request.verb == "imol") {
        reply["imol"]["version"] = results;
    } else {
        reply[request.verb] = results;
    }
    if (!request.id.isNull()) {
        reply["id"] = request.id;
    }

    std::string bytes;
    switch (control) {
        case Reply::Kind::never:
            // Nothing at all is sent, including messages that handlers queued.
            return;
        case Reply::Kind::malformed:
            bytes = malformedText + '\r';
            break;
        case Reply::Kind::closeConnection:
            break;
        default:
            bytes = frame(reply);
            // Joined into one string with the reply, so no other output can come between them and
            // a delay holds them back together.
            for (const Json::Value& message : aftermath.later) {
                bytes += frame(message);
            }
    }
    // Holds the session and a copy of the bytes, because it may run long after this method and its
    // request are gone.
    auto deliver = [session, control, bytes = std::move(bytes)] {
        if (control == Reply::Kind::closeConnection) {
            session->close();
        } else {
            session->send(bytes);
        }
    };
    // Sent at once, a reply keeps its place before the next message's reply; a delayed one can be
    // overtaken by replies to later requests.
    if (delay.count() <= 0) {
        deliver();
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    // Listed so that shutdown can cancel it; the completion handler takes it off the list again.
    timers_.push_back(timer);
    timer->async_wait([this, timer, deliver](std::error_code ec) {
        timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
        // A cancelled timer arrives here with an error and delivers nothing.
        if (!ec && !stopped_) {
            deliver();
        }
    });
}

void SimController::Impl::sendAll(const std::string& bytes, Channel channel) {
    // A copy: sending may close a session, which edits sessions_.
    const auto sessions = sessions_;
    for (const auto& session : sessions) {
        if (session->channel() == channel) {
            session->send(bytes);
        }
    }
}

// Stops accepting but leaves established sessions and the address claim alone, so listen can later
// bind the same address again.
void SimController::Impl::closeAcceptors() {
    for (auto& acceptor : acceptors_) {
        if (acceptor) {
            std::error_code ec;
            acceptor->close(ec);
            // The empty slot is the sign that listening has stopped, both for accept and for
            // resumeListening.
            acceptor.reset();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listening_ = false;
        ++changes_;
    }
    cv_.notify_all();
}

// Order matters. Extensions are told first, while sockets still work; then ports, sessions and
// timers are closed on the I/O thread. Only after the thread has been joined are the containers
// emptied, since its callbacks use them.
void SimController::Impl::shutdown() {
    if (thread_.joinable()) {
        runOnIo([this] {
            // Collected under the lock but called without it, so the lock is not held while an
            // extension shuts down.
            std::vector<Extension*> extensions;
            {
                std::lock_guard<std::recursive_mutex> lock(extensions_mutex_);
                for (auto& entry : extensions_) {
                    extensions.push_back(entry.second.get());
                }
            }
            for (Extension* extension : extensions) {
                extension->shutdown();
            }
            closeAcceptors();
            const auto sessions = sessions_;
            for (const auto& session : sessions) {
                session->close();
            }
            // Cancelling only queues the completion handlers, so timers_ does not change during
            // this loop.
            for (const auto& timer : timers_) {
                timer->cancel();
            }
            // Set after the closing work; from here on completions of accepts and timers, and work
            // posted through runOnIo, do nothing.
            stopped_ = true;
        });
        work_.reset();
        io_.stop();
        thread_.join();
    }
    sessions_.clear();
    timers_.clear();
    std::lock_guard<std::recursive_mutex> lock(extensions_mutex_);
    // Destroyed only now because closing a file session above still calls the FileTransfer
    // extension.
    extensions_.clear();
}

// --- SimController ------------------------------------------------------------

namespace {

// The claim decides the address, whatever the options say, so the controller listens on the
// address it actually holds.
SimController::Options at(SimController::Options options, const AddressClaim& claim) {
    options.address = claim.address().to_string();
    return options;
}

}  // namespace

SimController::SimController(Options options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>(*this, options_)) {
    start();
}

SimController::SimController(Options options, AddressClaim claim)
    : options_(at(std::move(options), claim)), impl_(std::make_unique<Impl>(*this, options_)) {
    // Must be in place before start, or listen would try to take the address a second time.
    impl_->address_claim_ = std::move(claim);
    start();
}

void SimController::start() {
    // A test controller takes any request and file from anyone who connects,
    // so it never listens beyond this machine.
    std::error_code invalid;
    const auto address = asio::ip::make_address_v4(options_.address, invalid);
    // The two failures differ in type on purpose: startOnFreeAddress catches only
    // std::system_error and moves on, while an address that is not loopback is a caller's mistake
    // and passes through.
    if (invalid || !address.is_loopback()) {
        throw std::invalid_argument("tandu_sim: not a loopback address: " + options_.address);
    }
    // Installed before the ports open, so the first request already finds the handlers.
    installSubsystems(*this);
    std::error_code ec;
    if (!impl_->listen(ec)) {
        throw std::system_error(ec, "tandu_sim: cannot listen on " + options_.address);
    }
    // Last, because a constructor that throws does not run the destructor: a failure above must
    // leave no running thread behind.
    impl_->startThread();
}

// Destroys the controller but returns its claim, ready for the constructor that takes one. The
// pointer must not be null, and the controller must hold its claim.
AddressClaim SimController::kill(std::unique_ptr<SimController> controller) {
    // Taken before the end: the address is never free in between.
    AddressClaim claim = std::move(*controller->impl_->address_claim_);
    // A moved-from optional still counts as filled, so it is emptied explicitly.
    controller->impl_->address_claim_.reset();
    controller.reset();
    return claim;
}

SimController::~SimController() { impl_->shutdown(); }

std::unique_ptr<SimController> SimController::startOnFreeAddress() { return startOnFreeAddress(Options()); }

std::unique_ptr<SimController> SimController::startOnFreeAddress(Options options) {
    return startOnFreeAddress(std::move(options), {});
}

std::unique_ptr<SimController> SimController::startOnFreeAddress(
    Options options, const std::function<bool(const std::string& address)>& alsoClaim) {
    constexpr int kFirst = 2;
    constexpr int kCount = 253;  // 127.0.0.2 .. 127.0.0.254
    // Programs started together begin at different addresses.
    const int start = static_cast<int>(std::random_device()() % kCount);
    for (int i = 0; i < kCount; ++i) {
        options.address = "127.0.0." + std::to_string(kFirst + (start + i) % kCount);
        std::unique_ptr<SimController> sim;
        try {
            // The options are copied, not moved, because the next turn needs them again.
            sim = std::make_unique<SimController>(options);
        } catch (const std::system_error&) {
            continue;
        }
        // If the caller's check refuses the address, `sim` is destroyed at the end of this turn,
        // which frees the address, and the search goes on.
        if (!alsoClaim || alsoClaim(sim->address())) {
            return sim;
        }
    }
    throw std::runtime_error("tandu_sim: no free loopback address for a simulated controller");
}

void SimController::script(const std::string& key, Reply reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->scripts_[key] = std::move(reply);
}

// Adds to the key's queue rather than replacing it; each entry serves one request before any
// standing script applies.
void SimController::scriptNext(const std::string& key, Reply reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->one_shots_[key].push_back(std::move(reply));
}

// Removes both the standing reply and the queued ones, so the key falls back to a refusal code or
// its handler.
void SimController::clearScript(const std::string& key) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->scripts_.erase(key);
    impl_->one_shots_.erase(key);
}

void SimController::clearScripts() {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->scripts_.clear();
    impl_->one_shots_.clear();
}

// An empty optional lifts the refusal.
void SimController::refuseEvery(std::optional<int> code) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->refuse_every_ = code;
}

void SimController::setFileAck(FileAck ack) {
    extension<FileTransfer>().change([ack](FileTransferValues& v) { v.ack = ack; });
}

// Replaces an earlier handler for the key. A call already running goes on with its own copy of the
// old one.
void SimController::handle(const std::string& key, Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->handlers_[key] = std::move(handler);
}

// Finds exact registrations only, not prefix handlers, and returns an empty Handler when there is
// none. A caller can keep the result and wrap it in a new one.
Handler SimController::handlerOf(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    const auto found = impl_->handlers_.find(key);
    return found != impl_->handlers_.end() ? found->second : Handler();
}

void SimController::handlePrefix(const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->prefix_handlers_[prefix] = std::move(handler);
}

// Returns the one extension of this type, making it on first use. The lock is recursive because
// `make` may come back here for another type; two extensions must not ask for each other in their
// constructors, or the calls would never end.
Extension& SimController::_extension(std::type_index type, const std::function<std::unique_ptr<Extension>()>& make) {
    std::lock_guard<std::recursive_mutex> lock(impl_->extensions_mutex_);
    for (auto& entry : impl_->extensions_) {
        if (entry.first == type) {
            return *entry.second;
        }
    }
    auto created = make();
    Extension& extension = *created;
    // Added only after `make` returns, by which time nested calls may have grown the vector.
    // References handed out stay valid, as the objects sit behind unique pointers.
    impl_->extensions_.emplace_back(type, std::move(created));
    return extension;
}

// Returns copies, so the caller can read them without the lock while the log goes on changing.
std::vector<Request> SimController::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    std::vector<Request> all;
    all.reserve(impl_->log_.size());
    for (const auto& request : impl_->log_) {
        all.push_back(*request);
    }
    return all;
}

std::vector<Request> SimController::requests(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    std::vector<Request> matching;
    for (const auto& request : impl_->log_) {
        if (mentions(*request, key)) {
            matching.push_back(*request);
        }
    }
    return matching;
}

std::size_t SimController::requestCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->log_.size();
}

void SimController::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    // Sequence numbers and consumed_ are kept, so waitForRequest still recognises later requests
    // as new.
    impl_->log_.clear();
}

std::optional<Request> SimController::waitForRequest(const std::string& key, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    std::optional<Request> found;
    impl_->waitLocked(lock, timeout, [&] {
        // A key not seen before starts at 0, below the first sequence number 1. If the key is in
        // requests 1 and 4, successive calls return 1, then 4, then wait. Progress is kept per
        // key, so a request naming two keys can be taken once through each.
        const std::uint64_t after = impl_->consumed_[key];
        for (const auto& request : impl_->log_) {
            if (request->sequence > after && mentions(*request, key)) {
                found = *request;
                impl_->consumed_[key] = request->sequence;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Counts what is in the log now and consumes nothing. Requests cleared or pushed out by the log
// limit no longer count, so a count above a nonzero limit cannot be reached.
bool SimController::waitForRequestCount(const std::string& key, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    return impl_->waitLocked(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(impl_->log_.begin(), impl_->log_.end(), [&](const auto& request) {
                   return mentions(*request, key);
               })) >= count;
    });
}

bool SimController::waitForConnections(std::size_t count, std::chrono::milliseconds timeout, Channel channel) {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    // Tests the connections open at this moment; one that opens and closes quickly can be missed,
    // which waitForAccepted avoids by using the running total.
    return impl_->waitLocked(lock, timeout, [&] { return impl_->open_[indexOf(channel)] >= count; });
}

bool SimController::waitForAccepted(std::size_t count, std::chrono::milliseconds timeout, Channel channel) {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    return impl_->waitLocked(lock, timeout, [&] { return impl_->accepted_[indexOf(channel)] >= count; });
}

bool SimController::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    // The predicate runs without the lock so that it may call this object.
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    for (;;) {
        // Read before the predicate runs: a change that happens meanwhile makes the wait below
        // return at once instead of being lost.
        const std::uint64_t seen = impl_->changes_;
        lock.unlock();
        if (predicate()) {
            return true;
        }
        lock.lock();
        // On timeout the predicate gets one last try, which also catches conditions that became
        // true without an announced change.
        if (!impl_->cv_.wait_until(lock, deadline, [&] { return impl_->changes_ != seen; })) {
            lock.unlock();
            return predicate();
        }
    }
}

// For state kept outside this class: without this call, waitFor would notice such a change only at
// its deadline or with the next other change.
void SimController::notifyChanged() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex_);
        ++impl_->changes_;
    }
    impl_->cv_.notify_all();
}

std::size_t SimController::openConnections(Channel channel) const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->open_[indexOf(channel)];
}

std::size_t SimController::acceptedConnections(Channel channel) const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->accepted_[indexOf(channel)];
}

void SimController::push(const Json::Value& message, Channel channel) { pushRaw(frame(message), channel); }

// Answers for the request's first key only, and goes to every session on the channel, not just the
// one that asked. Unlike answer, it includes the id even when it is null.
void SimController::pushReply(const Request& request, const Json::Value& value) {
    Json::Value reply(Json::objectValue);
    reply[request.verb][request.key] = value;
    reply["id"] = request.id;
    push(reply, request.channel);
}

void SimController::notify(const std::string& topic, const Json::Value& value) {
    Json::Value message(Json::objectValue);
    message["n"][topic] = value;
    message["ts"] = static_cast<Json::Int64>(epochMillis());
    push(message);
}

// Sends the bytes as they are, without adding an ending, and returns once they have been queued on
// the sessions.
void SimController::pushRaw(const std::string& bytes, Channel channel) {
    impl_->runOnIo([&] { impl_->sendAll(bytes, channel); });
}

void SimController::dropConnections() {
    impl_->runOnIo([&] {
        // Copied because each close removes its session from the list. The ports stay open, so
        // clients can connect again at once.
        const auto sessions = impl_->sessions_;
        for (const auto& session : sessions) {
            session->close();
        }
    });
}

void SimController::stopListening() {
    impl_->runOnIo([&] { impl_->closeAcceptors(); });
}

bool SimController::resumeListening() {
    bool ok = false;
    impl_->runOnIo([&] {
        // The acceptors are set together and cleared together, so the first slot speaks for all
        // three; if it is filled, there is nothing to do.
        if (impl_->acceptors_[0]) {
            ok = true;
            return;
        }
        std::error_code ec;
        // The error itself is dropped; the caller learns only that it failed and may try again, as
        // no port stays bound.
        ok = impl_->listen(ec);
    });
    return ok;
}

bool SimController::listening() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->listening_;
}

std::vector<ReceivedFile> SimController::receivedFiles() const {
    // The cast is needed because asking for an extension may create it.
    return const_cast<SimController*>(this)->extension<FileTransfer>().read(
        [](const FileTransferValues& v) { return std::vector<ReceivedFile>(v.files.begin(), v.files.end()); });
}

bool SimController::waitForFiles(std::size_t count, std::chrono::milliseconds timeout) {
    FileTransfer& transfer = extension<FileTransfer>();
    // Compares the `received` counter, not the number of files in the list.
    return waitFor([&] { return transfer.read([](const FileTransferValues& v) { return v.received; }) >= count; },
                   timeout);
}

asio::io_context& SimController::ioContext() { return impl_->io_; }

}  // namespace tandu::sim
