#pragma once

// Real-time control: a robot in motion-control mode RtCommand hands out its
// real-time controller (Cobot<N>::getRtMotionController,
// StandardRobot::getRtMotionController), which streams one command per
// millisecond to the controller from a callback of the application.
//
//   robot.setMotionControlMode(MotionControlMode::RtCommand, ec);
//   auto rt = robot.getRtMotionController().lock();
//   rt->startMove(RtControllerMode::jointPosition);
//   rt->setControlLoop<JointPosition>([&] {
//       JointPosition command(target);          // runs on the loop thread
//       if (done) command.setFinished();        // stops the motion
//       return command;
//   });
//   rt->startLoop(true);                        // blocks until finished
//
// Threads: the application's thread starts and stops motion, changes settings
// and starts and stops the loop; the loop thread runs the callback and sends
// the commands. stopLoop and stopMove may come from any thread, the callback
// included (there they only ask: the loop ends when the callback returns and
// sends nothing more). A failure in the loop (the callback's exception, a
// rejected command, a motion fault, a closed state socket) ends the loop, and
// the next stopLoop, blocking startLoop or startLoop raises it after the
// motion has been stopped. Destroying or disconnecting the robot, or
// disconnectNetwork, ends a running loop and stops its motion; a blocking
// startLoop then raises RealtimeMotionException. Once its robot is destroyed,
// every operation of a controller still held raises (or reports 256), and
// the controller keeps none of the robot's connections open nor makes one
// again. The
// calls that start or stop the loop or the motion, from whichever threads,
// take effect one after the other: a stop is never lost to a start on
// another thread, and waits only for the loop that ran when it was called.
// The robot may be destroyed inside the callback even when the application
// holds the controller only through the robot's weak reference: the loop
// keeps the controller alive until the callback has returned.
//
// Values: the library checks the bounded settings (258, ranges stated at each
// setting), matrices that must be homogeneous transforms, the local address,
// and every command before it leaves the loop: a value that is not finite, or
// fewer values than the robot's axes, ends the loop with
// RealtimeMotionException. Every other value (a joint target within the arm's
// reach, a torque, a speed factor's size) goes to the controller, which
// judges it and may end the motion with a fault.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"
#include "tanduSDK/motion_control.h"

namespace qorvex {

class XService;
class DataReceiver;

namespace internal {
struct RtControlAccess;  // the robot's hooks into its controller
}

/// The core of every real-time controller: start and stop of real-time
/// motion, the control loop and the state stream.
template <>
class TANDU_API MotionControl<MotionControlMode::RtCommand> : public BaseMotionControl {
public:
    class TANDU_HIDDEN Impld;

    /// Borrows the robot's real-time connection and state receiver; opens the
    /// UDP command socket, connects the real-time connection (NetworkException
    /// on failure) and announces the command port ("eci.port" {"rt_in"}). A
    /// `localIP` that is no IPv4 address (the socket is an IPv4 one) throws
    /// NetworkException naming it
    /// before anything is opened or sent.
    /// Throws the JSON reader's exception for a tandusdk_config.json that is
    /// not valid JSON.
    MotionControl(std::shared_ptr<XService> service, XService* rtConnection, DataReceiver* receiver,
                  const std::string& localIP);
    /// Stops and joins a loop still running; sends nothing.
    virtual ~MotionControl();

    /// Stops the real-time motion on the controller (a running loop is stopped
    /// and, unless called from the callback, joined first). Any thread.
    /// RealtimeMotionException when the controller refuses.
    void stopMove();
    /// Asks the controller to recover from a real-time fault; never throws.
    void automaticErrorRecovery(std::error_code& ec);
    /// Connects the real-time connection again; 0 when already connected.
    void reconnectNetwork(std::error_code& ec);
    /// Ends a running loop (joined first unless called from the callback)
    /// and stops its motion, then closes the real-time connection and the
    /// command socket. Reports nothing.
    void disconnectNetwork();

