#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "network/xservice.h"
#include "robot_impl/channel_handlers.h"
#include "tanduSDK/data_types.h"

namespace qorvex::internal {

// A robot's connection to its controller: the command channel, the
// real-time channel and the share of the command channel handed out, the
// addresses and ports, the channel's handlers and the application's
// connection handler (ChannelHandlers), and the one place where every
// connection ends (close, end). What the robot's other parts do as a
// connection ends is given to it as EndSteps, which it calls in their place.
class RobotConnection {
public:
    // What the robot's other parts do as a connection ends, called in this
    // order between the part's own steps (an empty one is passed over):
    struct EndSteps {
        // Before the command channel ends, while requests still go out.
        std::function<void()> beforeChannel;
        // The command channel is stopped: a callback's calls on the robot
        // fail at once (256) and send nothing.
        std::function<void()> channelEnded;
        // The real-time channel is stopped: the other sockets close.
        std::function<void()> realtimeEnded;
        // No update comes any more: the callbacks still running end.
        std::function<void()> callbacksEnd;
    };

    // Makes both channels, unconnected; installs no handler yet.
    RobotConnection();

    RobotConnection(const RobotConnection&) = delete;
    RobotConnection& operator=(const RobotConnection&) = delete;

    // Installs the channel's handlers (ChannelHandlers::open) and the steps
    // every close() takes. Call once, before the first connection.
    void open(ChannelHandlers::Notification onNotification, ChannelHandlers::ConnectionChange onConnection,
              EndSteps closeSteps);

    // Whether a robot of this work type and axis count has a real-time
    // interface, whose controller is told the local address.
    static bool hasRealtimeInterface(WorkType workType, unsigned short dof);

    // --- channels ------------------------------------------------------------------
    // The command channel, for as long as this lives.
    const std::shared_ptr<XService>& service() const { return service_; }
    // The real-time channel, for as long as this lives.
    XService& rtService() const { return *rtService_; }
    // The command channel for an object the robot hands out that may outlive
    // it (a model, a welding or force-control object): while one holds it,
    // end() leaves the connection open for it.
    std::shared_ptr<XService> handedOut() const { return handedOut_; }

    // --- addresses and ports ---------------------------------------------------------
    // The controller's address and the local one announced to it; empty
    // before a connection and after a failed connection call (forgetAddresses).
    std::string remoteIp() const { return remoteIp_; }
    std::string localIp() const { return localIp_; }
    // The controller's real-time command and state broadcast ports ("eci.port").
    int rtPort() const { return rtPort_; }
    int broadcastPort() const { return broadcastPort_; }
    // The address of the UDP sockets: `localIP`, or when it is empty the
    // command connection's own.
    std::string udpLocalIp(const std::string& localIP) const;
    void forgetAddresses();

    // --- making a connection -----------------------------------------------------------
    // Starts the command channel to `remoteIP` and returns the controller's
    // answer to "sys.info". Throws NetworkException when either fails.
    Json::Value start(const std::string& remoteIP);
    // Reads the ports from "eci.port" (a missing or unusable one keeps its
    // default) and points the real-time channel at the controller's.
    void learnPorts();
    // Announces the local address for real-time traffic and keeps it;
    // NetworkException when refused. An empty address does nothing.
    void setLocalIp(const std::string& localIP);
    // Announces `localIP` again after the channel connected on its own; why
    // that failed (logged), empty when it did not or `localIP` is empty.
    // Never throws.
    std::string announceAgain(const std::string& localIP) noexcept;

    // --- connection calls and changes ---------------------------------------------------------
    // Held by a connection call (a connect, reconnect or announcement; nested
    // ones counted) while it runs: the handler of the connection it makes
    // leaves the announcement and the stream to it, and reads no address it
    // writes.
    class Call {
    public:
        explicit Call(RobotConnection& connection) : connection_(connection) { ++connection_.calls_; }
        ~Call() { --connection_.calls_; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        RobotConnection& connection_;
    };
    // Whether a connection call runs.
    bool callUnderway() const { return calls_.load() != 0; }
    // Whether `connected` reports the channel connected again on its own
    // after a loss it reported (noteChange).
    bool restoredOnItsOwn(bool connected) const { return connected && state_.load() == kLost; }
    // Remembers the change the channel reported last.
    void noteChange(bool connected) { state_.store(connected ? kConnected : kLost); }

    // The application's connection handler (it does nothing until set).
    void setConnectionHandler(const std::function<void(bool)>& handler);
    std::function<void(bool)> connectionHandler() const;

    // --- ending -------------------------------------------------------------------------------------
    // Ends the connection, to be made again: the command channel is stopped
    // first, then the close steps run, then the real-time channel stops. The
    // handlers stay. Never throws.
    void close() noexcept;
    // Ends the connection for good: the channel's handlers are shut out,
    // the command channel closes (unless an object handed out holds it) and
    // the connection handlers running return, then `steps` run in their
    // places and the real-time channel closes. Never on the command channel's
    // own thread. Never throws.
    void end(const EndSteps& steps) noexcept;

private:
    static constexpr int kConnected = 1;
    static constexpr int kLost = 2;

    // The order every connection ends in; `forGood`: end(), else close().
    void _end(bool forGood, const EndSteps& steps) noexcept;

    std::string remoteIp_;
    std::string localIp_;
    int rtPort_ = 1337;
    int broadcastPort_ = 1338;
    const std::shared_ptr<XService> service_;
    const std::unique_ptr<XService> rtService_;
    // service_ under a count of its own, held by this object and the objects
    // handed out: the end tells from it whether one still uses the channel.
    const std::shared_ptr<XService> handedOut_;
    // The channel's handlers, which may outlive the robot: end() shuts them
    // out, then waits for the connection handlers running to return.
    ChannelHandlers handlers_{*service_};
    EndSteps closeSteps_;
    // 0 before the first change, then kConnected or kLost.
    std::atomic<int> state_{0};
    std::atomic<int> calls_{0};
};

}  // namespace qorvex::internal
