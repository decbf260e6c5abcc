#pragma once

// Real-time tests: a simulated controller of a robot model, the robot
// connected to it with a local address for real-time traffic, and the robot's
// real-time controller.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realtime/rt_core.h"
#include "robot/robot_fixture.h"
#include "sim/arm/robot_state.h"
#include "sim/arm/rt_control_sim.h"
#include "sim/server/udp_sim.h"
#include "sim/subsystems/robot_class_sim.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/robot_types.h"

namespace qorvex::testing {

using namespace std::chrono_literals;

// A robot class with its implementation object in reach, so that a test can
// put it in RtCommand mode without the controller's settling time.
template <class Robot>
class Reachable : public Robot {
public:
    using Robot::Robot;
    BaseRobot::Impl& impl() { return *this->impl_; }
    void enterRtMode() { impl().motionControlMode_ = MotionControlMode::RtCommand; }
};

// The robot's own address for real-time traffic: 127.0.1.N beside its
// simulated controller's 127.0.0.N. A controller's address is the machine's
// alone while it runs, so robots of tests running side by side (programs and
// their shards) never bind one local address and port twice.
inline std::string localAddressFor(const tandu::sim::SimController& sim) {
    const std::string& address = sim.address();
    return "127.0.1." + address.substr(address.rfind('.') + 1);
}

inline const char* modelOf(unsigned short axes) {
    return axes == 5 ? "VelmoKv5Robot" : axes == 6 ? "VelmoRobot" : "VelmoHnProRobot";
}

// The joints a simulated arm of `axes` axes starts at (0.1, 0.2, ... rad):
// a command of these holds a fresh arm where it stands. The controller ends
// a motion whose command would make a joint jump.
inline std::vector<double> startJoints(std::size_t axes) {
    std::vector<double> joints;
    for (std::size_t i = 0; i < axes; ++i) joints.push_back(0.1 * static_cast<double>(i + 1));
    return joints;
}

// The speed factor of a ready-made joint move that a test ends before its
// target (a stop, a fault, a lost controller): at it a joint moves 0.001 rad/s,
// so 0.2 rad take over three minutes, beyond every deadline of a test. The
// end cannot come from the move itself however late the stop reaches the
// loop on a starved machine.
inline constexpr double kMoveOutlastingTheTest = 0.001;

// The collaborative robot of N axes, for suites typed over the axis counts.
template <unsigned short N>
struct CobotOf : Cobot<N> {
    static constexpr unsigned short kAxes = N;
    using Cobot<N>::Cobot;
};
using AxisCounts = ::testing::Types<CobotOf<5>, CobotOf<6>, CobotOf<7>>;

// What a loop does, counted on its own thread by its probe (countLoops). A
// test that must know what its own run did goes by these, not by what the
// simulator has taken in so far: the simulator's thread may lag behind the
// loop on a busy machine, still taking in an earlier run's commands.
struct LoopCounts {
    std::atomic<std::size_t> cycles{0};  // steps (the callback, a move's step) that returned
    std::atomic<std::size_t> handed{0};  // commands handed to the socket
};
inline LoopCounts loopCounts;
inline void countLoopMarks(internal::LoopMark at) {
    if (at == internal::LoopMark::callbackEnd) ++loopCounts.cycles;
    if (at == internal::LoopMark::handedToSocket) ++loopCounts.handed;
}

// The controller's side of Reachable::enterRtMode: powered and in real-time
// control, where it starts real-time motions.
inline void standInRealtimeControl(tandu::sim::SimController& sim) {
    sim.extension<tandu::sim::RobotState>().change([](tandu::sim::RobotStateValues& v) {
        v.power = "on";
        v.rtEnabled = true;
        v.state = "rci";
    });
}

template <class Robot>
class RtFixture : public RobotTest {
protected:
    using Controller = typename decltype(std::declval<Robot&>().getRtMotionController())::element_type;

    void TearDown() override {
        rt_.reset();
        robot_.reset();
        sim_.reset();
        RobotTest::TearDown();
    }

    void start(const std::string& model) {
        tandu::sim::SimOptions options;
        options.identity = *tandu::sim::robotModelIdentity(model);
        sim_ = startSim(options);
        attachRobot();
    }

