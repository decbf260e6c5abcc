#pragma once

// The state of one real-time controller and the operations the public
// classes share. Only the loop's flags and the command id are atomic: the
// application keeps the order start of motion, start of loop, stop of loop.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>

#include <json/value.h>

#include "tanduSDK/data_types.h"
#include "tanduSDK/rt_motion_control.h"
#include "udp/rt_motion_udp_service.h"

namespace qorvex {

class XService;
class DataReceiver;

namespace internal {

enum class MotionGeneratorMode { idle = 0, jointPosition = 1, cartesianPosition = 2 };

enum class LoopState : int { idle = 0, running = 1, stopping = 2, stopped = 3 };

// Measures the loop from outside (benchmarks): called on the loop thread with
// the time the receive step returned and the time the send step returned.
// Unset, the loop reads no clock.
using LoopProbe = void (*)(std::chrono::steady_clock::time_point received, std::chrono::steady_clock::time_point sent);

}  // namespace internal

class TANDU_HIDDEN MotionControl<MotionControlMode::RtCommand>::Impld {
public:
    Impld(XService* rtConnection, DataReceiver* receiver, const std::string& localIP);
    ~Impld();

    // --- motion ------------------------------------------------------------
    void startMotion(RtControllerMode mode);
    void stopMotion(std::chrono::nanoseconds delay);
    void sendStop(std::error_code& ec);
    std::uint64_t _makeId() { return commandId_.fetch_add(1) + 1; }
    void _resetId() { commandId_ = 1; }
    void reset();

    // --- loop (rt_loop.cpp) ----------------------------------------------------
    template <class Command>
    void setCallback(const std::function<Command()>& callback, bool useStateData);
    void startLoop();
    void stopLoop() { loopStop_ = true; }
    // Joins a held loop thread; true when this caller did the join.
    bool joinLoop();
    // After a join: stops the motion and raises the loop's failure, if any.
    void reportFailure();
    void _do_loop();
    // Asked by any thread, also while another joins loopThread_.
    bool onLoopThread() const { return loopThreadId_.load() == std::this_thread::get_id(); }

    // --- commands (rt_commands.cpp) --------------------------------------------
    void _do_send(JointPosition&& command);
    void _do_send(Torque&& command);
    void _do_send(CartesianPosition&& command);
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
    // The robot goes away: the loop is stopped and the borrowed objects are
    // forgotten.
    void detach() noexcept;
    void announceCommandPort(const std::shared_ptr<XService>& service);

    // --- members, in the order of the core's description --------------------------
    bool filterLimit_ = true;
    std::atomic<double> cutoffFrequency_{100.0};
    std::array<double, 16> endEffectorFrame_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::function<void()> recvFunc_ = [] {};
    std::function<void()> sendFunc_ = [] {};
    bool callbackSet_ = false;
    std::int64_t receiveTimeoutMs_ = 1;
    int rtPort_ = 0;
    internal::MotionGeneratorMode generatorMode_ = internal::MotionGeneratorMode::idle;
    RtControllerMode controllerMode_ = RtControllerMode::jointPosition;
    bool motionStarted_ = false;
    bool firstCommand_ = true;
    bool useStateData_ = false;
    std::atomic<int> loopState_{static_cast<int>(internal::LoopState::idle)};
    std::atomic<bool> loopStop_{true};
    // Set by the loop thread as its last act: the loop has ended by itself.
    std::atomic<bool> loopEnded_{false};
    std::atomic<std::uint64_t> commandId_{1};
    std::thread loopThread_;
    // The loop thread's id while it runs, set by the loop thread itself.
    std::atomic<std::thread::id> loopThreadId_{};
    std::exception_ptr loopFailure_;
    JointPosition lastJoint_;
    CartesianPosition lastCartesian_;
    Torque lastTorque_;
    internal::LoopProbe probe_ = nullptr;

    std::string localIp_;
    // Guards the two borrowed pointers against the robot's detach; never
    // taken on the loop's cycle.
    mutable std::shared_mutex linkMutex_;
    XService* rt_;
    DataReceiver* receiver_;
    RtMotionUdpService sender_;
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
