#pragma once

// The state of one real-time controller and the operations the public
// classes share. The loop's thread belongs to its LoopRunner alone.
//
// Three locks, always taken in this order:
// - controlMutex_: every call that starts, stops or ends the loop or the
//   motion (startMove, startLoop, stopLoop, stopMove, disconnectNetwork, the
//   robot's disconnection and release) holds it from its first look at the
//   loop to its last change, so a stop never falls between another caller's
//   check and its start, and the sockets and the connection are touched only
//   once the loop has ended. Never taken on the loop thread: a caller there
//   only asks the loop to stop (it ends when the callback returns), and one
//   that holds the lock may be waiting for that.
// - motionMutex_: the start and stop of motion and the flags they change, so
//   that a stop from any thread (the loop's own included) reaches the
//   controller once.
// - linkMutex_: the borrowed real-time connection and state receiver against
//   the robot's release of them.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <json/value.h>

#include "lifetime/callback_scope.h"
#include "realtime/loop_runner.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/rt_motion_control.h"
#include "udp/loop_probe.h"
#include "udp/rt_motion_udp_service.h"

namespace qorvex {

class XService;
class DataReceiver;

namespace internal {

enum class MotionGeneratorMode { idle = 0, jointPosition = 1, cartesianPosition = 2 };

}  // namespace internal

class TANDU_HIDDEN MotionControl<MotionControlMode::RtCommand>::Impld {
public:
    Impld(XService* rtConnection, DataReceiver* receiver, const std::string& localIP);
    ~Impld();

    // --- motion ------------------------------------------------------------
    void startMotion(RtControllerMode mode);
    // `mustReachController`: the stop of a finished motion, which fails
    // (RealtimeMotionException) when the controller cannot be asked, instead
    // of passing silently as a stop of motion on a closed connection does.
    void stopMotion(std::chrono::nanoseconds delay, bool mustReachController = false);
    // "stop_move" once for a motion that is still started; nothing otherwise.
    void stopMotionIfStarted();
    // linkMutex_ held.
    void sendStop(std::error_code& ec);
    std::uint64_t _makeId() { return commandId_.fetch_add(1) + 1; }
    void _resetId() { commandId_ = 1; }
    void reset();

    // --- loop (rt_loop.cpp) ----------------------------------------------------
    template <class Command>
    void setCallback(const std::function<Command()>& callback, bool useStateData);
    // The ready-made moves' send step: `fill` writes each cycle's command into
    // `buffer`, which the step keeps, so that no cycle allocates. `loop` names
    // the loop should its thread not start (threadNotStarted).
    template <class Command>
    void setFill(std::function<void(Command&)> fill, Command buffer, const char* loop = kRealtimeLoop);
    // RealtimeStateException while a loop thread runs: the step functions are
    // plain members the loop thread reads.
    void requireNoLoop() const;
    // Starts a run and returns its number; when a run is still going, its
    // number, and on the loop thread 0, starting nothing. std::system_error
    // naming the loop (loopName_) when its thread cannot be made.
    internal::rt::LoopRunner::Run startLoop();
    // Stops a motion still started and raises `failure`, if there is one.
    void reportFailure(const std::exception_ptr& failure);
    // The lock of the calls that start, stop or end the loop or the motion;
    // none on the loop thread (see the top of this file).
    std::unique_lock<std::mutex> lockControl();
    // lockControl for the robot's noexcept release: none should it fail.
    std::unique_lock<std::mutex> lockControlForRelease() noexcept;
    // The loop is asked to stop for `cause` and its run awaited (unless this
    // is the loop thread); a motion still started is then stopped, once. A
    // failure of the run stays for whoever joins it. controlMutex_ held.
    void endLoop(internal::rt::StopCause cause) noexcept;
    // The robot disconnects: the loop ends as above.
    void releaseLoop() noexcept;
    // Every loop's check each cycle, before the callback: RealtimeMotionException
    // once the connection to the controller is lost. Loop thread.
    void requireController() const;
    void _do_loop();
    bool onLoopThread() const { return loop_.onLoopThread(); }
    void mark(internal::LoopMark at) const {
        if (probe_ != nullptr) probe_(at);
    }

