#pragma once

#include <any>
#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/export.h"
#include "tanduSDK/motion_command.h"

// Threads (the one statement of the library's thread contract; the README
// and docs/threads.md link here)
//
// What runs where. A connected robot has, per TCP connection to the
// controller (commands, file transfer), an I/O thread that connects and
// reconnects and a reader thread for replies and notifications; a caller
// waiting for its reply reads the connection itself when nobody else is, so
// notifications are also handled on the application's threads inside a
// request, one at a time in arrival order. Its motion queue has a send
// thread and a notification thread. Each update of a watched event runs on
// a short-lived callback thread, at most 64 per robot at once (further
// updates wait, in arrival order, for one of them). A real-time control loop
// (startLoop, the ready-made moves, a pose follower) runs on a thread of its
// own; updateRobotState receives on the calling thread. The process adds one
// log flush worker for all robots, which writes the logs out every 500 ms. A
// program may end with exit() while robots live: their threads go on until
// the process ends.
//
// Callbacks run on those threads: setConnectionHandler on the command
// channel's I/O thread (with true, the connection already reads);
// setEventWatcher on a callback thread per update, with a copy of the
// record, successive updates at the same time and in any order;
// moveExecution on the queue's notification thread, or, for a command that
// could not be sent, on the thread that sent it (the queue's send thread, or
// the application's inside moveAppend). When the connection ends, each
// command in flight (sent and not reported finished, or still waiting to be
// sent) is reported to moveExecution once, with 256 and reachTarget false:
// on the queue's send thread as soon as the loss is known (the controller
// gone, whether it comes back or not), and for a connection the program
// closes itself inside connectToRobot or disconnectFromRobot, before the
// call returns: on the send thread, which learns of the close as of a loss,
// or else on the calling thread. setMotionControlMode to RtCommand or
// NrtQLTask, which shuts the queue down, reports each the same way with 262,
// on the calling thread before it returns, the new mode already in force (a
// move appended there is refused with 262). A destruction reports none of
// its own.
// Exceptions a callback throws are logged and dropped.
//
// What a callback may call: any method of any robot, moveAppend and the
// lifecycle calls (connectToRobot, disconnectFromRobot,
// setMotionControlMode, destruction) included, but it must not wait for the
// thread that disconnects or destroys its robot. Lifecycle calls on one
// robot take their turns, in the order they began. One made inside a
// callback that could wait for a callback waiting for it (a callback of its
// robot on another thread is itself inside a lifecycle call; or it runs in
// its own robot's callback while another thread's lifecycle call on the
// robot is under way) is refused with 255, sending nothing
// (connectToRobot(remoteIP, localIP) throws InvalidOperationException); a
// destruction so made returns at once and ends on a thread of its own, as
// does one made in the robot's moveExecution callback on the queue's thread
// or in its connection handler.
//
// What the end waits for: disconnectFromRobot and the destructor close the
// command connection (a destruction leaves it open while a model,
// force-control or welding object the robot handed out holds it), drop the
// event updates still waiting for a thread, and wait until every running
// callback of the robot (event, moveExecution, the real-time loop's, the
// connection handler) has returned, but for the one they are made in, whose
// code runs on after they return. Meanwhile what a callback calls on the
// robot fails (255 for a lifecycle call, 256 for a request) and sends
// nothing, and a request still waiting for its reply gives up at once (263).
// An end on a thread of its own waits there for all of them;
// BaseRobot::waitForRobotEnds waits for such ends.
//
// Concurrent calls. The request methods (state queries, I/O, settings, moveAppend and the other motion
// requests) may be called from several threads at once, each a request of its own matched to its reply;
// getStateData may run beside updateRobotState. One thread drives a robot's life: construction, the lifecycle
// calls, startReceiveRobotState, stopReceiveRobotState and destruction run neither at the same time as each other
// nor as other calls on that robot, except that stopReceiveRobotState may run beside updateRobotState and
// getStateData: it interrupts a wait in updateRobotState, which then raises RealtimeStateException (as every later
// updateRobotState does until the stream starts again).
//
// Values
// The library itself checks enum values, numbers that are not finite, joint lists against the robot's axes
// (fewer values than axes are refused, an empty list too unless the call says it leaves the choice to the
// controller; more go as given, for external axes), axis indices, and the ranges stated call by call below
// ("else 258", "else 259"); what it refuses is never sent. Each refusal writes one error line, in place of the
// call's end line, to the process-wide log and the robot's: "<call> refused, <field>: <reason> (<code>)", <call>
// being the method called. A few keep a line of their own for a value outside their range: a project rate
// ("setProjectRunningOpt 1.5 over-range (258,...)"), a network tolerance, a force sensor's axis, a singularity
// method the robot does not offer, the I/O panel's bus checks (at info level), the real-time controller's bounded
// settings ("setJointImpedance [...] exceed limit"), its frames that are no transform and its load beyond the
// payload; a value of theirs that is not finite takes the common form. Every other value (a speed, a zone's size, a
// name, a target's reach, an interval, a radius) goes to the controller as given, which judges it and answers with its
// own code.
//
// File names
// The library reads tandusdk_config.json and user_log_settings.json in the working directory, writes its logs
// to the folders those name (logs/ and _qorvex_log_/ by default) and uploads the archive importProject is given.
// Every file name it takes or reads as a narrow string is UTF-8 on Windows (not the ANSI code page): a program
// built with MSVC passes u8"..." texts or converts its ANSI or wide names to UTF-8 first. Paths may be longer
// than MAX_PATH there. Elsewhere a name is the bytes the system takes.
//
// Windows: a DLL (a plug-in) linking the library may be unloaded at any time; once a robot has connected or a
// thread has made a request, the library's own DLL stays loaded until the process ends (its log flush thread and
// its threads' objects outlive the plug-in), so the unload returns at once and threads that called it may end
// later. A robot the plug-in still holds must be destroyed before the unload; its destruction waits for its event
// callbacks, so none of the plug-in's code runs on the library's threads once it has returned (unless the robot
// was destroyed from inside one of its own callbacks, see "Threads" above). The same holds for a shared object
// unloaded with dlclose elsewhere.
//
// fork (POSIX): the child of a process that has robots may make robots of its own and use them. The parent's
// robots are unusable in the child (their threads and connections belong to the parent): the child neither calls
// nor destroys them, and ends with _exit (or exec) while they exist. Whatever the parent's threads do with robots
// at the fork, a fork waits for the library's log writes under way to end, so the child finds the library's locks
// free. The host's own spdlog loggers and sinks, whose pattern every new robot sets, and a sink the host adds to
// the "model" logger, are the host's to keep free across its forks.

