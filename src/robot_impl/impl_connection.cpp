#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "common/version.h"
#include "errors/exception_texts.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"
#include "udp/local_address.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

constexpr std::chrono::milliseconds kFlushPeriod{500};

}  // namespace

void BaseRobot::Impl::reconnect(const std::string& remoteIP, const std::string& localIP, WorkType workType,
                                unsigned short dof) {
    internal::requireLocalAddress(localIP);
    const internal::RobotConnection::Call connecting(connection_);
    connection_.close();
    // A stream that ran comes back once this connection is made.
    stream_.interrupt();
    const Json::Value reply = connection_.start(remoteIP);
    using internal::json::member;
    using internal::json::text;
    Info info;
    info.id = text(member(reply, "id"));
    if (info.id.empty()) info.id = "default";
    info.version = text(member(reply, member(reply, "version_3.0").isNull() ? "version" : "version_3.0"));
    info.mac = text(member(reply, "mac"));
    info.type = text(member(reply, "type"));
    info.joint_num = internal::json::integer(member(reply, "joint_num"));
    info_ = info;

    workType_ = workType;
    const std::string controllerWorkType = text(member(reply, "work_type"));
    if (controllerWorkType == "cobot") workType_ = WorkType::collaborative;
    if (controllerWorkType == "industrial") workType_ = WorkType::industrial;

    internal::GlobalLogger::uid = internal::GlobalLogger::get_abbreviation(internal::robotlog::sanitizeId(info_.id));
    accessCheck(workType, dof);

    connection_.learnPorts();
    stream_.receiver().config(connection_.broadcastPort(), connection_.remoteIp(), connection_.udpLocalIp(localIP));

    initialize_logger();

    if (nrtControl_) {
        nrtControl_->init();
    } else {
        nrtControl_ = std::make_unique<NrtControl>(connection_.service(), timeouts(), info_.joint_num, callbackOwner_);
    }
    resetEventWatcher();
    logInfo("Connect to {} from {}", remoteIP, localIP);
}

void BaseRobot::Impl::_restoreConnection(ConnectionMaker maker, const std::string& localIP) {
    const bool byCall = maker == ConnectionMaker::call;
    // Why the stream cannot be renewed, known before it is asked for.
    std::string failure;
    if (byCall) {
        connection_.setLocalIp(localIP);
    } else {
        failure = connection_.announceAgain(localIP);
    }
    rtHandout_.reconnected(byCall);
    // A connection call closed the state receiver's socket with the others;
    // the channel's own reconnection left it open.
    stream_.renew(byCall, failure);
}

void BaseRobot::Impl::accessCheck(WorkType workType, unsigned short dof) {
    const internal::version::Version controller(info_.version);
    const internal::version::Version& required = internal::version::tanduRequired();
    if (controller < required) {
        throw ProtocolException(internal::getExceptionStr(11) + required.asLongStr());
    }
    if (static_cast<int>(dof) != info_.joint_num || workType != workType_) {
        throw ExecutionException(internal::getExceptionStr(13) + info_.type);
    }
}

void BaseRobot::Impl::connect(const std::string& remoteIP, const std::string& localIP, WorkType workType,
                              unsigned short dof) {
    const internal::RobotConnection::Call connecting(connection_);
    try {
        reconnect(remoteIP, localIP, workType, dof);
        // Only a robot with a real-time interface is told a local address.
        _restoreConnection(ConnectionMaker::call,
                           internal::RobotConnection::hasRealtimeInterface(workType, dof) ? localIP : std::string());
    } catch (...) {
        // A stream that ran stays interrupted: the next connection takes it up.
        connection_.close();
        connection_.forgetAddresses();
        throw;
    }
}

void BaseRobot::Impl::connect(WorkType workType, unsigned short dof, std::error_code& ec) noexcept {
    ec = internal::makeError(kSuccess);
    const internal::RobotConnection::Call connecting(connection_);
    try {
        const std::string localIP = connection_.localIp();
        reconnect(connection_.remoteIp(), localIP, workType, dof);
        _restoreConnection(ConnectionMaker::call,
                           internal::RobotConnection::hasRealtimeInterface(workType, dof) ? localIP : std::string());
    } catch (const NetworkException&) {
        ec = internal::makeError(kNetworkError);
    } catch (...) {
        ec = internal::makeError(kAccessCheckFailure);
    }
}

