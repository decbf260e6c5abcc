#include "robot_impl/robot_connection.h"

#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "errors/exception_texts.h"
#include "reply/json_read.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/exception.h"

namespace qorvex::internal {

namespace {

constexpr int kCommandPort = 6666;

// A port number from an untrusted reply, or `fallback`.
int portOr(const Json::Value& reply, const char* name, int fallback) {
    const int port = json::integer(json::member(reply, name), fallback);
    return port > 0 && port <= 65535 ? port : fallback;
}

// Runs a step another part gave, if it gave one.
void run(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

RobotConnection::RobotConnection()
    : service_(std::make_shared<XService>()),
      rtService_(std::make_unique<XService>()),
      handedOut_(service_.get(), [service = service_](XService*) {}) {}

void RobotConnection::open(ChannelHandlers::Notification onNotification, ChannelHandlers::ConnectionChange onConnection,
                           EndSteps closeSteps) {
    closeSteps_ = std::move(closeSteps);
    handlers_.open(std::move(onNotification), std::move(onConnection));
}

bool RobotConnection::hasRealtimeInterface(WorkType workType, unsigned short dof) {
    // The 3- and 4-axis industrial robots have no real-time interface to
    // announce an address to.
    return workType == WorkType::collaborative || dof == 6;
}

std::string RobotConnection::udpLocalIp(const std::string& localIP) const {
    // A robot given no local address (the QDX models take none) receives and
    // sends on the address its command connection goes out from.
    return localIP.empty() ? service_->localAddress() : localIP;
}

void RobotConnection::forgetAddresses() {
    remoteIp_.clear();
    localIp_.clear();
}

Json::Value RobotConnection::start(const std::string& remoteIP) {
    remoteIp_ = remoteIP;
    service_->config(remoteIp_, kCommandPort);
    std::error_code ec;
    std::string failure;
    service_->start(ec, failure);
    if (ec) throw NetworkException(service_->connectionFailure(failure));

    Json::Value reply;
    service_->get("sys.info", reply, ec);
    // A controller that accepts and never answers (or answers nonsense) is
    // not one of an older version: the version check would say so.
    if (ec) throw NetworkException(service_->connectionFailure("sys.info: " + ec.message()));
    return reply;
}

void RobotConnection::learnPorts() {
    Json::Value reply;
    std::error_code ec;
    service_->get("eci.port", reply, ec);
    if (!ec && reply.isObject()) {
        rtPort_ = portOr(reply, "rt", 1337);
        broadcastPort_ = portOr(reply, "broadcast", 1338);
    }
    rtService_->config(remoteIp_, rtPort_);
}

void RobotConnection::setLocalIp(const std::string& localIP) {
    if (localIP.empty()) return;
    const Call connecting(*this);
    std::error_code ec;
    service_->set("eci.ip", Json::Value(localIP), ec);
    if (ec) throw NetworkException(getExceptionStr(14));
    localIp_ = localIP;
}

std::string RobotConnection::announceAgain(const std::string& localIP) noexcept {
    if (localIP.empty()) return {};
    std::string failure;
    try {
        std::error_code ec;
        service_->set("eci.ip", Json::Value(localIP), ec);
        if (ec) {
            failure = "eci.ip: " + ec.message();
            robotlog::writeBoth(service_->logger_.load(), spdlog::level::err,
                                robotlog::line("announce local address {} again failed ({})", localIP, ec));
        }
    } catch (...) {
    }
    return failure;
}

void RobotConnection::setConnectionHandler(const std::function<void(bool)>& handler) {
    handlers_.setApplicationHandler(handler);
}

std::function<void(bool)> RobotConnection::connectionHandler() const { return handlers_.applicationHandler(); }

void RobotConnection::close() noexcept { _end(false, closeSteps_); }

void RobotConnection::end(const EndSteps& steps) noexcept { _end(true, steps); }

void RobotConnection::_end(bool forGood, const EndSteps& steps) noexcept {
    // From here on the channel, which models may keep alive, must not call in.
    if (forGood) handlers_.close();
    run(steps.beforeChannel);
    try {
        // Ended before any callback is waited for: what a callback calls on
        // the robot from here on fails at once (256) and sends nothing. The
        // stop and the close wait for a connection handler running on the
        // channel's I/O thread, whose requests fail the same way, so they
        // return. An object handed out that may outlive the robot keeps the
        // channel open (one made meanwhile may find it closed).
        if (!forGood) {
            service_->stop();
        } else if (handedOut_.use_count() == 1) {
            service_->close();
        }
    } catch (...) {
    }
    // A connection handler on a channel kept open for an object handed out.
    if (forGood) handlers_.awaitConnectionHandlers();
    run(steps.channelEnded);
    try {
        // After the end the real-time channel, which cannot be used without
        // the robot, connects no more.
        if (forGood) {
            rtService_->close();
        } else {
            rtService_->stop();
        }
    } catch (...) {
    }
    run(steps.realtimeEnded);
    run(steps.callbacksEnd);
}

}  // namespace qorvex::internal