    // --- control loop -----------------------------------------------------
    /// Installs the callback the loop calls once per cycle, on the loop
    /// thread; T is JointPosition, CartesianPosition or Torque. Raises the
    /// calling thread's scheduling priority to `priority` (0 = highest
    /// allowed, at most 90) on a real-time kernel; ArgumentException outside
    /// 0..90. With `useStateDataInLoop` each cycle waits for a state packet
    /// (the state stream must be running) and works on the newest one: packets
    /// that queued up while a callback was late are dropped (logged once per
    /// late stretch), and a closed state socket ends the loop with
    /// RealtimeStateException. Otherwise each cycle waits for the receive
    /// time-out. RealtimeStateException while a loop runs.
    ///
    /// What the loop refuses, ending itself with RealtimeMotionException
    /// before the command is sent: a value that is not finite, and a
    /// JointPosition or Torque with fewer values than the robot has axes
    /// (the packet's 7 values are padded with 0 only for axes the robot does
    /// not have; values beyond 7 are cut). Before each call of the callback
    /// the loop checks its connection to the controller: once it is lost the
    /// loop ends with RealtimeMotionException ("...stopped before reaching its
    /// target: the connection to the controller was lost"). A controller
    /// that stays connected but sends nothing does not end the loop: the
    /// callback is then called once per receive time-out.
    template <class Command>
    void setControlLoop(const std::function<Command()>& callback, int priority = 0, bool useStateDataInLoop = false);
    /// Starts the loop thread. A loop that ended by itself is joined first
    /// (its failure, if any, is raised instead of starting). With `blocking`,
    /// waits until the loop ends and raises its failure (RealtimeMotionException
    /// when the robot's destruction or disconnection or disconnectNetwork ended
    /// it, or when the stop of a finished command could not reach the
    /// controller: refused, unanswered or disconnected). RealtimeStateException
    /// without a started motion, without a callback, or with state pacing
    /// while the state stream is not running; std::system_error ("cannot
    /// start the thread of the real-time control loop: ...") when no thread
    /// can be made. Does nothing while a loop runs.
    void startLoop(bool blocking = true);
    /// Ends the loop after its current cycle and joins it; raises the loop's
    /// failure after stopping the motion. From the callback it only asks. Any
    /// thread; does not stop the motion otherwise.
    void stopLoop();

    // --- state stream -------------------------------------------------------
    /// Subscribes to `fields` published every millisecond; returns once the
    /// first packet arrived. Nothing for an empty list or the fields already
    /// received; RealtimeStateException for other fields while receiving or
    /// when no packet comes; RealtimeControlException when refused.
    void startReceiveRobotState(const std::vector<std::string>& fields);
    /// Ends the state stream of the real-time controller; does nothing when it is not running.
    void stopReceiveRobotState();
    /// Copies field `name` (the names and types of BaseRobot's state stream,
    /// tanduSDK/robot.h) of the packet the last updateRobotState decoded: 0,
    /// or -1 when absent or of another type. T: unsigned char, std::uint64_t
    /// (unsigned long on Linux), double, std::array<double, 5|6|7|16>,
    /// std::array<bool, 7|3>. RealtimeStateException with the text of error
    /// 256 ("network connection error" in English) when the stream's socket is closed (before
    /// startReceiveRobotState, after stopReceiveRobotState).
    template <class T>
    int getStateData(const std::string& name, T& value);
    /// Drops the packets waiting in the stream unread and decodes the next
    /// to arrive within 3 ms, if any: the fields then hold the newest state
    /// whatever the caller's pace. When no packet arrives within the 3 ms the
    /// call returns without a sign and the fields keep the values of the
    /// packet decoded before; a caller that must know compares the packet's
    /// time stamp, field "ts" (every packet carries it), with the one it read
    /// before: the same stamp is the same packet.
    /// RealtimeStateException when the stream is not running;
    /// RealtimeMotionException naming the fault for a packet whose error
    /// flags are set (the controller sets them until the arm has recovered).
    void updateRobotState();

protected:
    std::unique_ptr<Impld> d_;

private:
    friend struct internal::RtControlAccess;
};

/// The real-time controller of a robot of work type W with N axes.
template <WorkType W, unsigned short N>
class TANDU_API RtMotionControl : public MotionControl<MotionControlMode::RtCommand> {
public:
    /// Made by the robot (getRtMotionController), over its command channel, real-time connection and state
    /// receiver, for real-time traffic to `localIP`; not for applications to call.
    RtMotionControl(std::shared_ptr<XService> service, XService* rtConnection, DataReceiver* receiver,
                    const std::string& localIP);
    /// Stops a running control loop and waits for its thread (unless destroyed on that thread).
    ~RtMotionControl() override;

