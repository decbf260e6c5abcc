#pragma once

// Orders one robot's lifecycle calls (connectToRobot, disconnectFromRobot,
// setMotionControlMode, the robot's deletion) against its other calls, and
// against those of the objects it hands out (force control, welding, arc
// welding, models), which share its connection. The library lets one thread
// drive a robot's life while no other call runs on it; Python threads reach
// a robot at once since the adapters release the interpreter lock.
//
// The rule, for every call that reaches the controller, whatever its thread
// and whatever object it goes through: while a lifecycle call is under way
// (waiting for its turn or running), a call that may change the robot (its
// motion, mode, connection, outputs or settings) is refused at once with
// its documented error (code 255, or RuntimeError where the method raises)
// and sends nothing, as is another lifecycle call; a call that only reads
// waits for the lifecycle call's end. Every call is of the changing kind unless its binding declares it
// reading (RobotCall::reading): a method added later is refused beside a
// lifecycle call until someone has checked that it only reads.
//
// A lifecycle call waits only for the calls already under way; new calls
// wait or are refused behind it, so it gets its turn however busy the other
// threads and however frequent the robot's event callbacks are. Callbacks
// open the gate to no other thread.
//
// A thread that delivers one of the robot's events (the motion queue's, an
// event callback's) may be the very thread a lifecycle call joins, so its
// calls never wait at the gate: a reading call passes without it, a
// changing call holds it shared, and a lifecycle call runs without waiting
// for the calls under way.
// A callback may hand a call to another thread and wait for it: a reading
// call that waits at the gate while a lifecycle call holds it and an event
// is being delivered is refused rather than left waiting, since the
// lifecycle call may be waiting for that delivery.
// The state stream's reads and its stop (updateRobotState,
// stopReceiveRobotState) skip the gate too: the library stops a stream
// safely while it is read, and a stop must be able to end a read that waits.
//
// A robot belongs to the process that made it: in the child of a fork its
// threads and connection are the parent's, so every call on it (or on an
// object it handed out) raises RuntimeError before anything is sent or
// joined, and its deletion there leaves the parent's objects alone
// (robot_holder.h).
//
// The gate is taken and let go with the interpreter lock released, so a call
// waiting at it never holds the lock that the holder needs to return. On the
// main thread Ctrl-C ends the wait (call_interruption.h).
//
// Each robot's gate also keeps the controller address the robot was last
// given, so that the robot's deletion on a thread of its own can hold back
// new connections to that controller (robot_holder.h).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "robot_holder.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

class RobotGate {
public:
    /// How a call came through: it holds the gate, or holds nothing because
    /// it was refused (above) or Ctrl-C ended its wait (call_interruption.h).
    enum class Entry { entered, refused, interrupted };

    RobotGate();

    /// An ordinary call, not on a delivering thread when `reading`: a
    /// reading call waits while a lifecycle call is under way, a changing
    /// call is refused then.
    Entry enterShared(bool reading);
    void leaveShared();
    /// A lifecycle call: waits until the calls under way have returned, or,
    /// unless `waits` (on a delivering thread, for a robot's deletion), runs
    /// at once. Refused beside another lifecycle call.
    Entry enterAlone(bool waits);
    void leaveAlone(bool waited);

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins();
    void deliveryEnds();

    /// Whether the gate was made in another process than this one: this
    /// process is the child of a fork.
    bool madeInAnotherProcess() const;

    void setAddress(const std::string& address);
    std::string address() const;

private:
    // Waits on changed_ until `ready`; false when Ctrl-C ended the wait.
    template <class Ready>
    bool waitUntil(std::unique_lock<std::mutex>& lock, Ready ready);
    bool lifecycleUnderway() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int shared_ = 0;
    bool alone_ = false;
    int aloneInDeliveries_ = 0;  // lifecycle calls running without having waited
    int deliveries_ = 0;
    int waiting_ = 0;            // calls waiting in enterShared or enterAlone
    int lifecyclesWaiting_ = 0;  // of them, those in enterAlone
    const unsigned process_;     // processGeneration() when made
    std::string address_;
};

/// The end of the docstring of every robot class and of the classes of the
/// objects a robot hands out: the rule above, for Python programs.
inline constexpr const char* kGateNote =
    "\n\n机器人的连接、断开、运动控制模式切换或删除进行期间, 经本对象可能改变机器人 (运动、模式、连接、输出、设置) "
    "的调用"
    "不执行、不发送请求, ec 置为 255 (无 ec 的方法抛出 RuntimeError); 只读的调用等待其结束。"
    "对象只能在创建它的进程中使用: fork 出的子进程中调用父进程的对象抛出 RuntimeError, 删除时不做任何操作。";

/// The gate of `robot`, made on first use (makeRobot makes it with the
/// robot); it lives until beginRobotDeletion and as long as a call, a callback
/// or an object the robot handed out holds it.
std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot);

/// As robotGate; throws MadeInAnotherProcess in the child of a fork.
std::shared_ptr<RobotGate> gateInThisProcess(const qorvex::BaseRobot& robot);

/// The code of a call refused beside a lifecycle call: 255, "uninitialized
/// nor connect", as the robot is being (re)connected or disconnected.
std::error_code refusedBesideLifecycle();

/// Raised (as RuntimeError) by a call on a robot, or on an object it handed
/// out, in another process than the robot's.
class MadeInAnotherProcess : public std::runtime_error {
public:
    MadeInAnotherProcess();
};

/// One call's passage through the gate of its robot.
class RobotCall {
public:
    /// `reading`: a call that only reads the robot (its state, settings,
    /// logs); `changing`: any other ordinary call; `lifecycle`: connecting,
    /// disconnecting, switching the motion-control mode.
    enum Kind { reading, changing, lifecycle };

    /// Throws CallInterrupted when Ctrl-C ended the wait at the gate,
    /// MadeInAnotherProcess in the child of a fork.
    RobotCall(const qorvex::BaseRobot& robot, Kind kind);
    RobotCall(std::shared_ptr<RobotGate> gate, Kind kind);
    ~RobotCall();
    RobotCall(const RobotCall&) = delete;
    RobotCall& operator=(const RobotCall&) = delete;

    /// True when the call must not run (above). The call then reports
    /// refusedBesideLifecycle.
    bool refused() const { return refused_; }

private:
    Kind kind_;
    bool delivering_;
    bool refused_ = false;
    std::shared_ptr<RobotGate> gate_;
};

}  // namespace pythonBind
