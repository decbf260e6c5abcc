#pragma once

// The robot classes an application instantiates: one class per robot model,
// built from templates over work type and axis count.
//
//   qorvex::VelmoRobot robot("192.168.0.160", "192.168.0.100");
//   std::error_code ec;
//   std::array<double, 6> q = robot.jointPos(ec);
//
// Constructors that take addresses connect at once and throw on failure
// (NetworkException, ProtocolException, ExecutionException); the default
// constructors connect nothing. Every constructor, and every connection, may
// also throw two exceptions of the libraries used, both std::exception:
// Json::RuntimeError when tandusdk_config.json or user_log_settings.json in
// the working directory is not valid JSON or cannot be read (its text starts
// with the file's full path), and spdlog::spdlog_ex when the robot's log
// folder or file cannot be made (its text names them in full, with the
// system's reason). Catch std::exception after qorvex::Exception to handle
// them without those libraries' headers.
//
// Values: as tanduSDK/robot.h says, the library checks enums, non-finite
// numbers, joint counts and axis indices, the ranges stated below and the
// local address (an IPv4 address in dotted form, or empty: the sockets are
// IPv4 ones); the controller judges every other
// value (a collision sensitivity, a soft limit's order, a drag setting).

#include <array>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/export.h"
#include "tanduSDK/force_control.h"
#include "tanduSDK/model.h"
#include "tanduSDK/robot.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

/// A snapshot of the robot's state read with one request.
struct StateList {
    std::vector<double> jointPos;                               ///< radians, axis 1 first
    CartesianPosition cartPos;                                  ///< end in the reference frame
    std::vector<std::pair<std::string, bool>> digitalSignals;   ///< inputs, then outputs
    std::vector<std::pair<std::string, double>> analogSignals;  ///< inputs, then outputs
    OperateMode operateMode = OperateMode::manual;              ///< manual or automatic
    double speedOverride = 0.0;                                 ///< program running rate
};

/// Robot of work type W with N axes.
template <WorkType W, unsigned short N>
class TANDU_API Robot_T : virtual public BaseRobot {
public:
    /// Lower (index 0) and upper (index 1) bound of each axis, radians.
    using SoftLimits = std::array<double[2], N>;

    /// Every bound DBL_MAX: setSoftLimit then changes only the enabled state.
    static const SoftLimits& keepSoftLimits();

    /// Connects nothing; connectToRobot connects.
    Robot_T();
    /// Connects to the controller at `remoteIP`; `localIP` is the address of
    /// this computer for the real-time state stream (empty: the address the
    /// command connection goes out from). This template's own constructor
    /// neither announces `localIP` to the controller nor stores it; the
    /// constructors of the robot classes with a real-time interface
    /// (Cobot<N>, StandardRobot) and connectToRobot(remoteIP, localIP) on
    /// them (every collaborative robot and the 6-axis industrial one; not
    /// the 3- and 4-axis ones) announce a non-empty one ("eci.ip") and store
    /// it; a refusal throws NetworkException. A `localIP` that is no IPv4
    /// address (an IPv6 one included: the sockets are IPv4 ones) throws
    /// NetworkException naming it before anything is sent; so it does in
    /// every constructor and connectToRobot that takes one.
    ///
    /// Every later connection, whichever makes it (either connectToRobot, or
    /// the command channel connecting again by itself after a loss),
    /// announces the stored local address again, since a controller that
    /// restarted has forgotten it, and a state stream running before
    /// (startReceiveRobotState, or the real-time controller's) is asked for
    /// again with the same fields and interval: updateRobotState goes on
    /// reading it. In RtCommand mode it also tells the controller again the
    /// port of the real-time controller's command socket, where its fault
    /// reports go: a control loop started after it sends its commands to the
    /// new controller and hears its faults. While a connection call has
    /// closed the old connection and not made the new one (a
    /// connectToRobot(ec) that reported 256, say), updateRobotState raises
    /// RealtimeStateException saying the stream is interrupted until the
    /// robot connects again. When the controller refuses the stream on the
    /// new connection, the stream ends: updateRobotState raises
    /// RealtimeStateException saying the stream is lost and why, until
    /// startReceiveRobotState succeeds. stopReceiveRobotState and
    /// disconnectFromRobot end the stream for good.
    Robot_T(const std::string& remoteIP, const std::string& localIP);

    /// Connects again to the addresses of the last connection, announcing
    /// the stored local address as the constructor does: 256 for a network
    /// failure (a refused announcement included), 266 for any other. Never
    /// throws.
    void connectToRobot(std::error_code& ec);
    /// Connects to `remoteIP` as the constructor does; on failure
    /// disconnects, forgets both addresses and rethrows.
    void connectToRobot(const std::string& remoteIP, const std::string& localIP);