    /// Announces the command fields of `mode`, opens the command socket and
    /// starts the motion. RealtimeStateException when a motion is started,
    /// RealtimeParameterException for an impedance or torque mode on an
    /// industrial robot, ArgumentException for a mode outside the five,
    /// RealtimeControlException when the controller refuses.
    void startMove(RtControllerMode mode);
    /// Cut-off of the command low-pass filter, Hz: finite, above 0 and at most
    /// 1000 (1000 switches the filter off); false and unchanged otherwise.
    bool setFilterLimit(bool limit_rate, double cutoff_frequency);
    /// 258 for a length not above 0 (or not finite), 260 for a centre that is
    /// not a homogeneous matrix.
    void setCartesianLimit(const std::array<double, 3>& lengths, const std::array<double, 16>& frame,
                           std::error_code& ec);
    /// 260 for a frame that is not a homogeneous matrix.
    void setEndEffectorFrame(const std::array<double, 16>& frame, std::error_code& ec);
    /// -10141 for a negative mass or one above the robot's payload; 259 for a
    /// value that is not finite.
    void setLoad(const Load& load, std::error_code& ec);

    // --- ready-made moves ---------------------------------------------------
    // Each starts its own motion (joint or Cartesian position), streams one
    // command per cycle from a callback of its own on the loop thread, and
    // blocks until the profile has ended and the motion has stopped (about
    // 400 ms after the last command). Time advances 1 ms per cycle; no cycle
    // allocates. A move returns only when it reached its target and the
    // controller acknowledged its stop. A move cut short (stopLoop or stopMove
    // from another thread, the robot's destruction or disconnection,
    // disconnectNetwork, the real-time connection lost) stops its motion
    // ("stop_move" once, when it can still be sent) and raises
    // RealtimeMotionException: it did not reach its target. A refused or
    // unanswered stop at the target raises RealtimeMotionException once (the
    // stop is sent once); a loop thread that cannot be made raises
    // std::system_error naming the loop after the motion has been stopped.
    // The move's callback is removed on every way out: a later startLoop
    // raises RealtimeStateException until
    // setControlLoop installs a new one; any callback installed before is
    // replaced. ArgumentException, before anything is logged or sent, for a
    // speed factor not above 0 or not finite, for values that are not finite
    // and (MoveL, MoveC) for a pose that is not a homogeneous transform (260).
    // Every failure of startMove or of the loop passes on unchanged.

    /// Joint move from `start` to `target` (rad), all joints arriving together
    /// with the slowest one; speed factor 1 allows 1 rad/s (1.25 rad/s from
    /// joint 5 on) and 2.5 rad/s². Nothing is sent when start equals target.
    void MoveJ(double speed, const std::array<double, N>& start, const std::array<double, N>& target);
    /// Straight line from `start` to `target`, of which only `pos` (and
    /// `elbow` where `hasElbow`) are read; the orientation turns along the
    /// shorter arc and the arm angle moves linearly, all arriving together.
    /// Speed factor 1 allows 1 m/s and 2.5 m/s² along the path. A path of
    /// 1 mm or more sets the pace alone: a large turn on a short path is made
    /// as fast as the path runs (2 mm with a turn of 1 rad turns the whole
    /// radian in about 70 ms); below 1 mm the largest of path (m), turn (rad)
    /// and arm-angle change (rad) sets it. RealtimeParameterException when
    /// only one of the poses carries an arm angle.
    void MoveL(double speed, const CartesianPosition& start, const CartesianPosition& target);
    /// Arc from `start` through the position of `aux` to `target`, the way
    /// through `aux` (up to a full turn); orientation and arm angle as MoveL,
    /// paced by the arc length. The first command is the start pose itself.
    /// RealtimeParameterException, in this order: start and target closer than
    /// 10 um (text ending " start&target"), any two points closer than 0.5 mm,
    /// three points on a line, too small an angle among them, too small a
    /// radius, an arm angle on only one of start and target.
    void MoveC(double speed, const CartesianPosition& start, const CartesianPosition& aux,
               const CartesianPosition& target);
};

/// The real-time controller of a collaborative robot with N axes.
template <unsigned short N>
class TANDU_API RtMotionControlCobot : public RtMotionControl<WorkType::collaborative, N> {
public:
    /// RtMotionControl's constructor.
    using RtMotionControl<WorkType::collaborative, N>::RtMotionControl;
    /// As RtMotionControl's destructor.
    ~RtMotionControlCobot() override;

