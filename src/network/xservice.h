#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <json/json.h>
#include <spdlog/logger.h>

#include "lifetime/shared_slot.h"
#include "lifetime/timeouts.h"
#include "network/tcp_client.h"
#include "tanduSDK/base.h"

namespace qorvex {

class XTransfer;
namespace internal::testing {
struct XServiceProbe;  // the tests' view of the reply tables
}

// The controller's command channel: JSON requests over one TCP connection,
// replies matched to their callers by id, controller notifications and motion
// feedback handed to the installed handlers. Shared by everything that talks
// to the controller; every operation may be called from any thread.
//
// Requests made while the connection is down fail at once with 256; a waiter
// whose connection is lost wakes at once with 263. So it is from the moment
// stop() or close() begins, on whichever thread, until the next start: a
// request of the connection handler, which the stop waits for, fails and
// sends nothing.
class XService : public Base<XService> {
public:
    using MessageHandler = std::function<void(const Json::Value&)>;

    explicit XService(const internal::Timeouts& timeouts = internal::Timeouts());
    XService(const std::string& host, int port, const internal::Timeouts& timeouts = internal::Timeouts());
    virtual ~XService();

    XService(const XService&) = delete;
    XService& operator=(const XService&) = delete;

    // --- connection ---------------------------------------------------------
    // The address the next start connects to (the file transfer's too).
    void config(const std::string& host, int port);
    // Connects (waiting at most the connect time-out) unless already
    // connected; 256 on failure. Also
    // starts the file-transfer connection, whose failure is not reported.
    void start(std::error_code& ec);
    // The same; on failure `failure` tells why in the system's words, or that
    // no connection came within the connect time-out.
    void start(std::error_code& ec, std::string& failure);
    // The text of a connection that failed for `cause`, naming where it
    // went: "network connection error (192.168.0.160:6666: Connection refused)".
    std::string connectionFailure(const std::string& cause) const;
    void stop();
    // stop() for good: later starts and uploads fail with 256 and connect
    // nothing, so that an object still holding the channel after its robot
    // has ended keeps no connection open and makes none again. Waits for an
    // upload under way, which the closed connection ends.
    void close();
    int port() const { return port_; }
    const std::string& remoteIp() const { return host_; }
    // This side's address of the command connection; empty before it is made.
    std::string localAddress() const { return client_.localAddress(); }
    // True on the command channel's own threads, where the connection
    // handler runs.
    bool onOwnThread() const { return client_.onOwnThread(); }
    void clearIp() { host_.clear(); }
    // 1 while connected, 2 otherwise (from the moment a stop begins).
    int state() const { return state_.load(); }
    // Called with true on every connection and false on every loss, on the
    // channel's I/O thread. Install it before start().
    void setConnectionHandler(const std::function<void(bool)>& handler);
    // The waits of the requests without a time-out argument, of the
    // connections (this one and the file transfer's) and of uploads. Replacing
    // them applies from the next wait on.
    void setTimeouts(const internal::Timeouts& timeouts);
    internal::Timeouts timeouts() const { return timeouts_.get(); }

