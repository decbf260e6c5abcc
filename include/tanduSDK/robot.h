#pragma once

#include <any>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"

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

protected:
    BaseRobot();

    std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
