#pragma once

// Orders one robot's lifecycle calls (connectToRobot, disconnectFromRobot,
// setMotionControlMode, the robot's deletion) against its other calls, and
// against those of the objects it hands out (force control, welding, arc
// welding, models), which share its connection, by the rule of gate_rule.h
// for every call that reaches the controller, whatever its thread and
// object. A refused call sends nothing and reports its documented error
// (code 255, or RuntimeError where the method raises; refusalCode names the
// reason). Every call is of the changing kind unless its binding declares it
// reading (RobotCall::reading): a method added later is refused beside a
// lifecycle call until someone has checked that it only reads.
//
// Once through the gate, a lifecycle call follows the library's rule
// (src/lifetime/lifecycle_rule.h): it waits for its robot's callbacks on
// other threads, or is refused (255) where that could close a cycle. A
// callback that hands a lifecycle call of its own robot to another thread
// and waits for it waits for itself, a cycle no gate can see.
//
// The state stream's reads and its stop (updateRobotState,
// stopReceiveRobotState) skip the gate: the library stops a stream safely
// while it is read, and a stop must be able to end a read that waits.
//
// A robot belongs to the process that made it: in the child of a fork every
// call on it (or on an object it handed out) raises RuntimeError before
// anything is sent or joined, and its deletion there leaves the parent's
// objects alone (robot_holder.h). The check is made as a method loads its
// robot or handed-out object (robot_caster.h, handed_out_object.h), so that
// it holds for the methods that skip the gate too.
//
// The gate is taken and let go with the interpreter lock released, so a call
// waiting at it never holds the lock that the holder needs to return. On the
// main thread Ctrl-C ends the wait (call_interruption.h). Each gate also
// keeps the controller address the robot was last given, so that the
// robot's deletion on a thread of its own can hold back new connections to
// that controller (robot_holder.h).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "gate_rule.h"
#include "robot_holder.h"
#include "tanduSDK/robot.h"

namespace pythonBind {

/// Why a gate refused a call: each reason has its own message under the
/// code 255 (refusalCode).
enum class Refusal {
    besideLifecycle,   // a changing call while a lifecycle call is under way
    readInCallback,    // a read that may not wait for the lifecycle call under way
    anotherLifecycle,  // a lifecycle call beside another one
    insideACall,       // a lifecycle call inside another call on its thread
};

class RobotGate {
public:
    /// How a call came through: it holds the gate, or holds nothing because
    /// it was refused (above; `why` says why) or Ctrl-C ended its wait
    /// (call_interruption.h).
    enum class Entry { entered, refused, interrupted };

    RobotGate();

    /// A reading or changing call made on `thread` (gate_rule.h).
    Entry enterShared(bool reading, CallingThread thread, Refusal& why);
    void leaveShared();
    /// A lifecycle call made on `thread`: waits until the calls under way
    /// have returned; refused beside another lifecycle call or inside a call.
    Entry enterAlone(CallingThread thread, Refusal& why);
    /// The robot's deletion: holds the gate at once, unless a lifecycle call
    /// is under way (false).
    bool enterForDeletion();
    /// Ends enterAlone's or enterForDeletion's hold.
    void leaveAlone();

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins();
    void deliveryEnds();

    /// Whether the gate was made in another process than this one: this
    /// process is the child of a fork. Takes no lock, so it is safe to ask
    /// there whatever other threads of the parent held at the fork.
    bool madeInAnotherProcess() const;

    void setAddress(const std::string& address);
    std::string address() const;

private:
    // Wakes the calls waiting at the gate, which ask the rule again.
    void changed();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GateRule rule_;
    int waiting_ = 0;         // calls waiting in enterShared or enterAlone
    const unsigned process_;  // processGeneration() when made
    std::string address_;
};

/// The end of the docstring of every robot class and of the classes of the
/// objects a robot hands out: the rule above, for Python programs.
inline constexpr const char* kGateNote =
    "\n\n机器人的连接、断开、运动控制模式切换或删除进行期间, 经本对象可能改变机器人 (运动、模式、连接、输出、设置) "
    "的调用"
    "不执行、不发送请求, ec 置为 255 (无 ec 的方法抛出 RuntimeError); 只读的调用等待其结束 "
    "(在事件回调中调用, 或该机器人的事件回调运行期间, 不等待而 ec 置为 255)。"
    "对象只能在创建它的进程中使用: fork 出的子进程中调用父进程的对象抛出 RuntimeError, 删除时不做任何操作。";

/// The gate of `robot`, made on first use (makeRobot makes it with the
/// robot); it lives until beginRobotDeletion and as long as a call, a callback
/// or an object the robot handed out holds it.
std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot);

/// As robotGate; throws MadeInAnotherProcess in the child of a fork.
std::shared_ptr<RobotGate> gateInThisProcess(const qorvex::BaseRobot& robot);

/// The code of a call its gate refused: 255, whose message names `why` in
/// the language of the library's messages.
std::error_code refusalCode(Refusal why);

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
    /// refusal().
    bool refused() const { return static_cast<bool>(refusal_); }
    /// The code a refused call reports (refusalCode); empty otherwise.
    const std::error_code& refusal() const { return refusal_; }

private:
    Kind kind_;
    std::error_code refusal_;
    std::shared_ptr<RobotGate> gate_;
};

}  // namespace pythonBind
