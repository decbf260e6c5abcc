#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <json/value.h>
#include <spdlog/logger.h>

#include "errors/refusal.h"
#include "lifetime/callback_scope.h"
#include "lifetime/timeouts.h"
#include "motion_control/motion_queue.h"
#include "motion_control/ql_task.h"
#include "network/xservice.h"
#include "realtime/rt_handout.h"
#include "robot_impl/robot_connection.h"
#include "robot_impl/robot_events.h"
#include "robot_impl/robot_logger.h"
#include "robot_impl/robot_state_stream.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/robot.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

// The implementation object behind every robot: the robot information, the
// motion controllers and the robot's log, with the parts it is made of: the
// connection (RobotConnection), the events (RobotEvents), the state stream
// (RobotStateStream) and the real-time hand-out (RtHandout). It binds them:
// what the other parts do as a connection is made and as it ends (the steps
// it gives the connection, in the order its callbacks need).
//
// API methods reach the controller through the request helpers below
// (commandCode, query, ...) and write their log lines through logDebug,
// logInfo and logError, which prefix "uid: <uid> | ".
class BaseRobot::Impl {
public:
    using NrtControl = MotionControl<MotionControlMode::NrtCommandMode>;
    using TaskControl = MotionControl<MotionControlMode::NrtQLTask>;

    // Selects the message language and installs the channel's handlers and
    // the console logger; sends nothing. Throws Json::RuntimeError when
    // tandusdk_config.json is not valid JSON.
    Impl();
    // end()
    ~Impl();

    // Ends the robot while everything its callbacks may reach is still
    // there: no handler or update is called any more, the connections close
    // for good (a call a callback still running makes then fails at once
    // with 256 and sends nothing; an object the robot handed out keeps no
    // connection open), and only then it waits until every running callback
    // (the connection handler, the real-time loop's, event callbacks, the
    // motion queue's) has returned. Only the first call does anything. Never
    // on the command channel's or the motion queue's own threads, which it
    // joins. Never throws.
    void end() noexcept;

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // --- connection -------------------------------------------------------------
    // Who made a connection: a connection call (connect), or the command
    // channel on its own after a loss (on its I/O thread).
    enum class ConnectionMaker { call, channel };
    // Connects the command channel, reads and checks the robot information,
    // learns the ports, starts the log file, the motion queue and the event
    // watches. A state stream that ran is interrupted until the connection
    // is completed (connect). Throws NetworkException, ProtocolException,
    // ExecutionException.
    void reconnect(const std::string& remoteIP, const std::string& localIP, WorkType workType, unsigned short dof);
    void accessCheck(WorkType workType, unsigned short dof);
    // reconnect; then, on a robot with a real-time interface, announces
    // `localIP` (RobotConnection::setLocalIp), and asks the controller again for a state
    // stream that ran before (a refusal ends the stream, RobotStateStream::renew).
    // On any failure closes the connections, forgets both addresses and
    // rethrows (a stream that ran stays interrupted, for the next connection
    // to take up).
    void connect(const std::string& remoteIP, const std::string& localIP, WorkType workType, unsigned short dof);
    // connect to the stored addresses, without forgetting them; a network
    // failure (a refused announcement included) becomes 256 and any other
    // failure 266 in `ec`.
    void connect(WorkType workType, unsigned short dof, std::error_code& ec) noexcept;
    // RobotConnection::close, and the state stream ends for good. Never throws.
    void disconnect() noexcept;

    // What the robot's callback threads tell lifecycle calls (callback_scope.h).
    const std::shared_ptr<internal::CallbackOwner>& callbackOwner() const { return callbackOwner_; }
    // For the lifecycle call `method` holding `call`: when it may not wait
    // (callback_scope.h), logs why, sets ec to 255 and returns true; else
    // leaves ec alone.
    bool refusedInCallback(const internal::LifecycleCall& call, const char* method, std::error_code& ec) const;
    // Why such a call was refused.
    static std::string lifecycleRefusal(const char* method);

    // --- log ------------------------------------------------------------------------
    void initialize_logger();
    // The robot's logger (console until the first connection).
    std::shared_ptr<spdlog::logger> logger() const;