namespace qorvex {

class ArcWelding;   // tanduSDK/arc_welding.h
class BaseWelding;  // tanduSDK/welding.h

/// Information record of one event: key name to value (types per event).
using EventInfo = std::unordered_map<std::string, std::any>;
/// Called for every update of a watched event: on a thread of its own, except for Event::moveExecution, whose callback
/// runs on the motion queue's threads, in moveAppend, or in a connectToRobot, disconnectFromRobot or
/// setMotionControlMode that leaves moves in flight unfollowed (see "Callbacks" above).
using EventCallback = std::function<void(const EventInfo&)>;

/// The base of every robot class: connection, events, state queries, power
/// and modes. Robot classes derive from it virtually; it is not constructed
/// on its own.
///
/// Every method taking a trailing std::error_code reports controller and
/// channel failures there and then returns the zero value of its result.
/// A method taking an enum reports 259, having sent nothing, for a value the
/// enum does not name (an integer cast to it); the `unknown` members are
/// what getters report and no method takes them.
class TANDU_API BaseRobot : public Base<BaseRobot> {
public:
    class TANDU_HIDDEN Impl;

    /// Stops a running non-real-time motion, then closes the robot's
    /// connections for good (the command channel stays open while an object
    /// handed out that outlives the robot holds it: a model, a welding or
    /// force-control object) and waits for the callbacks still running (see
    /// "Threads" above); while it waits, a call such a callback makes on
    /// the robot fails (a lifecycle call with 255, a request over the closed
    /// channel with 256) and sends nothing. Never throws.
    virtual ~BaseRobot();