    // --- joints ------------------------------------------------------------------
    /// Radians. On failure zeros; 261 when the controller reports fewer axes.
    std::array<double, N> jointPos(std::error_code& ec);
    /// Radians per second.
    std::array<double, N> jointVel(std::error_code& ec);
    /// Joint torque sensor readings, Nm.
    std::array<double, N> jointTorque(std::error_code& ec);

    /// Fills `limits` and returns whether soft limits are enabled; 261 when the
    /// controller reports bounds for fewer axes, `limits` then untouched.
    bool getSoftLimit(SoftLimits& limits, std::error_code& ec);
    /// With the default `limits` only the enabled state changes. 259 (nothing
    /// sent) for a bound that is not a finite number.
    void setSoftLimit(bool enable, std::error_code& ec, const SoftLimits& limits = keepSoftLimits());

    // --- real-time state stream ------------------------------------------------------
    /// Subscribes to the state fields `fields` (their names and types:
    /// tanduSDK/robot.h) sent every `interval` and returns once the first
    /// packet arrived; read them with updateRobotState and getStateData, at
    /// the pace robot.h describes. The stream outlives a lost connection
    /// (see the constructor). Throws
    /// RealtimeStateException (already receiving other fields, no packet
    /// within 3 s) or RealtimeControlException (refused by the controller or
    /// the receiver). Nothing is done for an empty list or the fields already
    /// received.
    void startReceiveRobotState(std::chrono::nanoseconds interval, const std::vector<std::string>& fields);

    // --- frame calibration ---------------------------------------------------------------
    /// Calibrates a frame from taught joint positions: base 6 points, tool 3,
    /// 4 or 6, wobj and rail 3 (else 259, nothing sent). `base_aux` is the
    /// auxiliary point of base calibration. 273 when the points do not
    /// determine a frame; -260 for a reply that cannot be read.
    FrameCalibrationResult calibrateFrame(FrameType type, const std::vector<std::array<double, N>>& points,
                                          bool is_held, std::error_code& ec,
                                          const std::array<double, 3>& base_aux = {});

    // --- state list --------------------------------------------------------------------------
    /// Joints, pose, I/O signals, operating mode and running rate in one
    /// request; 261 (joints zero, the rest empty) when the controller reports
    /// fewer axes.
    StateList getStateList(std::error_code& ec);

    /// A model whose kinematics the controller computes; sends nothing.
    Model_T<N> model();
};

/// An industrial robot with N axes.
template <unsigned short N>
class TANDU_API IndustrialRobot : public Robot_T<WorkType::industrial, N> {
public:
    IndustrialRobot() = default;
    /// Connects as Robot_T's constructor does.
    IndustrialRobot(const std::string& remoteIP, const std::string& localIP)
        : Robot_T<WorkType::industrial, N>(remoteIP, localIP) {}
};

/// What every collaborative robot offers besides its axis-count operations.
class TANDU_API BaseCobot : virtual public BaseRobot {
public:
    // --- real-time interface ------------------------------------------------------
    /// Tolerated packet loss of real-time control, 0 to 100 % (else 258); 262
    /// while in real-time mode.
    void setRtNetworkTolerance(unsigned int percent, std::error_code& ec);
    /// Whether the controller's real-time interface expects an RCI client.
    void useRciClient(bool use, std::error_code& ec);
    /// Switches collision detection off.
    void disableCollisionDetection(std::error_code& ec);

    // --- hand-guiding -------------------------------------------------------------------
    /// 259 (nothing sent) in joint space with a type other than freely.
    /// `quick`: guide at once, without holding the end-effector key.
    void enableDrag(DragParameter::Space space, DragParameter::Type type, std::error_code& ec, bool quick = false);
    /// Ends hand-guiding (`quick`: as enableDrag's).
    void disableDrag(std::error_code& ec, bool quick = false);
    /// -19 during real-time control.
    void enableRailDrag(bool calib, std::error_code& ec);
    /// Ends hand-guiding of the rail.
    void disableRailDrag(std::error_code& ec);

    // --- path recording ------------------------------------------------------------------
    /// Records the taught path for `duration` seconds; stopRecordPath ends it.
    void startRecordPath(int duration, std::error_code& ec);
    /// Ends the recording; saveRecordPath keeps it.
    void stopRecordPath(std::error_code& ec);
    /// Ends the recording and drops it.
    void cancelRecordPath(std::error_code& ec);
    /// Stores the recorded path as `name` (or as `saveAs`; without a recording,
    /// renames the stored path `name` to `saveAs`).
    void saveRecordPath(const std::string& name, std::error_code& ec, const std::string& saveAs = "");
    /// Queues the replay of a stored path at `rate` of its recorded speed;
    /// moveStart runs it. 255 before the first connection, 262 outside the
    /// non-real-time modes, 259 for a rate that is not a finite number, 255
    /// while the motion queue is off (see moveAppend). Sent at once, as
    /// moveAppend's commands are when nothing waits, the controller's
    /// refusal of the replay is reported.
    void replayPath(const std::string& name, double rate, std::error_code& ec);
    /// Removes the stored path `name` (`removeAll`: every stored path).
    void removePath(const std::string& name, std::error_code& ec, bool removeAll = false);
    /// The names of the stored paths; empty on failure.
    std::vector<std::string> queryPathLists(std::error_code& ec);