    template <class... Args>
    void logDebug(fmt::format_string<Args...> format, Args&&... args) const {
        internal::robotlog::writeGlobal(spdlog::level::debug,
                                        internal::robotlog::line(format, std::forward<Args>(args)...));
    }
    // Process-wide logger, then the robot's logger.
    template <class... Args>
    void logInfo(fmt::format_string<Args...> format, Args&&... args) const {
        internal::robotlog::writeBoth(logger(), spdlog::level::info,
                                      internal::robotlog::line(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void logError(fmt::format_string<Args...> format, Args&&... args) const {
        internal::robotlog::writeBoth(logger(), spdlog::level::err,
                                      internal::robotlog::line(format, std::forward<Args>(args)...));
    }

    // The refusal of `call` before anything is sent (robotlog::refuse): ec =
    // `code` and one error line naming the call, the field and the reason.
    void refuse(const char* call, const internal::Refusal& why, int code, std::error_code& ec) const {
        internal::refuse(logger(), call, why, code, ec);
    }
    void refuse(const char* call, const char* field, const std::string& reason, int code, std::error_code& ec) const {
        internal::refuse(logger(), call, field, reason, code, ec);
    }
    // A refusal that keeps a line of its own (internal::refuseWithOwnLine).
    void refuseWithOwnLine(spdlog::level::level_enum level, const std::string& line, int code,
                           std::error_code& ec) const {
        internal::refuseWithOwnLine(logger(), level, line, code, ec);
    }

    // --- time-outs --------------------------------------------------------------------
    // The protocol's waits (their defaults unless a test shortened them), for
    // this object's own requests and every part it builds. Setting them
    // passes them on to the parts that exist and to those made later;
    // call it while no other call on this robot runs.
    void setTimeouts(const internal::Timeouts& timeouts);
    internal::Timeouts timeouts() const { return timeouts_.get(); }
    // The time-out of a request (10 s).
    std::chrono::nanoseconds requestTimeout() const { return timeouts_.get().request; }

    // --- requests --------------------------------------------------------------------
    // A command whose reply is an integer result code: ec = the channel's
    // failure, else the code, read by internal::applyReplyCode with
    // `nonInteger` for a reply that is no integer.
    void commandCode(const std::string& key, const Json::Value& data, std::error_code& ec, int nonInteger) const;
    // A command; reply = its result. ec = the channel's failure only.
    void command(const std::string& key, const Json::Value& data, Json::Value& reply, std::error_code& ec) const;
    // A get; reply = its result. ec = the channel's failure only.
    void query(const std::string& key, Json::Value& reply, std::error_code& ec) const;

    // --- events ---------------------------------------------------------------------
    // moveExecution's callback goes to the motion queue (255 without one),
    // every other event's to the events part (RobotEvents::setWatcher).
    void setEventWatcher(Event event, const EventCallback& callback, std::error_code& ec);
    // The events part: records, topic handlers and callback threads.
    internal::RobotEvents& events() { return events_; }
    // RobotEvents::watchAgain, and a log line naming the events.
    void resetEventWatcher();

    // --- state and modes ------------------------------------------------------------------
    OperationState convertState(const std::string& text) const;
    int setMode(OperateMode mode, std::error_code& ec) const;

    // --- motion (impl_motion.cpp) --------------------------------------------------------
    // 255 without a motion queue, 262 outside Idle and NrtCommandMode, else
    // the queue's append; always ends with the "appendCommand end" line.
    template <class T>
    void appendCommand(const std::vector<T>& cmds, std::string& cmdID, std::error_code& ec);
    // 255 without a motion queue; the request, then "move.continue" once the
    // controller has taken it (the queue's requestContinue: a refusal is
    // reported, and the motion the controller kept is dropped).
    template <class T>
    void executeCommand(const std::vector<T>& cmds, std::error_code& ec);

    // --- real-time controller (rt_get_controller.cpp) -----------------------------
    using RtControl = MotionControl<MotionControlMode::RtCommand>;
    // The kept controller (RtHandout::get), created by `make` over this
    // robot's channels, state receiver and local address. ExecutionException
    // outside RtCommand mode, RealtimeControlException when the creation
    // fails or the robot's end has begun.
    std::shared_ptr<RtControl> rtController(
        const std::function<std::shared_ptr<RtControl>(std::shared_ptr<XService>, XService*, DataReceiver*,
                                                       const std::string&)>& make);

    // --- members ----------------------------------------------------------------------------
    // The connection: channels, addresses and ports, the connection handler,
    // and where every connection ends.
    internal::RobotConnection connection_;
    // The state stream (stopReceiveRobotState: its stop, and nothing else:
    // events come over the command channel, which stays open, so their
    // callbacks go on and are not waited for).
    internal::RobotStateStream stream_{*connection_.service(), connection_.rtService()};
    Info info_;
    WorkType workType_ = WorkType::industrial;
    // Read by the queue's and the application's threads while a mode switch writes it.
    std::atomic<MotionControlMode> motionControlMode_{MotionControlMode::Idle};
    std::unique_ptr<NrtControl> nrtControl_;
    std::unique_ptr<TaskControl> taskControl_;
    DragParameter::Space dragSpace_ = DragParameter::jointSpace;
    DragParameter::Type dragType_ = DragParameter::freely;
    std::unordered_map<std::string, OperationState> stateNames_;

private:
    // What the other parts do as a connection closes (RobotConnection::close):
    // the real-time loop ends, the motion queue reports the moves in flight
    // lost, the state receiver's socket closes, the event callbacks running
    // end and the log is flushed. A state stream stays wanted.
    internal::RobotConnection::EndSteps _closeSteps();
    // What every connection ends with, whoever made it: the controller, which
    // may have restarted and forgotten all of it, learns again where
    // real-time traffic goes (`localIP`, unless empty, and the real-time
    // controller's command port: rtHandout_), and a state stream that ran
    // is asked for again. A connection call's refused announcement of the
    // address throws NetworkException; on the channel's own connection it
    // ends the stream instead, naming the refusal.
    void _restoreConnection(ConnectionMaker maker, const std::string& localIP);
    void connectionHandler(bool connected);

    internal::TimeoutSetting timeouts_;

    // Shared with the threads that run callbacks, which may outlive this.
    const std::shared_ptr<internal::CallbackOwner> callbackOwner_ = std::make_shared<internal::CallbackOwner>();
    internal::RobotEvents events_{*connection_.service(), callbackOwner_};

    // The real-time controller the robot hands out, and keeps until its end.
    internal::RtHandout rtHandout_{connection_.service(), callbackOwner_};

    // The robot's daily file (once the first connection made it).
    std::unique_ptr<internal::robotlog::FileLogHandle> fileLog_;
    // Set by end(), on the one thread that ends the robot.
    bool ended_ = false;
};

}  // namespace qorvex