    /// Waits until every robot whose end went on on a thread of its own
    /// (destroyed inside one of its callbacks, see "Threads" above) has
    /// ended: its callbacks have returned and its connections are closed.
    /// A program calls it before it destroys what such a callback may still
    /// use (another robot it calls), and before it unloads the library.
    /// Returns true once none is ending; false at once, waiting for nothing,
    /// inside a callback of a robot, which such an end may be waiting for.
    /// Any thread; never throws.
    static bool waitForRobotEnds() noexcept;

    BaseRobot(const BaseRobot&) = delete;
    BaseRobot& operator=(const BaseRobot&) = delete;

    // --- connection -------------------------------------------------------
    /// Called with true on every connection and false on every loss, on the
    /// command channel's thread (see Callbacks above). On a connection the
    /// channel made again by itself, the local address (and in RtCommand
    /// mode the real-time controller's command port) has been announced
    /// again and a state stream asked for again by the time it is called
    /// (see Robot_T's constructor in tanduSDK/robot_types.h).
    void setConnectionHandler(const std::function<void(bool)>& handler);
    /// Stops a moving robot, then closes every connection and only then
    /// waits for the callbacks still running, the connection handler
    /// included (see "Threads" above); the state stream ends. The robot can
    /// connect again. Never throws.
    void disconnectFromRobot(std::error_code& ec) noexcept;

    // --- events -------------------------------------------------------------
    /// Watches `event`: `callback` runs on every update (on the threads named in "Threads" above) and queryEventInfo
    /// reads its latest record. 259 for a value Event does not name, before anything is sent.
    void setEventWatcher(Event event, const EventCallback& callback, std::error_code& ec);
    /// The latest record of a watched event; an empty record with 272 for an event not watched, 255 for
    /// moveExecution before the first connection, 259 for a value Event does not name.
    EventInfo queryEventInfo(Event event, std::error_code& ec);

    // --- state queries --------------------------------------------------------
    /// The robot's id, controller MAC and version, model name and axis count.
    Info robotInfo(std::error_code& ec) const;
    /// The motors' power state; unknown on failure.
    PowerState powerState(std::error_code& ec) const;
    /// Manual or automatic; unknown on failure.
    OperateMode operateMode(std::error_code& ec) const;
    /// What the robot is doing (idle, jogging, moving, ...); unknown on failure.
    OperationState operationState(std::error_code& ec) const;
    /// Joint positions, rad, the robot's axes then its external axes (a rail in m); empty on failure (257 for a
    /// reply that is no list).
    std::vector<double> jointPos(std::error_code& ec);
    /// Joint velocities, rad/s (a rail m/s), laid out as jointPos; empty on failure.
    std::vector<double> jointVel(std::error_code& ec);
    /// The flange in the base frame (flangeInBase) or the tool end in the reference frame (endInRef), as [X, Y, Z,
    /// Rx, Ry, Rz] in m and rad; zeros on failure.
    std::array<double, 6> posture(CoordinateType ct, std::error_code& ec);
    /// As posture, with the configuration data and external axes the controller reports; all zeros and empty on
    /// failure.
    CartesianPosition cartPosture(CoordinateType ct, std::error_code& ec);
    /// The controller's DH parameters of the arm (`get_nominal`: the nominal ones, not the calibrated); empty on
    /// failure, the controller's code in `ec`.
    std::vector<double> getRobotCfg_DHparam(bool get_nominal, std::error_code& ec);
    /// The library's version as a short text; sends nothing, never fails.
    static std::string sdkVersion();

    // --- services handed out ------------------------------------------------------
    /// The arc-welding service over this robot's command channel (include
    /// tanduSDK/arc_welding.h to use it); sends nothing, and stays usable
    /// after the robot is gone.
    ArcWelding arcWelding();
    /// The weaving, laser-tracking and weld-offset service over this robot's
    /// command channel (include tanduSDK/welding.h to use it); sends nothing,
    /// and stays usable after the robot is gone.
    BaseWelding welding();

