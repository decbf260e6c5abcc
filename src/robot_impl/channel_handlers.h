#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <json/value.h>

#include "network/xservice.h"

namespace qorvex::internal {

// The handlers a robot installs on its command channel, and the connection
// handler the application gives it. The channel may outlive the robot (an
// object handed out keeps it), so its handlers reach the robot only through
// a gate that close() shuts: they call in only while it is open, and a
// notification is handled under the gate's lock; the connection handler,
// which runs the application's code, outside it: a handler that connects its
// robot again waits for the new connection's handler, which runs on the new
// connection's thread.
class ChannelHandlers {
public:
    using Notification = std::function<void(const Json::Value& message)>;
    using ConnectionChange = std::function<void(bool connected)>;

    // Installs nothing yet; `service` outlives this.
    explicit ChannelHandlers(XService& service);

    ChannelHandlers(const ChannelHandlers&) = delete;
    ChannelHandlers& operator=(const ChannelHandlers&) = delete;

    // Installs the channel's handlers, which call `onNotification` and
    // `onConnection` until close(). Call once, before the channel starts.
    void open(Notification onNotification, ConnectionChange onConnection);
    // No handler of the channel calls in from here on; the running ones go
    // on. Never throws.
    void close() noexcept;
    // Waits until no connection handler runs. Never on the channel's thread.
    void awaitConnectionHandlers() noexcept;

    // The application's connection handler (it does nothing until set).
    void setApplicationHandler(const std::function<void(bool)>& handler);
    std::function<void(bool)> applicationHandler() const;

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable connectionHandlerLeft;
        bool open = false;
        Notification onNotification;
        ConnectionChange onConnection;
        int connectionHandlers = 0;  // running, outside the lock
    };

    XService& service_;
    const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    mutable std::mutex applicationMutex_;  // guards applicationHandler_
    std::function<void(bool)> applicationHandler_;
};

}  // namespace qorvex::internal