    // Each reports 258 (nothing sent, and an error line naming the call and
    // the value refused) for a value outside its bounds or not finite, else
    // the controller's answer. Bounds per joint, numbered from 1: the base
    // joints are joints 1 to 4 on 7 axes and joints 1 to 3 on 6 and on 5
    // axes; the joints after them are the wrist (5 to 7, 4 to 6 and 4 to 5).
    /// Joint stiffness, Nm/rad: 0..3000 for the base joints, 0..300 for the
    /// wrist (so joint 4 takes 3000 on 7 axes, at most 300 on 6 and 5).
    void setJointImpedance(const std::array<double, N>& factor, std::error_code& ec);
    /// Cartesian stiffness: 0..3000 N/m for x, y, z, 0..300 Nm/rad for the rotations.
    void setCartesianImpedance(const std::array<double, 6>& factor, std::error_code& ec);
    /// Each in (0, 1000] Hz.
    void setFilterFrequency(double jointFrequency, double cartesianFrequency, double torqueFrequency,
                            std::error_code& ec);
    /// -60..60 N for forces, -30..30 Nm for torques.
    void setCartesianImpedanceDesiredTorque(const std::array<double, 6>& torque, std::error_code& ec);
    /// (0, 1000] Hz.
    void setTorqueFilterCutOffFrequency(double frequency, std::error_code& ec);
    /// Frame of force control; world, tool or path (else 259); 260 for a frame
    /// that is not a homogeneous matrix.
    void setFcCoor(const std::array<double, 16>& frame, FrameType type, std::error_code& ec);
    /// Collision thresholds per joint, Nm, each from 0 to its joint's bound
    /// (else 258): 75, 75, 60, 45, 30, 30, 20 on 7 axes; 75, 75, 45, 30, 30,
    /// 20 on 6; 75, 75, 45, 30, 20 on 5.
    void setCollisionBehaviour(const std::array<double, N>& torqueThresholds, std::error_code& ec);
};

/// The real-time controller of an industrial robot with N axes (position
/// modes only).
template <unsigned short N>
class TANDU_API RtMotionControlIndustrial : public RtMotionControl<WorkType::industrial, N> {
public:
    /// RtMotionControl's constructor.
    using RtMotionControl<WorkType::industrial, N>::RtMotionControl;
    /// As RtMotionControl's destructor.
    ~RtMotionControlIndustrial() override;
};

/// Plans a point-to-point move of up to seven joints: each joint accelerates,
/// cruises and decelerates with continuous velocity and acceleration, and
/// every moving joint is slowed so that all of them start and arrive together
/// with the slowest. Works on displacements from the start: the goal is given
/// here, the start to calculateSynchronizedValues. Not thread-safe; not
/// copyable. A joint whose distance is at most 1e-6 rad stands still.
class TANDU_API JointMotionGenerator {
public:
    /// Maxima for speed factor f: f rad/s (1.25 f from joint 5 on), 2.5 f
    /// rad/s² at start and goal. ArgumentException for a factor not above 0
    /// or a value that is not finite.
    JointMotionGenerator(double speedFactor, std::array<double, 7> goal);
    /// Frees the profile.
    virtual ~JointMotionGenerator();
    JointMotionGenerator(const JointMotionGenerator&) = delete;
    JointMotionGenerator& operator=(const JointMotionGenerator&) = delete;