    // --- power and modes --------------------------------------------------------
    /// Switches the motors on or off.
    void setPowerState(bool on, std::error_code& ec);
    /// manual or automatic; 259 for unknown or a value the enum does not name.
    void setOperateMode(OperateMode mode, std::error_code& ec);
    /// 259 for a value the enum does not name, before anything is sent. Into
    /// Idle or NrtCommandMode the motion queue starts with a reset of the
    /// controller's queue: refused, its code is reported, the mode is
    /// switched all the same, and the queue stays off until moveStart brings
    /// it up (moveAppend reports 255 meanwhile). Into RtCommand (once the
    /// controller has accepted it) or NrtQLTask the queue shuts down, and
    /// each move still in flight reaches the moveExecution callback once,
    /// with 262 and reachTarget false, before this returns.
    void setMotionControlMode(MotionControlMode mode, std::error_code& ec);
    /// Switches the controller's input simulation on or off (what setDI needs).
    void setSimulationMode(bool state, std::error_code& ec);
    /// Clears the servo alarms; the controller answers -1 when an alarm cannot be cleared.
    void clearServoAlarm(std::error_code& ec);
    /// Tells the controller whether a teach pendant is in use.
    void setTeachPendantMode(bool enable, std::error_code& ec);
    /// What the controller does when its operator panel disconnects (`behaviour`, as the controller numbers them)
    /// once `detect_time` has passed; values go as given, the controller judges them.
    void setHmiDisconnectBehaviour(int behaviour, int detect_time, std::error_code& ec);
    /// The values setHmiDisconnectBehaviour sets; left as passed on failure (257 for a reply that is no
    /// object).
    void getHmiDisconnectBehaviour(int& behaviour, int& detect_time, std::error_code& ec);

    // --- real-time state stream ----------------------------------------------------
    // startReceiveRobotState (robot_types.h) subscribes to named fields; the
    // controller then sends one packet of them every interval, and the
    // library keeps the packets in the order they arrive, unread, in the
    // stream's socket. The stream has no thread: each updateRobotState takes
    // and decodes the next packet waiting, the oldest, and getStateData
    // copies a field of the packet the last updateRobotState decoded. A
    // program that calls updateRobotState less often than the controller
    // sends reads older and older packets, as many behind as the system's
    // socket buffer holds (the system drops what arrives beyond it): after
    // the arm moved it may still read the joints from before the move. So
    // call it at the stream's rate, as a loop paced by the stream does, or
    // subscribe at an interval the program keeps up with. (The real-time
    // controller's updateRobotState instead drops what waits and takes the
    // next packet to come.)
    //
    // Fields, by name (N = the robot's axes: std::array<double, N>, with
    // the 7-axis table on 3- and 4-axis robots; "ddq_m", "pos_vel_m",
    // "pos_acc_m" and "io_keypad" not on 5-axis robots):
    //  "ts" std::uint64_t time stamp; "errors" the motion error flags (read
    //  through the exception updateRobotState raises for them);
    //  "q_m", "q_c" measured and commanded joint positions, rad; "dq_m",
    //  "dq_c" their velocities, rad/s; "ddq_m", "ddq_c" accelerations;
    //  "pos_m", "pos_c" measured and commanded flange pose in the base frame,
    //  std::array<double, 16>, a homogeneous matrix row by row, m;
    //  "pos_abc_m" the measured pose as X, Y, Z, Rx, Ry, Rz (6 values);
    //  "pos_vel_m", "pos_vel_c", "pos_acc_m", "pos_acc_c" Cartesian
    //  velocities and accelerations (6 values);
    //  "ex_q_m", "ex_dq_m", "ex_motor_m" external axes' positions (rad, a
    //  rail m), velocities and motor positions (6 values, the first as many
    //  as the robot has external axes valid);
    //  "psi_m", "psi_c", "psi_vel_c", "psi_acc_c" arm angle, rad (double);
    //  "tau_m", "tau_c", "tau_filtered_m", "tau_vel_c" joint torques, Nm (N);
    //  "tau_ext_base", "tau_ext_stiff" external force and torque in the base
    //  and the stiffness frame (6 values);
    //  "theta_m", "theta_vel_m", "motor_tau", "motor_tau_filtered" motor
    //  positions, velocities and torques (N);
    //  "motion_mode", "control_mode" unsigned char; "weld_current" double;
    //  "io_keypad" std::array<bool, 7>; "weaving_state" std::array<bool, 3>.