    // --- numeric-id requests ---------------------------------------------------
    // A request holding a NaN or an infinity is never sent: it fails with
    // 259. Bodies taken by value are moved in when the caller passes an
    // rvalue, sparing a copy of large payloads.
    //
    // {"c": {name: data}}; reply = the reply's "c"[name].
    void command(const std::string& name, Json::Value data, Json::Value& reply, std::error_code& ec,
                 std::chrono::nanoseconds timeout);
    // {"c": request}; reply = the whole reply message, or with noWait the id,
    // whose reply is then collected with waitRecive.
    void command(Json::Value request, Json::Value& reply, bool noWait, std::error_code& ec,
                 std::chrono::nanoseconds timeout);
    // {"c": {name: data}}; id = the request's id. Returns the reply's
    // "c"[name], or with noWait the id, whose reply is collected with waitRecive.
    Json::Value command(const std::string& name, const Json::Value& data, std::uint64_t& id, std::error_code& ec,
                        bool noWait, std::chrono::nanoseconds timeout);
    // {"c": {name: data}} answered by two messages under one id: returns the
    // first one's "c"[name] (waiting at most timeout; id = the request's id);
    // the second, which may come any time later, is collected with
    // waitRecive(name, id, ...). From the send on the second message is kept
    // for the caller, even when it comes before the first has been taken, so
    // none slips past between the two waits; a further message under the id
    // before the caller collected the second is dropped: the first one that
    // comes is the one collected. The caller ends every such
    // exchange with waitRecive or forget(id); a message that comes after
    // that is dropped. When the first message does not come, nothing is kept.
    Json::Value commandAnsweredTwice(const std::string& name, const Json::Value& data, std::uint64_t& id,
                                     std::error_code& ec, std::chrono::nanoseconds timeout);
    // Drops whatever is kept for the request `id`, and its later messages.
    void forget(std::uint64_t id);
    // Collects the reply of a request sent with noWait; reply = its "c"[name]
    // (null when absent).
    void waitRecive(const std::string& name, std::uint64_t id, Json::Value& reply, std::error_code& ec,
                    std::chrono::nanoseconds timeout);
    // {"c": {name: data}} without waiting: the callback is called once, on the
    // thread that reads the connection (see the handlers), with the whole reply message. It is forgotten when the
    // connection is lost before the reply came.
    void command(const std::string& name, Json::Value data, const MessageHandler& callback, std::error_code& ec);
    // {"c": {name: data}} without waiting, for a controller that may never
    // answer: nothing is kept for the reply, which is dropped whenever it
    // comes. 256 when it was not sent.
    void post(const std::string& name, Json::Value data, std::error_code& ec);

    // {"g": {key: value}} where the incoming value is the parameter.
    void get(const std::string& key, Json::Value& value, std::error_code& ec);
    void get(const std::string& key, const Json::Value& data, Json::Value& value, std::error_code& ec);
    // One get of several keys; value = the reply's whole "g" object.
    void get(const std::vector<std::string>& keys, const std::vector<Json::Value>& data, Json::Value& value,
             std::error_code& ec);
    // {"s": {key: value}}; returns the reply's result code (0 when ec is set).
    int _set(const std::string& key, const Json::Value& value, std::error_code& ec);
    // As _set, with the controller's result code stored in ec.
    void set(const std::string& key, const Json::Value& value, std::error_code& ec);
    // {"w": {topic: enable}}, sent without waiting; its reply is not kept.
    void watch(const std::string& topic, bool enable, std::error_code& ec);
    // The controller's interface version of a module; 0 on any failure.
    int imolVersion(const std::string& module);

    static std::uint64_t makeID();

    // --- string-id requests ----------------------------------------------------
    // {"c": request, "id": id}; reply = the first member of the reply's "c".
    // With noWait nothing is kept for the reply: it reaches the motion handler
    // only. `written`, when set, runs on the calling thread as soon as the
    // request has been handed to the connection (or refused by it), before
    // the wait for the reply: callers that order their writes let the next
    // writer go there.
    void command(Json::Value request, Json::Value& reply, const std::string& id, bool noWait, std::error_code& ec,
                 const std::function<void()>& written = {});

    // --- handlers ---------------------------------------------------------------
    // Both run under the handler lock, one message at a time in arrival
    // order, on the thread that reads the connection: the channel's reader
    // thread or a caller of a request waiting for its reply. A handler must
    // not replace a handler, and must not wait for a reply of this channel.
    void setMotionCallback(const MessageHandler& callback);
    void setNotificationCallback(const MessageHandler& callback);

    // --- file transfer -------------------------------------------------------
    // Uploads a file no longer than maxSize over the transfer connection and
    // asks the controller to import it; reply = the import reply.
    void sendFile(const std::string& path, unsigned long maxSize, Json::Value& params, Json::Value& reply,
                  std::error_code& ec);