    // --- I/O panel, Modbus RTU, RS485, keypad -------------------------------------------
    /// The supply voltage the I/O panel offers to devices; 259 for a value the enum does not name.
    void setTabroVout(TabroOpt::Vout opt, std::error_code& ec);
    /// The supply voltage and whether the panel's line works as RS485; 259 for a value the enum does not name.
    void setTabroRS485(TabroOpt::Vout opt, bool if_rs485, std::error_code& ec);
    /// Reads or writes `num` values of `data_type` ("int16", "uint16": 0 to 3;
    /// "int32", "uint32": 0 to 1, and not with function code 6) at register
    /// `reg_addr` (0 to 65535) of slave `slave_addr` (0 to 65535) with
    /// function code `fun_cmd` (3, 4, 6, 16). `data_array` holds the values to
    /// write (or `num` placeholders): exactly `num` of them, except for a
    /// 16-bit write with function code 6; it receives the values of the
    /// reply. 258 for an argument out of these ranges or sizes (nothing
    /// sent; the check line is written at info level). On any error
    /// `data_array` is left as it was.
    void TBRWModbusRTUReg(int slave_addr, int fun_cmd, int reg_addr, std::string data_type, int num,
                          std::vector<int>& data_array, bool if_crc_reverse, std::error_code& ec);
    /// As TBRWModbusRTUReg for `num` coils (0 to 48) at `coil_addr` (0 to
    /// 65535) with function code 1, 2, 5 or 15; `data_array` holds exactly
    /// `num` values except with function code 5 (else 258).
    void TBRWModbusRTUCoil(int slave_addr, int fun_cmd, int coil_addr, int num, std::vector<bool>& data_array,
                           bool if_crc_reverse, std::error_code& ec);
    /// Sends `send_byte` bytes and receives `rev_byte` bytes (each 0 to 16)
    /// on the panel's RS485 line. `send_data` must hold exactly `send_byte`
    /// bytes and `rev_data` exactly `rev_byte` (its values are replaced);
    /// else 258, nothing sent (the check line is written at info level). On
    /// any error `rev_data` is left as it was.
    void TBRS485SendData(int send_byte, int rev_byte, const std::vector<uint8_t>& send_data,
                         std::vector<uint8_t>& rev_data, std::error_code& ec);
    /// 257 (all keys released) for a reply that is not 7 key states.
    KeyPadState getKeypadState(std::error_code& ec);

protected:
    BaseCobot() = default;
};

/// A collaborative robot with N axes.
template <unsigned short N>
class TANDU_API Cobot : public Robot_T<WorkType::collaborative, N>, public BaseCobot {
public:
    /// Connects nothing; connectToRobot connects.
    Cobot();
    /// Connects and announces `localIP` (unless empty) for real-time traffic;
    /// NetworkException when the controller refuses it.
    Cobot(const std::string& remoteIP, const std::string& localIP);

    /// `sensitivity` per axis (the controller takes 0.01..2 and judges the
    /// range itself; 259 for a value that is not finite, or a `behaviour`
    /// StopLevel does not name); `behaviour` stop1, stop2 (pause) or
    /// suppleStop (compliant stop); `fallback_compliance` the distance backed
    /// away after a stop or pause, m, or the compliance (at most 1) of a
    /// compliant stop. 264 when already enabled.
    void enableCollisionDetection(const std::array<double, N>& sensitivity, StopLevel behaviour,
                                  double fallback_compliance, std::error_code& ec);
    /// All axes, or axis `axis_index` (0..N-1, else 258). Set the tool's load
    /// first; the controller needs about 100 ms after the call returns.
    void calibrateForceSensor(bool all_axes, int axis_index, std::error_code& ec);

    /// A new force-control object on this robot's command channel, with a
    /// wait time-out of its own; it may outlive the robot. Never throws; on a
    /// robot that is not connected its operations report the channel's error.
    ForceControl_T<N> forceControl();