    /// Copies field `name` of the packet the last updateRobotState decoded
    /// (not the newest the controller sent; see above): 0, or -1 when there
    /// is no such field or it has another type. T is one of unsigned char,
    /// std::uint64_t (unsigned long on Linux), double, std::array<double,
    /// 5|6|7|16>, std::array<bool, 7|3> or std::vector<double> (any double
    /// array). Throws RealtimeStateException with the text of error 256 ("network
    /// connection error" in English) when the stream's socket is not open: before startReceiveRobotState, after
    /// stopReceiveRobotState and after a disconnection.
    template <class T>
    int getStateData(const std::string& name, T& data);
    /// Takes the next packet waiting in the stream, in arrival order, and
    /// decodes it; waits up to `timeout` when none is waiting. Returns the
    /// bytes received, 0 when nothing came. Throws RealtimeStateException
    /// when the stream is not started, or is stopped on another thread during
    /// the wait (see "Concurrent calls" above); RealtimeMotionException
    /// naming the fault for a packet whose error flags are set, which the
    /// controller sends until the arm has recovered (the fields after the
    /// flags then keep the values of the packet before);
    /// RealtimeControlException for a packet that cannot be decoded.
    unsigned updateRobotState(std::chrono::nanoseconds timeout);
    /// Ends the state stream: the controller stops publishing and the stream's socket closes. Events and their
    /// callbacks go on; it waits for none of them. Does nothing when the stream is not running; never throws.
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
    /// Jogs in `space` along axis or direction `index` (in joint space the
    /// axis, counted from 0; in Cartesian spaces 0..5 are X, Y, Z, Rx, Ry,
    /// Rz) at `rate` of full speed, by steps of `step`: millimetres in the
    /// Cartesian spaces, degrees in joint space, no upper bound (the
    /// controller stops where the arm cannot go on); `direction` true is the
    /// positive way. End it with stop(). 258 for `rate` outside
    /// 0.01..1, `step` not above 0, or in joint space an `index` naming no
    /// axis of the robot; 259 for a `rate` or `step` that is not finite, or
    /// a `space` JogOpt::Space does not name. Other indices go as given.
    void startJog(JogOpt::Space space, double rate, double step, unsigned int index, bool direction,
                  std::error_code& ec);
    /// Subscribes again to the controller's motion feedback.
    void resetMoveInfoWatch(std::error_code& ec);

    /// Queues 1 to 100 commands as one request; cmdID receives the id under
    /// which their execution is reported. 262 unless the motion-control mode
    /// is Idle or NrtCommandMode; 259 for another count, or for a value that
    /// must not reach the arm (non-finite numbers, a negative speed or zone
    /// other than -1, a field outside the range its command documents, an
    /// offset or rotation type its enum does not name, a MoveAbsJCommand
    /// target with fewer joints than the robot has axes; more are sent as
    /// given). A wire feed or retract is held to the times feedOnWire and
    /// feedBackWire take. Command is MoveAbsJCommand, MoveJCommand, MoveLCommand,
    /// MoveCCommand, MoveCFCommand, MoveSPCommand, PulseLCommand or one of
    /// the welding moves of ArcWelding (WMoveL-, WMoveC-, WMoveCF- and
    /// WMoveLPendulumCommand); the single form also takes MoveWaitCommand and
    /// the welding process commands (ArcOnCommand to SegOffCommand). A failed
    /// immediate send of a welding command is always reported in ec.
    ///
    /// 255, with nothing sent and cmdID unchanged, also while the motion
    /// queue is off because the controller refused the reset that starts it
    /// (when the robot connected, or at the last moveStart or switch to
    /// NrtCommandMode): bringing the queue up resets the controller's queue,
    /// which would drop the command without a word. moveStart tries that
    /// reset again and, once the controller takes it, appends go through;
    /// on an empty queue it then reports 768 as usual. A robot that never
    /// met such a refusal, or was disconnected, appends as described above.
    template <class Command>
    void moveAppend(const std::vector<Command>& cmds, std::string& cmdID, std::error_code& ec);
    /// As the list form above, for a braced list of commands.
    template <class Command>
    void moveAppend(std::initializer_list<Command> cmds, std::string& cmdID, std::error_code& ec);
    /// As the list form above, for one command (also MoveWaitCommand and the welding process commands).
    template <class Command>
    void moveAppend(const Command& cmd, std::string& cmdID, std::error_code& ec);

