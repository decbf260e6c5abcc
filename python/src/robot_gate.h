#pragma once

// Orders one robot's lifecycle calls (connectToRobot, disconnectFromRobot,
// setMotionControlMode) against its other calls. The library lets one thread
// drive a robot's life while no other call runs on it; Python threads reach
// a robot at once since the adapters release the interpreter lock. So every
// call that releases the lock holds the robot's gate while it runs: shared
// for an ordinary call, alone for a lifecycle call. A lifecycle call that
// waits holds back new ordinary calls, so that it gets its turn once the
// calls under way have returned, however busy the other threads are.
//
// Calls made while an event is delivered skip the gate: a lifecycle call may
// be joining the very thread that delivers (the motion queue's), and a call
// on a Python thread may be delivering from inside its own library call.
// For the same reason, while one of the robot's event callbacks runs, the
// gate admits ordinary calls from every thread even beside a lifecycle call:
// a lifecycle call cannot get past the end of the threads that deliver (the
// motion queue's, the event callback threads) while the callback runs, and
// the callback may wait for a call that it hands to another thread (a
// pool's). Such calls run beside the lifecycle call's
// first part, as the callback's own calls do: the requests and the stop that
// precede the join.
// Calls that start what a lifecycle call ends (the motion queue, a state
// stream, another lifecycle call) are never let through that way: beside a
// lifecycle call they are refused at once, from the callback's thread too, so
// that nothing the lifecycle call has torn down is started again behind it.
// Where no lifecycle call holds the gate, such a call from the callback's
// thread holds it shared, so that a lifecycle call waits for its end.
// The state stream's reads and its stop (updateRobotState,
// stopReceiveRobotState) skip the gate too: the library stops a stream
// safely while it is read, and a stop must be able to end a read that waits.
//
// The gate is taken and let go with the interpreter lock released, so a call
// waiting at it never holds the lock that the holder needs to return.
//
// Each robot's gate also keeps the controller address the robot was last
// given, so that the robot's deletion on a thread of its own can hold back
// new connections to that controller (robot_holder.h).

#include <condition_variable>
#include <memory>
#include <mutex>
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

    /// Waits while a lifecycle call holds the gate or waits for it, unless
    /// an event callback of the robot is running or `mayWait` is
    /// false. Refuses a call that `starts` something when a lifecycle call
    /// holds the gate.
    Entry enterShared(bool starts, bool mayWait);
    void leaveShared();
    /// Waits until no other call holds the gate. Refuses the call when
    /// another lifecycle call holds it while an event callback runs.
    Entry enterAlone();
    void leaveAlone();
    /// Whether a lifecycle call holds the gate now.
    bool lifecycleUnderway() const;

    /// Brackets the delivery of one of the robot's events.
    void deliveryBegins();
    void deliveryEnds();

    void setAddress(const std::string& address);
    std::string address() const;

private:
    // Waits on changed_ until `ready`; false when Ctrl-C ended the wait.
    template <class Ready>
    bool waitUntil(std::unique_lock<std::mutex>& lock, Ready ready);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int shared_ = 0;
    bool alone_ = false;
    int deliveries_ = 0;
    int waiting_ = 0;            // calls waiting in enterShared or enterAlone
    int lifecyclesWaiting_ = 0;  // of them, those in enterAlone
    std::string address_;
};

/// The gate of `robot`, made on first use; it lives until forgetRobotGate
/// and as long as a call or a callback holds it.
std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot);

/// The code of a call refused beside a lifecycle call: 255, "uninitialized
/// nor connect", as the robot is being (re)connected or disconnected.
std::error_code refusedBesideLifecycle();

/// One call's passage through the gate of its robot.
class RobotCall {
public:
    /// `starting`: an ordinary call that starts what a lifecycle call ends
    /// (the motion queue, a state stream).
    enum Kind { ordinary, starting, lifecycle };

    /// Throws CallInterrupted when Ctrl-C ended the wait at the gate.
    RobotCall(const qorvex::BaseRobot& robot, Kind kind);
    ~RobotCall();
    RobotCall(const RobotCall&) = delete;
    RobotCall& operator=(const RobotCall&) = delete;

    /// True when the call must not run: it would start something beside a
    /// lifecycle call (above). The call then reports refusedBesideLifecycle.
    bool refused() const { return refused_; }

private:
    Kind kind_;
    bool refused_ = false;
    std::shared_ptr<RobotGate> gate_;
};

}  // namespace pythonBind