    /// The robot's real-time controller, created on the first call; the robot
    /// keeps it, and the reference expires with the robot. Only in
    /// motion-control mode RtCommand (else ExecutionException);
    /// RealtimeControlException when it cannot be created, or once the
    /// robot's destruction has begun (a callback asking then). Safe from any
    /// thread, event callbacks included: callers at once all get the one
    /// controller, and a destruction does not wait for a creation under way.
    std::weak_ptr<RtMotionControlCobot<N>> getRtMotionController();
    /// A new local model built from the controller's parameters (read again
    /// on every call) and the robot type of the last connection. Throws
    /// ExecutionException when they cannot be read or the type has no model.
    VelmoModel<N> model();
};

/// 6-axis collaborative robots (VelmoKV7/12, VelmoWD3/4, VelmoHN3/7).
class TANDU_API VelmoRobot : public Cobot<6> {
public:
    VelmoRobot() = default;
    /// Connects as Cobot's constructor does.
    VelmoRobot(const std::string& remoteIP, const std::string& localIP) : Cobot<6>(remoteIP, localIP) {}

    /// Methods lockAxis4 and wrist (else 259).
    bool getAvoidSingularity(AvoidSingularityMethod method, std::error_code& ec);
    /// `threshold`: wrist, the permitted orientation error, rad. Axis 4 must
    /// stand at zero before lockAxis4 is switched on.
    void setAvoidSingularity(AvoidSingularityMethod method, bool enable, double threshold, std::error_code& ec);
};

/// 5-axis collaborative robots (ZUB17_5, ZUB25_5).
class TANDU_API VelmoKv5Robot : public Cobot<5> {
public:
    VelmoKv5Robot() = default;
    /// Connects as Cobot's constructor does.
    VelmoKv5Robot(const std::string& remoteIP, const std::string& localIP) : Cobot<5>(remoteIP, localIP) {}
};

/// 7-axis collaborative robots (VelmoHN3 Pro, VelmoHN7 Pro).
class TANDU_API VelmoHnProRobot : public Cobot<7> {
public:
    VelmoHnProRobot() = default;
    /// Connects as Cobot's constructor does.
    VelmoHnProRobot(const std::string& remoteIP, const std::string& localIP) : Cobot<7>(remoteIP, localIP) {}
};

/// The standard 6-axis industrial robot.
class TANDU_API StandardRobot : public IndustrialRobot<6> {
public:
    StandardRobot() = default;
    /// Connects and announces `localIP` (unless empty) for real-time traffic.
    StandardRobot(const std::string& remoteIP, const std::string& localIP);

    /// Methods lockAxis4, wrist and jointWay. `threshold`: wrist, rad; jointWay,
    /// the avoidance radius, m.
    bool getAvoidSingularity(AvoidSingularityMethod method, std::error_code& ec);
    /// Switches singularity avoidance by `method` on or off; `threshold` as above.
    void setAvoidSingularity(AvoidSingularityMethod method, bool enable, double threshold, std::error_code& ec);
    /// The robot stops after a collision and backs away by `fallback`, m.
    void enableCollisionDetection(const std::array<double, 6>& sensitivity, double fallback, std::error_code& ec);
    /// Switches collision detection off.
    void disableCollisionDetection(std::error_code& ec);
    /// As BaseCobot::setRtNetworkTolerance: 0 to 100 % (else 258), 262 while in real-time mode.
    void setRtNetworkTolerance(unsigned int percent, std::error_code& ec);

    /// As Cobot<N>::getRtMotionController; position modes only.
    std::weak_ptr<RtMotionControlIndustrial<6>> getRtMotionController();
};

/// The QDX 3-axis industrial robot. It takes no local address: its state
/// stream is received on the address its command connection goes out from.
class TANDU_API QDX3Robot : public IndustrialRobot<3> {
public:
    QDX3Robot() = default;
    /// Connects to the controller at `remoteIP`.
    explicit QDX3Robot(const std::string& remoteIP) : IndustrialRobot<3>(remoteIP, "") {}
};

/// The QDX 4-axis industrial robot; no local address, as QDX3Robot.
class TANDU_API QDX4Robot : public IndustrialRobot<4> {
public:
    QDX4Robot() = default;
    /// Connects to the controller at `remoteIP`.
    explicit QDX4Robot(const std::string& remoteIP) : IndustrialRobot<4>(remoteIP, "") {}
};

extern template class Robot_T<WorkType::industrial, 3>;
extern template class Robot_T<WorkType::industrial, 4>;
extern template class Robot_T<WorkType::industrial, 6>;
extern template class Robot_T<WorkType::collaborative, 5>;
extern template class Robot_T<WorkType::collaborative, 6>;
extern template class Robot_T<WorkType::collaborative, 7>;
extern template class Cobot<5>;
extern template class Cobot<6>;
extern template class Cobot<7>;

}  // namespace qorvex