    /// Executes 1 to 100 commands at once, outside the queue, then continues
    /// motion. A refusal of the controller is reported and nothing is
    /// continued. The values are checked as moveAppend checks them (259,
    /// nothing sent). Command is MoveAbsJCommand, MoveJCommand, MoveLCommand,
    /// MoveCCommand, MoveCFCommand or MoveSPCommand.
    ///
    /// The continue is answered as moveStart's is: 0 once the motion runs,
    /// else the controller's code (-17 with the motors off, -20 while
    /// hand-guided; 768 for -1), in ec and in the "executeCommand" log line.
    /// A controller that refuses to continue still holds the commands; they
    /// are then dropped as moveReset drops them (with any appended commands
    /// not yet started), so that no later moveStart sets them going. After a
    /// time-out (263) or a lost connection (256) nothing is known of the
    /// motion, and nothing is dropped.
    template <class Command>
    void executeCommand(const std::vector<Command>& cmds, std::error_code& ec);
    /// As the list form above, for a braced list of commands.
    template <class Command>
    void executeCommand(std::initializer_list<Command> cmds, std::error_code& ec);

    /// Adds a command to the controller's sample path; 770 when it is full;
    /// 259, nothing sent, for a command moveAppend would refuse.
    /// Command is MoveAbsJCommand, MoveJCommand, MoveLCommand, MoveCCommand or
    /// MoveCFCommand.
    template <class Command>
    void addSamplePathCommand(const Command& cmd, std::error_code& ec);
    /// The sampled points of the path, as the controller computes them; 768
    /// when it holds none; 259, nothing sent, for a `percent` that is not
    /// finite.
    std::vector<std::vector<double>> getSamplePathResult(double percent, std::error_code& ec);

    // --- digital and analogue I/O ------------------------------------------------
    // A signal is board `board`, port `port`; the controller checks both.
    /// Digital input DI<board>_<port>; false on failure.
    bool getDI(unsigned board, unsigned port, std::error_code& ec);
    /// Digital output DO<board>_<port>; false on failure.
    bool getDO(unsigned board, unsigned port, std::error_code& ec);
    /// Analogue input AI<board>_<port>, in the unit the controller reads it in; 0 on failure.
    double getAI(unsigned board, unsigned port, std::error_code& ec);
    /// Only while input simulation is on (setSimulationMode); -10030 otherwise.
    void setDI(unsigned board, unsigned port, bool state, std::error_code& ec);
    /// -14501 when the signal is bound as a system signal.
    void setDO(unsigned board, unsigned port, bool state, std::error_code& ec);
    /// Sets analogue output AO<board>_<port> to `value`, in the output's own unit (its range is the
    /// controller's to judge); -14501 as setDO; 259 for a non-finite value, nothing sent.
    void setAO(unsigned board, unsigned port, double value, std::error_code& ec);

    // --- registers ---------------------------------------------------------------------
    /// T is bool, int, float or a std::vector of them. A scalar reads element
    /// `index` of register `name`; a vector reads (or replaces) the whole
    /// register and ignores `index`. 259 when the value is of another kind,
    /// -17001 / -17002 when the controller refuses the read / array write.
    template <class T>
    void readRegister(const std::string& name, unsigned index, T& value, std::error_code& ec);
    /// Writes `value` to register `name` as readRegister reads it: a scalar into element `index`, a vector over the
    /// whole register.
    template <class T>
    void writeRegister(const std::string& name, unsigned index, T value, std::error_code& ec);

    // --- rail ----------------------------------------------------------------------------
    /// One rail parameter by name (metres, m/s, ...; the controller's
    /// millimetres are converted). T is double, int, bool, std::string,
    /// std::vector<double> (the two-value names "softLimit" and "range") or
    /// Frame ("baseFrame"). 259 for a name the type does not take.
    template <class T>
    void getRailParameter(const std::string& name, T& value, std::error_code& ec);
    /// Sets one rail parameter, in the units and types getRailParameter reads (converted to the controller's
    /// millimetres); 259 for a name the type does not take.
    template <class T>
    void setRailParameter(const std::string& name, T value, std::error_code& ec);