    // Hands one received piece (text up to and including its carriage return)
    // to the receive path, as the reading thread does. Only one thread may feed
    // pieces at a time.
    void _receive(std::string_view piece);

    // Dispatches notifications and string-id messages; false for any other
    // message.
    bool _isNotified(const Json::Value& message);

    // The robot's logger, installed by its owner; read on any thread.
    internal::SharedSlot<spdlog::logger> logger_;

private:
    friend struct internal::testing::XServiceProbe;
    struct Slot;
    using SlotPtr = std::shared_ptr<Slot>;
    // reply: a waiter takes the reply now; later: it collects it with
    // waitRecive; twice: it takes one reply now and collects a second later;
    // never: no reply is kept.
    enum class Await { reply, later, twice, never };

    // Sets the client's observers, once, at construction: never while a
    // client thread may be running them.
    void _bind();
    void _makeTransfer();
    void _onConnect(bool connected);
    void _onDisconnect();
    // Makes every request fail from now until the next start, and wakes the
    // waiting ones.
    void _refuseRequests();

    // Draws an id, registers its reply slot (unless `await` is never) and
    // sends; false when the send failed (ec = 256, nothing registered).
    bool _exec(Json::Value& request, std::uint64_t& id, Await await, SlotPtr& slot, std::error_code& ec);
    // Draws an id and sends, keeping nothing for the reply.
    void _sendUnawaited(Json::Value request, std::error_code& ec);
    // Waits until the slot is filled (true), its connection is gone or the
    // deadline passes, reading the connection itself while nobody else does.
    bool _waitFor(Slot& slot, std::chrono::steady_clock::time_point deadline);
    // Offers the read role to one waiter that is not reading.
    void _passReadingOn();
    // Waits for a slot registered by _exec; reply = the whole message.
    void _await(std::uint64_t id, const SlotPtr& slot, Json::Value& reply, std::error_code& ec,
                std::chrono::nanoseconds timeout);
    // {"c": {name: data}} with its id handed out; waits for the first reply
    // unless `await` is later, and returns its "c"[name] (the id for later).
    Json::Value _commandWithId(const std::string& name, const Json::Value& data, std::uint64_t& id, Await await,
                               std::error_code& ec, std::chrono::nanoseconds timeout);
    // A numeric-id request and its wait.
    void _request(Json::Value& request, Json::Value& reply, std::error_code& ec, std::chrono::nanoseconds timeout);
    // Writes and sends a whole message; false with ec = 256 when it could not
    // be sent, or with the argument error when it holds a non-finite number.
    bool _rawSend(const Json::Value& message, std::error_code& ec);
    void _storeReply(std::uint64_t id, Json::Value message);
    void _callHandler(const MessageHandler& handler, const Json::Value& message, const char* what);

    std::string host_;
    int port_ = 0;
    std::atomic<int> state_{2};
    std::atomic<bool> closed_{false};
    // Set from the beginning of a stop to the next start.
    std::atomic<bool> refusing_{false};
    internal::TcpClient client_;
    internal::TimeoutSetting timeouts_;

    std::mutex reply_mutex_;
    std::mutex handler_mutex_;
    std::mutex string_mutex_;
    // Bumped on every loss, under both table locks: waiters registered before
    // it give up at once, even when the connection is back by the time they wake.
    std::atomic<std::uint64_t> generation_{0};
    std::unordered_map<std::uint64_t, SlotPtr> replies_;
    std::unordered_map<std::uint64_t, MessageHandler> callbacks_;
    std::unordered_map<std::string, SlotPtr> string_replies_;

    // Waiters sleeping while another thread reads the connection.
    std::mutex followers_mutex_;
    std::vector<Slot*> followers_;

    MessageHandler motion_callback_;
    MessageHandler notification_callback_;

    std::mutex transfer_mutex_;
    std::shared_ptr<XTransfer> transfer_;

    std::function<void(bool)> connection_handler_;

    // Used by the receive path only, which runs on one thread at a time.
    Json::Reader reader_;
};

}  // namespace qorvex
