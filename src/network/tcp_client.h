#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lifetime/shared_slot.h"
#include "lifetime/timeouts.h"
#include "platform/socket_handle.h"

namespace qorvex::internal {

// A TCP client that frames received bytes at a delimiter, queues sends
// without blocking the caller and reconnects by itself after a loss until it
// is stopped.
//
// It runs two threads of its own: the I/O thread connects and reconnects;
// the reader thread reads the connection whenever no waiting caller does (see
// readWhile) and writes what senders could not write at once. A caller that
// waits for an answer may read the connection itself, so that the answer does
// not have to be handed over from another thread. Once callers stop reading,
// the reader thread takes the connection back within about a millisecond.
//
// Observers must be installed before start(). The connect observer runs on
// the I/O thread after every attempt, first or automatic, with its outcome;
// the disconnect observer runs on the I/O thread when an established
// connection ends (loss or stop). The receive observer gets each piece of
// data up to and including the delimiter, in arrival order and one piece at a
// time, on whichever thread reads: the reader thread or a caller inside
// readWhile.
//
// A piece longer than kMaxLine is never handed out: the client logs an error,
// drops the connection as on a loss and reconnects.
class TcpClient {
public:
    // Far beyond any message of the controller; a longer line means the
    // stream is broken.
    static constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

    using ConnectObserver = std::function<void(bool connected)>;
    using DisconnectObserver = std::function<void()>;
    using ReceiveObserver = std::function<void(std::string_view piece)>;

    explicit TcpClient(char delimiter = '\r');
    ~TcpClient();

    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void setConnectObserver(ConnectObserver observer);
    void setDisconnectObserver(DisconnectObserver observer);
    void setReceiveObserver(ReceiveObserver observer);

    // Uses `timeouts.connect` and `timeouts.reconnectDelay`, from the next
    // attempt on.
    void setTimeouts(const Timeouts& timeouts) { timeouts_.set(timeouts); }
    Timeouts timeouts() const { return timeouts_.get(); }

    // Connects synchronously (bounded by the connect time-out) and returns
    // whether the connection is up. It returns only after the connect observer
    // has run. A client already started is stopped first. When the first
    // attempt fails the client does not go on trying.
    bool start(const std::string& host, int port);
    // The same; when the first attempt fails, `failure` tells why in the
    // system's words (as "Connection refused"), or that no connection came
    // within the connect time-out.
    bool start(const std::string& host, int port, std::string& failure);

    // Closes the connection, ends automatic reconnection and joins the I/O
    // thread and the reader. Called from an observer (on the client's own
    // threads) it closes once the observer returns and joins nothing: those
    // threads are joined by the next start or stop made on another thread,
    // or by destruction, which must not happen on them. Not from the connect
    // observer of a start's first attempt: that start holds the client until
    // the observer has returned.
    void stop();

    // Ends a caller's read of the connection (readWhile) at once, from any
    // thread, and keeps callers from reading it again until the next
    // connection: for a stop that must not wait for a reply first. The
    // connection itself closes on the I/O thread (stop, or a loss).
    void interruptReads();

    // Sends bytes, never waiting for the socket or for other senders: written
    // on the calling thread when no other sender is writing, otherwise queued
    // (copied) and written by that sender after its own. What the socket does
    // not take at once is written by the reader thread. Bytes of one call
    // stay whole and calls keep their order. False when the client is not
    // connected.
    bool send(std::string_view bytes);

    bool connected() const { return connected_.load(); }
    // True on this client's own threads (its I/O thread and its reader),
    // where the observers run: nothing that stops the client may wait there.
    bool onOwnThread() const;
    // This side's address of the last connection made (as the system chose
    // it for the route to the host); empty before the first.
    std::string localAddress() const;

    // Reads the connection on the calling thread while nobody else does:
    // each piece goes to the receive observer on this thread, until `done()`
    // holds, the deadline passes or the connection ends. Returns false at
    // once, having read nothing, when another thread is reading or no
    // connection is up; the caller then waits for what it needs to be handed
    // over by that thread. `done` is checked after each piece.
    bool readWhile(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

private:
    struct Session;
    enum class ReadResult { drained, lost };

    void _stopRun();
    void _connect(const std::shared_ptr<Session>& session, bool first);
    void _connected(const std::shared_ptr<Session>& session, bool first);
    void _failed(const std::shared_ptr<Session>& session, bool first);
    void _scheduleReconnect(const std::shared_ptr<Session>& session);
    void _readInBackground(const std::shared_ptr<Session>& session);
    // Reads and delivers all the socket holds (the reader thread's read).
    ReadResult _readAvailable(Session& session);
    bool _deliver(Session& session);
    void _closeReading(Session& session);
    bool _flush(Session& session);
    void _readerLost(const std::shared_ptr<Session>& session);
    void _closeSocket(Session& session, std::unique_lock<std::mutex>& sending);
    void _writeQueuedBySender(Session& session, SocketHandle fd, std::unique_lock<std::mutex>& sending);
    void _lost(const std::shared_ptr<Session>& session);
    void _notifyConnect(bool connected);
    void _notifyDisconnect();

    const char delimiter_;
    TimeoutSetting timeouts_;
    ConnectObserver connect_observer_;
    DisconnectObserver disconnect_observer_;
    ReceiveObserver receive_observer_;

    std::atomic<bool> connected_{false};
    mutable std::mutex local_mutex_;
    std::string local_address_;              // guarded by local_mutex_
    std::mutex lifecycle_mutex_;             // serialises start and stop
    internal::SharedSlot<Session> session_;  // the current run's; read by its threads
    std::thread thread_;
    std::thread reader_;
    // Threads of runs stopped from their own observers, ending by themselves;
    // joined under lifecycle_mutex_ by the next start or stop made elsewhere.
    std::vector<std::thread> retired_;
};

}  // namespace qorvex::internal