    // --- commands (rt_commands.cpp) --------------------------------------------
    // The command is filtered in place but its storage is kept.
    void _do_send(JointPosition& command);
    void _do_send(Torque& command);
    void _do_send(CartesianPosition& command);
    // The send step after the callback: a finished command stops the motion,
    // a stop asked for while the callback ran sends nothing, else the command
    // goes out.
    template <class Command>
    void _sendOrFinish(Command& command);
    // Filter the packet's 7 values and keep the command as the history.
    void _convertJointMotion(const JointPosition& command, std::array<double, 7>& values);
    void _convertTorqueControl(const Torque& command, std::array<double, 7>& values);
    void _convertCartesianMotion(CartesianPosition& command);
    // The joint packet's way for joint positions and torques alike.
    template <class Command, class Convert>
    void _sendSeven(const Command& command, const std::vector<double>& given, internal::MotionGeneratorMode mode,
                    const char* modeText, Convert convert);

    // --- borrowed objects ---------------------------------------------------------
    // The robot's real-time connection and state receiver; RealtimeStateException
    // (the message of 256) once the robot has cut this controller off.
    XService& rt() const;
    DataReceiver& receiver() const;
    bool attached() const { return rt_ != nullptr; }
    // A setting on the real-time connection; 256 once cut off from the robot.
    void setOnRt(const std::string& key, const Json::Value& value, std::error_code& ec);
    // The robot reconnected: the real-time connection, the command socket and
    // the announcement of its port are renewed.
    void renewConnection();
    // The robot goes away: the loop ends as in releaseLoop, and the borrowed
    // objects are forgotten.
    void detach() noexcept;
    void announceCommandPort(const std::shared_ptr<XService>& service);

    // --- members, in the order of the core's description --------------------------
    bool filterLimit_ = true;
    std::atomic<double> cutoffFrequency_{100.0};
    std::array<double, 16> endEffectorFrame_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::function<void()> recvFunc_ = [] {};
    std::function<void()> sendFunc_ = [] {};
    bool callbackSet_ = false;
    // What the installed step makes of the loop, for a thread that cannot start.
    static constexpr const char* kRealtimeLoop = "the real-time control loop";
    const char* loopName_ = kRealtimeLoop;
    std::int64_t receiveTimeoutMs_ = 1;
    int rtPort_ = 0;
    // The robot's axes: a joint or torque command with fewer values is refused.
    std::size_t axisCount_ = 0;
    internal::MotionGeneratorMode generatorMode_ = internal::MotionGeneratorMode::idle;
    RtControllerMode controllerMode_ = RtControllerMode::jointPosition;
    std::atomic<bool> motionStarted_{false};
    bool firstCommand_ = true;
    bool useStateData_ = false;
    // The run's callback returned a finished command and its motion was stopped.
    std::atomic<bool> runFinished_{false};
    // Consecutive cycles that found state packets queued behind the newest.
    bool lateStretch_ = false;
    std::atomic<std::uint64_t> commandId_{1};
    JointPosition lastJoint_;
    CartesianPosition lastCartesian_;
    Torque lastTorque_;
    // Set only while no loop runs (benchmarks): it measures every run's cycles.
    internal::LoopProbe probe_ = nullptr;

    // This controller as the robot holds it: each run keeps the controller
    // alive through it, so that the last reference may drop inside
    // the callback (the robot destroyed there) without freeing the loop under
    // its own thread. Empty for a controller no robot made.
    std::weak_ptr<void> owner_;
    // The robot whose callback the loop's callback is (callback_scope.h);
    // set with owner_.
    std::shared_ptr<internal::CallbackOwner> callbackOwner_;

    std::string localIp_;
    // Guards the two borrowed pointers against the robot's detach; taken on
    // the loop thread only by the stop of a finished motion, never per cycle.
    mutable std::shared_mutex linkMutex_;
    XService* rt_;
    DataReceiver* receiver_;
    RtMotionUdpService sender_;
    // See the top of this file.
    std::mutex controlMutex_;
    std::recursive_mutex motionMutex_;
    // Last, so that it is destroyed first: its thread uses everything above.
    internal::rt::LoopRunner loop_;
};

namespace internal {

// Process-wide axis count of the last real-time controller constructed; it
// chooses the state-field schema of the controller's subscription.
extern std::atomic<unsigned short> rtAxisCount;

// What the robot needs of its controller besides the public interface.
struct RtControlAccess {
    static MotionControl<MotionControlMode::RtCommand>::Impld& core(MotionControl<MotionControlMode::RtCommand>& c) {
        return *c.d_;
    }
    static BaseMotionControl& base(MotionControl<MotionControlMode::RtCommand>& c) { return c; }
    static const std::shared_ptr<XService>& service(MotionControl<MotionControlMode::RtCommand>& c) {
        return c._servicePtr();
    }
};

}  // namespace internal
}  // namespace qorvex
