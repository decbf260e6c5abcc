#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "timeouts.h"

namespace qorvex::internal {

// A TCP client with one I/O thread of its own that frames received bytes at a
// delimiter, queues sends without blocking the caller and reconnects by itself
// after a loss until it is stopped.
//
// Observers run on the I/O thread, one at a time, and must be installed before
// start(). The connect observer runs after every attempt, first or automatic,
// with its outcome; the disconnect observer runs when an established
// connection ends (loss or stop); the receive observer gets each piece of data
// up to and including the delimiter.
class TcpClient {
public:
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

    // Closes the connection, ends automatic reconnection and joins the I/O
    // thread. Must not be called from an observer.
    void stop();

    // Queues bytes for sending; false when the client is not connected.
    bool send(std::string bytes);

    bool connected() const { return connected_.load(); }

private:
    struct Session;

    void _stopRun();
    void _connect(const std::shared_ptr<Session>& session, bool first);
    void _connected(const std::shared_ptr<Session>& session, bool first);
    void _failed(const std::shared_ptr<Session>& session, bool first);
    void _scheduleReconnect(const std::shared_ptr<Session>& session);
    void _read(const std::shared_ptr<Session>& session);
    void _write(const std::shared_ptr<Session>& session);
    void _lost(const std::shared_ptr<Session>& session);
    void _notifyConnect(bool connected);
    void _notifyDisconnect();

    const char delimiter_;
    TimeoutSetting timeouts_;
    ConnectObserver connect_observer_;
    DisconnectObserver disconnect_observer_;
    ReceiveObserver receive_observer_;

    std::atomic<bool> connected_{false};
    std::mutex lifecycle_mutex_;  // serialises start and stop
    std::shared_ptr<Session> session_;
    std::thread thread_;
};

}  // namespace qorvex::internal