void BaseRobot::Impl::disconnect() noexcept {
    connection_.close();
    try {
        stream_.receiver().endStream();
    } catch (...) {
    }
}

internal::RobotConnection::EndSteps BaseRobot::Impl::_closeSteps() {
    internal::RobotConnection::EndSteps steps;
    steps.channelEnded = [this] {
        // The real-time loop ends and a motion it drove is stopped over the
        // real-time connection, which stays until then.
        rtHandout_.disconnected();
        try {
            // The moves in flight are reported lost here, on this thread,
            // unless the loss of the connection reported them already.
            if (nrtControl_) nrtControl_->shutdownReporting(kNetworkError, "connection closed");
        } catch (...) {
        }
        try {
            taskControl_.reset();
        } catch (...) {
        }
    };
    steps.realtimeEnded = [this] {
        try {
            stream_.receiver().stop();
        } catch (...) {
        }
    };
    steps.callbacksEnd = [this] {
        // The channel is closed, so no update comes; the callbacks still
        // running end before the disconnection returns.
        events_.finishCallbacks();
        try {
            if (auto robotLogger = logger()) robotLogger->flush();
            // Only this robot's own log leaves the registry: other robots of
            // the process keep theirs, and their periodic flush.
            if (fileLog_) fileLog_->detach();
        } catch (...) {
        }
    };
    return steps;
}

void BaseRobot::Impl::connectionHandler(bool connected) {
    // A queue that was running when the connection dropped reports the moves
    // in flight, whose feedback is lost; once the channel is back on its own,
    // the queue starts over. A disconnection closes the queue right after,
    // and a restored connection finds it off.
    if (!connected && nrtControl_) nrtControl_->connectionLost();
    if (connection_.restoredOnItsOwn(connected)) {
        resetEventWatcher();
        if (nrtControl_) nrtControl_->connectionRestored();
        // The channel connected again on its own: as after any connection,
        // the controller, which may have restarted, learns again where
        // real-time traffic goes, and a stream that ran is asked for again.
        // A connection call's own connection is restored by the call. The
        // local address is stored only on a robot with a real-time
        // interface, and no connection call runs to write it now.
        if (!connection_.callUnderway()) _restoreConnection(ConnectionMaker::channel, connection_.localIp());
    }
    connection_.noteChange(connected);
    const std::function<void(bool)> handler = connection_.connectionHandler();
    if (!handler) return;
    const internal::CallbackScope scope(callbackOwner_);
    try {
        handler(connected);
    } catch (const std::exception& e) {
        internal::robotlog::writeBoth(
            logger(), spdlog::level::info,
            fmt::format("uid: {}| Connection handler throw: {}", internal::GlobalLogger::uid, e.what()));
    } catch (...) {
        internal::robotlog::writeBoth(
            logger(), spdlog::level::info,
            fmt::format("uid: {}| Connection handler throw: unknown exception", internal::GlobalLogger::uid));
    }
}

void BaseRobot::Impl::initialize_logger() {
    if (fileLog_) {
        // Later connections keep the file; it only rejoins the registry.
        fileLog_->attach();
        internal::startPeriodicFlush(kFlushPeriod);
        return;
    }
    const std::string id = internal::robotlog::sanitizeId(info_.id);
    const internal::robotlog::LogSettings settings = internal::robotlog::readLogSettings(id);
    const std::string basePath =
        internal::joinFileNames(internal::joinFileNames(settings.directory, id), "tanduSDK.log");
    fileLog_ = std::make_unique<internal::robotlog::FileLogHandle>(basePath, id,
                                                                   static_cast<std::uint16_t>(settings.retentionDays));
    fileLog_->attach();
    connection_.service()->logger_.store(fileLog_->logger());
    internal::startPeriodicFlush(kFlushPeriod);
    if (!settings.status.empty()) {
        try {
            fileLog_->logger()->error(settings.status);
        } catch (...) {
        }
    }
}

}  // namespace qorvex
