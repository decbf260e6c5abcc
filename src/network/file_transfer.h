#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <json/value.h>

#include "network/tcp_client.h"

namespace qorvex {

class XService;

// The controller's file-transfer port, on the command channel's host.
inline constexpr int transferPort = 7777;

// A connection that sends raw bytes and waits for the peer's acknowledgement.
class XNetworkBase {
public:
    XNetworkBase() = default;
    XNetworkBase(const std::string& host, int port) : host_(host), port_(port) {}
    virtual ~XNetworkBase();

    XNetworkBase(const XNetworkBase&) = delete;
    XNetworkBase& operator=(const XNetworkBase&) = delete;

    // The address the next start connects to.
    virtual void config(const std::string& host, int port);
    // Connects unless connected (ec unchanged then); 256 on failure.
    virtual void start(std::error_code& ec);
    virtual void stop();
    // Sends the bytes and waits for the acknowledgement: 256 when they cannot
    // be queued, -285 without acknowledgement in time, -284 for an error
    // acknowledgement or a lost connection.
    virtual void sendData(const char* data, std::size_t size, std::error_code& ec);

    // 0 never connected, 1 connected, 2 disconnected.
    int state() const { return state_.load(); }

    // Uses `timeouts.acknowledgement` and the connection's waits.
    void setTimeouts(const internal::Timeouts& timeouts);
    internal::Timeouts timeouts() const { return timeouts_.get(); }

protected:
    // Sets the client's observers. Each derived constructor calls it, once:
    // observers are never replaced while a client thread may be running them.
    virtual void _bind() = 0;
    // Records an acknowledgement and wakes the sendData wait.
    void _acknowledge(bool ok);
    // Wakes the sendData wait after a lost connection.
    void _connectionLost();

    std::string host_;
    int port_ = 0;
    internal::TcpClient client_;
    internal::TimeoutSetting timeouts_;
    std::mutex ack_mutex_;
    std::condition_variable ack_cv_;
    std::atomic<bool> ack_ok_{false};
    std::atomic<int> state_{0};

private:
    bool acknowledged_ = false;  // under ack_mutex_
    std::uint64_t losses_ = 0;   // under ack_mutex_
};

// The file-transfer connection of a command channel.
class XTransfer : public XNetworkBase {
public:
    XTransfer();
    XTransfer(const std::string& host, int port);
    ~XTransfer() override;

    // Announces an upload on the command channel (waiting as its requests
    // do); ec = the controller's answer when the exchange succeeded.
    void startSend(XService* service, const std::string& md5, unsigned long length, Json::Value& params,
                   std::error_code& ec);
    // Asks the controller to import the uploaded project; reply = its answer.
    void importProject(XService* service, Json::Value& reply, std::error_code& ec);

protected:
    void _bind() override;

private:
    void _onReceive(std::string_view piece);
};

}  // namespace qorvex