    // A new robot on the running simulated controller, in RtCommand mode,
    // with its real-time controller in rt_.
    void attachRobot() {
        rt_.reset();
        robot_ = std::make_unique<Reachable<Robot>>(sim_->address(), localAddressFor(*sim_));
        // The state stream's first packet comes within milliseconds, and no
        // test waits for one that does not come: only a stall outlasts this.
        // Nor for a reply that does not come: a stop is answered once the
        // simulated controller has carried out the commands sent before it,
        // which under the sanitizers on a loaded machine took over the
        // default 10 s.
        changeTimeouts(*robot_, [](internal::Timeouts& t) {
            t.firstStatePacket = kStallDeadline;
            t.request = kStallDeadline;
        });
        robot_->enterRtMode();
        standInRealtimeControl(*sim_);
        rt_ = robot_->getRtMotionController().lock();
        ASSERT_TRUE(rt_);
    }

    // Stands the simulated arm at `joints` (at rest): for a move that starts
    // there, which the controller would refuse from elsewhere.
    void standAt(const std::vector<double>& joints) {
        state(*sim_).change([&](tandu::sim::RobotStateValues& v) { v.jointPos = joints; });
    }

    // For tests of the commands a move sends, not of the arm: the controller
    // answers "start_move" without starting a motion of its arm, so that it
    // takes in every command of a path no arm could follow (one starting
    // away from the arm or turning faster than its joints) without a fault.
    void recordCommandsOnly() {
        Json::Value accepted(Json::objectValue);
        accepted["error"] = 0;
        sim_->script("start_move", tandu::sim::Reply::value(accepted));
    }

    tandu::sim::UdpSim& udp() { return sim_->extension<tandu::sim::UdpSim>(); }
    tandu::sim::RtControlValues rtValues() { return sim_->extension<tandu::sim::RtControlSim>().values(); }
    MotionControl<MotionControlMode::RtCommand>::Impld& core() { return internal::RtControlAccess::core(*rt_); }

    // Requests of `key` that came on the real-time connection.
    std::vector<tandu::sim::Request> onRt(const std::string& key) {
        std::vector<tandu::sim::Request> found;
        for (auto& request : sim_->requests(key)) {
            if (request.channel == tandu::sim::Channel::realtime) found.push_back(request);
        }
        return found;
    }

    // Counts in loopCounts, from zero, what the loops started from now on
    // do, until stopCounting. Both only while no loop runs.
    void countLoops() {
        loopCounts.cycles = 0;
        loopCounts.handed = 0;
        core().probe_ = &countLoopMarks;
    }
    void stopCounting() { core().probe_ = nullptr; }

    // Runs `run`, which starts and joins loops of its own (a ready-made
    // move), and returns every command the simulator took in since: it waits
    // for as many as the loops handed to their socket.
    std::vector<tandu::sim::RtCommandPacket> commandsOf(const std::function<void()>& run) {
        const std::size_t before = udp().values().commands.size();
        countLoops();
        run();
        stopCounting();
        EXPECT_TRUE(udp().waitForCommands(before + loopCounts.handed.load(), kStallDeadline));
        const auto all = udp().values().commands;
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    // Runs `callback` without state pacing until `count` commands arrived,
    // then stops the loop and the motion.
    template <class Command>
    std::vector<tandu::sim::RtCommandPacket> stream(RtControllerMode mode, std::function<Command()> callback,
                                                    std::size_t count) {
        const std::size_t before = udp().values().commands.size();
        rt_->startMove(mode);
        rt_->template setControlLoop<Command>(callback, 0, false);
        rt_->startLoop(false);
        // A late datagram of the previous motion may land after `before` was
        // read; this motion's commands start at id 2.
        const auto ownCommands = [&] {
            const auto all = udp().values().commands;
            auto first = all.begin() + static_cast<long>(before);
            while (first != all.end() && first->id != 2) ++first;
            return std::vector<tandu::sim::RtCommandPacket>(first, all.end());
        };
        EXPECT_TRUE(waitUntil([&] { return ownCommands().size() >= count; }));
        rt_->stopLoop();
        rt_->stopMove();
        return ownCommands();
    }

    std::unique_ptr<tandu::sim::SimController> sim_;
    std::unique_ptr<Reachable<Robot>> robot_;
    std::shared_ptr<Controller> rt_;
};

}  // namespace qorvex::testing