    // --- tools, work objects and base frame ------------------------------------------------
    /// Tools and work objects of the loaded project, ordered by name.
    std::vector<WorkToolInfo> toolsInfo(std::error_code& ec);
    /// The work objects of the loaded project, ordered by name; empty on failure.
    std::vector<WorkToolInfo> wobjsInfo(std::error_code& ec);
    /// The tool set in effect for the library's motion commands.
    Toolset toolset(std::error_code& ec) const;
    /// Makes `toolset` the one in effect for the library's motion commands.
    void setToolset(const Toolset& toolset, std::error_code& ec);
    /// Composes the tool set from a tool and a work object of the loaded
    /// project, sets it and returns it; -50501 when the controller cannot.
    Toolset setToolset(const std::string& toolName, const std::string& wobjName, std::error_code& ec);
    /// The robot's base frame in the world, [X, Y, Z, Rx, Ry, Rz] in m and rad; zeros on failure (257 for a
    /// reply that holds no frame).
    std::array<double, 6> baseFrame(std::error_code& ec) const;
    /// Takes effect after the controller restarts.
    void setBaseFrame(const Frame& frame, std::error_code& ec);

    // --- speeds, zones, acceleration and motion cache -------------------------------------
    /// Points kept in flight at the controller, clamped to 1..300.
    void setMaxCacheSize(int number, std::error_code& ec);
    /// mm/s, for queued commands that give no speed; 0 or more (else 259,
    /// nothing sent; the controller judges the upper end).
    void setDefaultSpeed(int speed, std::error_code& ec);
    /// mm, for queued commands that give no zone; 0 or more (else 259,
    /// nothing sent; the controller judges the upper end).
    void setDefaultZone(int zone, std::error_code& ec);
    /// Ratio of the programmed speed (the controller takes 0.01..1).
    void adjustSpeedOnline(double scale, std::error_code& ec);
    /// Factors of the controller's preset acceleration and jerk (it takes `acc` 0.2..1.5 and `jerk` 0.1..2 and
    /// clamps others); 259, nothing sent, for a value that is not finite. A change during a motion applies from the
    /// next command on.
    void adjustAcceleration(double acc, double jerk, std::error_code& ec);
    /// The factors adjustAcceleration sets; left as passed on failure (-260 for a reply that is not the two
    /// numbers).
    void getAcceleration(double& acc, double& jerk, std::error_code& ec);
    /// true: Cartesian targets must be reached with their configuration data.
    void setDefaultConfOpt(bool forced, std::error_code& ec);

    // --- path checks ---------------------------------------------------------------------------
    // `start_joint` (radians) guides the controller's choice among the
    // solutions at the start; an empty list leaves the choice to the
    // controller (sent as an empty "near"). Each form reports 259, nothing
    // sent, for a non-empty `start_joint` with fewer values than the robot
    // has axes (more go as given: external axes) or a number that is not
    // finite; the controller judges reachability.

    /// Joint angles at `target` of the line from `start`; on failure as many
    /// zeros as `start_joint` has.
    std::vector<double> checkPath(const CartesianPosition& start, const std::vector<double>& start_joint,
                                  const CartesianPosition& target, std::error_code& ec);
    /// Lines from points[0] through the others; on a failure that names the
    /// failing point, its index in `points`, else 0. `points` needs the start
    /// and at least one target: fewer than 2 points give 259, nothing sent.
    int checkPath(const std::vector<double>& start_joint, const std::vector<CartesianPosition>& points,
                  std::vector<double>& target_joint_calculated, std::error_code& ec);
    /// Arc through `aux`, or with a non-zero `angle` a full circle of that angle.
    std::vector<double> checkPath(const CartesianPosition& start, const std::vector<double>& start_joint,
                                  const CartesianPosition& aux, const CartesianPosition& target, std::error_code& ec,
                                  double angle = 0.0, MoveCFCommand::RotType rot_type = MoveCFCommand::constPose);

