#pragma once

#include <any>
#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/motion_command.h"

namespace qorvex {

/// Information record of one event: key name to value (types per event).
using EventInfo = std::unordered_map<std::string, std::any>;
/// Called on a thread of its own for every update of a watched event.
using EventCallback = std::function<void(const EventInfo&)>;

/// The base of every robot class: connection, events, state queries, power
/// and modes. Robot classes derive from it virtually; it is not constructed
/// on its own.
///
/// Every method taking a trailing std::error_code reports controller and
/// channel failures there and then returns the zero value of its result.
class BaseRobot : public Base<BaseRobot> {
public:
    class Impl;

    /// Stops a running non-real-time motion, then releases the connection.
    /// Never throws.
    virtual ~BaseRobot();

    BaseRobot(const BaseRobot&) = delete;
    BaseRobot& operator=(const BaseRobot&) = delete;

    // --- connection -------------------------------------------------------
    /// Called with true on every connection and false on every loss, on the
    /// command channel's thread. It must not wait for a reply of this robot.
    void setConnectionHandler(const std::function<void(bool)>& handler);
    /// Stops a moving robot, then closes every connection. The robot can
    /// connect again. Never throws.
    void disconnectFromRobot(std::error_code& ec) noexcept;

    // --- events -------------------------------------------------------------
    void setEventWatcher(Event event, const EventCallback& callback, std::error_code& ec);
    EventInfo queryEventInfo(Event event, std::error_code& ec);

    // --- state queries --------------------------------------------------------
    Info robotInfo(std::error_code& ec) const;
    PowerState powerState(std::error_code& ec) const;
    OperateMode operateMode(std::error_code& ec) const;
    OperationState operationState(std::error_code& ec) const;
    std::vector<double> jointPos(std::error_code& ec);
    std::vector<double> jointVel(std::error_code& ec);
    std::array<double, 6> posture(CoordinateType ct, std::error_code& ec);
    CartesianPosition cartPosture(CoordinateType ct, std::error_code& ec);
    std::vector<double> getRobotCfg_DHparam(bool get_nominal, std::error_code& ec);
    static std::string sdkVersion();

    // --- power and modes --------------------------------------------------------
    void setPowerState(bool on, std::error_code& ec);
    void setOperateMode(OperateMode mode, std::error_code& ec);
    void setMotionControlMode(MotionControlMode mode, std::error_code& ec);
    void setSimulationMode(bool state, std::error_code& ec);
    void clearServoAlarm(std::error_code& ec);
    void setTeachPendantMode(bool enable, std::error_code& ec);
    void setHmiDisconnectBehaviour(int behaviour, int detect_time, std::error_code& ec);
    void getHmiDisconnectBehaviour(int& behaviour, int& detect_time, std::error_code& ec);

    // --- real-time state stream ----------------------------------------------------
    /// Copies field `name` of the latest state packet: 0, or -1 when there is
    /// no such field or it has another type. T is one of unsigned char,
    /// unsigned long, double, std::array<double, 5|6|7|16>,
    /// std::array<bool, 7|3> or std::vector<double> (any double array).
    /// Throws RealtimeStateException when the stream's socket is not open.
    template <class T>
    int getStateData(const std::string& name, T& data);
    /// Receives at most one state packet; returns the bytes received.
    /// Throws RealtimeStateException when the stream is not started.
    unsigned updateRobotState(std::chrono::nanoseconds timeout);
    void stopReceiveRobotState();

    // --- non-real-time motion ------------------------------------------------------
    // All of these report 255 until the robot's first connection has created
    // its motion queue (addSamplePathCommand: 262).

    /// Drops the commands not yet executed.
    void moveReset(std::error_code& ec);
    /// Starts or continues the queued commands; 768 when none wait.
    void moveStart(std::error_code& ec);
    /// Pauses the queued commands, or ends a jog; 769 while already stopping.
    void stop(std::error_code& ec);
    /// Jogs in `space` along axis or direction `index`; end it with stop().
    /// 258 for `rate` outside 0.01..1 or `step` not above 0.
    void startJog(JogOpt::Space space, double rate, double step, unsigned int index, bool direction,
                  std::error_code& ec);
    /// Subscribes again to the controller's motion feedback.
    void resetMoveInfoWatch(std::error_code& ec);

    /// Queues 1 to 100 commands as one request; cmdID receives the id under
    /// which their execution is reported. 262 unless the motion-control mode
    /// is Idle or NrtCommandMode; 259 for another count, or for a value that
    /// must not reach the arm (non-finite numbers, a negative speed or zone
    /// other than -1). Command is MoveAbsJCommand, MoveJCommand, MoveLCommand,
    /// MoveCCommand, MoveCFCommand, MoveSPCommand or PulseLCommand; the
    /// single form also takes MoveWaitCommand.
    template <class Command>
    void moveAppend(const std::vector<Command>& cmds, std::string& cmdID, std::error_code& ec);
    template <class Command>
    void moveAppend(std::initializer_list<Command> cmds, std::string& cmdID, std::error_code& ec);
    template <class Command>
    void moveAppend(const Command& cmd, std::string& cmdID, std::error_code& ec);

    /// Executes 1 to 100 commands at once, outside the queue, then continues
    /// motion. A refusal of the controller is reported and nothing is
    /// continued. Command is MoveAbsJCommand, MoveJCommand, MoveLCommand,
    /// MoveCCommand, MoveCFCommand or MoveSPCommand.
    template <class Command>
    void executeCommand(const std::vector<Command>& cmds, std::error_code& ec);
    template <class Command>
    void executeCommand(std::initializer_list<Command> cmds, std::error_code& ec);

    /// Adds a command to the controller's sample path; 770 when it is full.
    /// Command is MoveAbsJCommand, MoveJCommand, MoveLCommand, MoveCCommand or
    /// MoveCFCommand.
    template <class Command>
    void addSamplePathCommand(const Command& cmd, std::error_code& ec);
    /// The sampled points of the path, as the controller computes them; 768
    /// when it holds none.
    std::vector<std::vector<double>> getSamplePathResult(double percent, std::error_code& ec);

protected:
    BaseRobot();

    std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