    /// Replaces the maxima by the given ones times the speed factor, from the
    /// next synchronisation on. ArgumentException (nothing changed) for a
    /// value not above 0 or not finite.
    void setMax(const std::array<double, 7>& maxVelocity, const std::array<double, 7>& maxAcceleration,
                const std::array<double, 7>& maxDeceleration);
    /// Plans the move from `start`. ArgumentException for a value that is not
    /// finite.
    void calculateSynchronizedValues(const std::array<double, 7>& start);
    /// Writes every joint's displacement from the start at `t` seconds; true
    /// once a moving joint has arrived (all arrive together) or when nothing
    /// moves.
    bool calculateDesiredValues(double t, std::array<double, 7>& delta) const;
    /// The duration of the synchronised move, s; 0 before a synchronisation.
    double getTime() const;

private:
    class TANDU_HIDDEN Impl;
    std::unique_ptr<Impl> impl_;
};

/// Plans one path parameter from a start value to a goal with the joint
/// generator's profile (accelerate, cruise, decelerate; velocity and
/// acceleration continuous and zero at both ends). The parameter means what
/// the caller wants: a length in m or an angle in rad. Not thread-safe; not
/// copyable. A distance of at most 1e-6 is no motion.
class TANDU_API CartMotionGenerator {
public:
    /// Maxima for speed factor f: f per s, 2.5 f per s² at start and goal.
    /// ArgumentException for a factor not above 0 or a value that is not finite.
    CartMotionGenerator(double speedFactor, double goal);
    /// Frees the profile.
    ~CartMotionGenerator();
    CartMotionGenerator(const CartMotionGenerator&) = delete;
    CartMotionGenerator& operator=(const CartMotionGenerator&) = delete;

    /// As JointMotionGenerator::setMax.
    void setMax(double maxVelocity, double maxAcceleration, double maxDeceleration);
    /// Plans the profile from `start`; one that finds no motion keeps the
    /// times of the previous plan. ArgumentException when not finite.
    void calculateSynchronizedValues(double start);
    /// Writes the displacement from the start at `t` seconds; true once the
    /// goal is reached or when nothing moves.
    bool calculateDesiredValues(double t, double* displacement) const;
    /// The duration of the profile, s; 0 until a plan found a motion.
    double getTime() const;

private:
    struct TANDU_HIDDEN State;
    std::unique_ptr<State> state_;
};

/// Raises the calling thread for real-time work. Linux: SCHED_FIFO `priority`
/// on a real-time kernel (0 = the highest allowed, at most 90); nothing
/// changes on another kernel. Windows: the process goes to the real-time
/// priority class and the calling thread to the thread priority `priority`
/// (0 = time-critical). A refusal of the system is not reported.
/// ArgumentException outside 0..90, before anything changes.
TANDU_API void setThreadPriority(int priority);

extern template class RtMotionControl<WorkType::collaborative, 5>;
extern template class RtMotionControl<WorkType::collaborative, 6>;
extern template class RtMotionControl<WorkType::collaborative, 7>;
extern template class RtMotionControl<WorkType::industrial, 6>;
extern template class RtMotionControlCobot<5>;
extern template class RtMotionControlCobot<6>;
extern template class RtMotionControlCobot<7>;
extern template class RtMotionControlIndustrial<6>;

}  // namespace qorvex

namespace velmo {

/// First-order low-pass step: a * y + (1 - a) * y_last with
/// a = Ts / (Ts + 1 / (2 pi fc)). ArgumentException for a negative or
/// non-finite sample time, a cut-off not above 0, or non-finite values.
/// A held value (y == y_last) comes out exactly as y.
TANDU_API double lowpassFilter(double sample_time, double y, double y_last, double cutoff_frequency);
/// The same for a row-major 4x4 pose: blended translation, orientation
/// slerped along the shorter arc; the last row is y's. A held pose comes
/// out exactly as y.
TANDU_API std::array<double, 16> cartesianLowpassFilter(double sample_time, std::array<double, 16> y,
                                                        std::array<double, 16> y_last, double cutoff_frequency);

}  // namespace velmo