    // --- robot-language projects -------------------------------------------------------------------
    /// The robot-language projects on the controller and their tasks; -260 for a reply that is no list.
    std::vector<QLProjectInfo> projectsInfo(std::error_code& ec);
    /// Needs motion-control mode NrtQLTask (else 262).
    void loadProject(const std::string& name, const std::vector<std::string>& tasks, std::error_code& ec);
    /// Sets the loaded project's program pointer to its main entry; 262 unless in NrtQLTask mode.
    void ppToMain(std::error_code& ec);
    /// Runs the loaded project; 262 unless in NrtQLTask mode.
    void runProject(std::error_code& ec);
    /// Pauses the running project; 262 unless in NrtQLTask mode.
    void pauseProject(std::error_code& ec);
    /// `rate` 0.01..1 (else 258; 259 when not finite); `loop` runs the
    /// project repeatedly.
    void setProjectRunningOpt(double rate, bool loop, std::error_code& ec);
    /// Uploads the project archive (a .zip) at `path` (UTF-8 on Windows, see
    /// "File names" above) and returns the name the controller stored it
    /// under; -279 when nothing is at `path`.
    std::string importProject(std::string path, bool overwrite, std::error_code& ec,
                              unsigned long maxSize = 100ul * 1024 * 1024);
    /// Removes project `name` from the controller (`removeAll`: every project); a negative answer of the controller
    /// is reported in `ec`.
    void removeProject(std::string name, std::error_code& ec, bool removeAll = false);

    // --- task scheduler -------------------------------------------------------------------------------
    /// Switches the controller's task scheduler on or off.
    void enableSched(bool enable, std::error_code& ec);
    /// Whether the task scheduler is on; false on failure (-260 for a reply that is no flag).
    bool getSchedEnableStatus(std::error_code& ec);
    /// Starts (true) or stops accepting reservations of the scheduler's stations; the controller takes a start
    /// only while the scheduler is on and the robot powered and in automatic mode. Stations already reserved
    /// still run after a stop.
    void registerEnableSched(bool enable, std::error_code& ec);
    /// Whether reservations are accepted; false on failure, as getSchedEnableStatus.
    bool getSchedRegisterEnableStatus(std::error_code& ec);
    /// Replaces the settings of all eight scheduler stations.
    void setSched(const SchedSetting& scheds, std::error_code& ec);
    /// The settings of the eight scheduler stations.
    SchedSetting getSchedSetting(std::error_code& ec);
    /// The run state of each scheduler station.
    std::vector<SchedStatus> getSchedStatus(std::error_code& ec);
    /// Reserves station `sched_id` (1..8; the controller judges it) to run its project; only while
    /// reservations are accepted.
    void registerSched(int sched_id, std::error_code& ec);
    /// Cancels the reservation of station `sched_id`; what that does, schedAdvancedSetting chooses.
    void unregisterSched(int sched_id, std::error_code& ec);
    /// Cancels the reservations of all stations.
    void unregisterAllSched(std::error_code& ec);
    /// Sets the loop counts of all stations back to 0.
    void clearSchedCount(std::error_code& ec);
    /// "pause_project" or "unregister".
    void schedAdvancedSetting(const std::string& cancelBehavior, std::error_code& ec);

    // --- non-real-time state publisher ------------------------------------------------------------------
    /// Configures and starts the controller's state publisher (its own port;
    /// `port` is only logged). 264 when it already runs.
    void startReceiveRobotState_Nrt(std::chrono::nanoseconds interval, std::error_code& ec,
                                    const std::vector<std::string>& extend_fields = {}, int port = 16666);
    /// Stops the controller's state publisher.
    void stopReceiveRobotState_Nrt(std::error_code& ec);
    /// The publisher's state (0 listening, 2 connected, 3 closed; -1 on
    /// failure) and its clients' addresses.
    int queryStateDataPublisherServerInfo(std::vector<std::string>& client_addr, std::error_code& ec);

    // --- time, reboot, recovery and controller log -----------------------------------------------------
    /// Names the NTP server the controller synchronises its clock with.
    void configNtp(const std::string& server_ip, std::error_code& ec);
    /// Synchronises the controller's clock with the NTP server now (waits up to 12 s).
    void syncTimeWithServer(std::error_code& ec);
    /// Restarts the controller; the controller's code in `ec`.
    void rebootSystem(std::error_code& ec);
    /// item 1: recovery from an emergency stop (else 259).
    void recoverState(int item, std::error_code& ec);
    /// The newest `count` (clamped to 1..10) controller log entries of the
    /// given levels, newest first; 259, nothing sent, for a level
    /// LogInfo::Level does not name.
    std::vector<LogInfo> queryControllerLog(unsigned int count, const std::set<LogInfo::Level>& level,
                                            std::error_code& ec);

protected:
    BaseRobot();

    std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
