// Real-time moves judged by where the simulated robot ended, read back from
// the controller's state through both of its channels: the joint query and
// the state stream (joints, and the flange pose the stream carries); and the
// torques the two channels report.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loopback_source.h"
#include "rt/rt_fixture.h"
#include "sim/arm/joint_limits.h"
#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"

namespace qorvex::testing {
namespace {

template <class Robot>
class RtSimulatedRobot : public RtFixture<Robot> {
protected:
    static constexpr unsigned short N = Robot::kAxes;
    using Joints = std::array<double, N>;

    void SetUp() override {
        RtFixture<Robot>::SetUp();
        this->start(modelOf(N));
    }

    Joints queried() {
        std::error_code ec;
        const auto q = this->robot_->jointPos(ec);
        EXPECT_FALSE(ec) << ec.message();
        return q;
    }

    // Waits until the stream's "q_m" is `expected` to within `tolerance`;
    // false (and the last values seen) after the deadline.
    bool streamShows(const Joints& expected, double tolerance, Joints& seen) {
        return waitUntil([&] {
            this->rt_->updateRobotState();
            if (this->rt_->getStateData("q_m", seen) != 0) return false;
            for (unsigned i = 0; i < N; ++i) {
                if (!(std::fabs(seen[i] - expected[i]) <= tolerance)) return false;
            }
            return true;
        });
    }

    // The flange pose of the simulator's arm at `q`, row-major.
    std::array<double, 16> flangeAt(const Joints& q) { return this->flangeMatrix(*this->sim_, q); }
};

TYPED_TEST_SUITE(RtSimulatedRobot, AxisCounts);

// The joints end at the target in the query and in the stream, and the
// stream's flange pose is their forward kinematics, as a matrix ("pos_m")
// and as X, Y, Z, Rx, Ry, Rz ("pos_abc_m", the same pose).
TYPED_TEST(RtSimulatedRobot, MoveJEndsAtItsTarget) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    constexpr unsigned short N = TypeParam::kAxes;
    const auto start = this->queried();
    auto target = start;
    const std::array<double, 7> distance{0.3, -0.2, 0.15, 0.25, -0.1, 0.2, -0.3};
    for (unsigned i = 0; i < N; ++i) target[i] += distance[i];

    this->rt_->MoveJ(2, start, target);

    // The move's last command lies within its profile's end tolerance.
    constexpr double kArrived = 1e-5;
    const auto after = this->queried();
    for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(after[i], target[i], kArrived) << "joint " << i;
    this->rt_->startReceiveRobotState({"q_m", "pos_m", "pos_abc_m"});
    typename TestFixture::Joints streamed{};
    ASSERT_TRUE(this->streamShows(after, 0.0, streamed)) << streamed[0];
    std::array<double, 16> pose{};
    ASSERT_EQ(this->rt_->getStateData("pos_m", pose), 0);
    const auto expected = this->flangeAt(after);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(pose[k], expected[k], 1e-12) << k;
    std::array<double, 6> abc{};
    ASSERT_EQ(this->rt_->getStateData("pos_abc_m", abc), 0);
    // Rx, Ry, Rz as the poses of the requests carry them: roll, pitch, yaw.
    const KDL::Rotation turned = KDL::Rotation::RPY(abc[3], abc[4], abc[5]);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(abc[static_cast<std::size_t>(r)], expected[static_cast<std::size_t>(4 * r + 3)], 1e-12) << r;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(turned(r, c), expected[static_cast<std::size_t>(4 * r + c)], 1e-12) << r << c;
        }
    }
    this->rt_->stopReceiveRobotState();
}

// One set of torques on both channels: the joint torque query and the
// stream's measured torques report the simulated robot's, and a still arm's
// commanded torques are those that hold it.
TYPED_TEST(RtSimulatedRobot, TheQueryAndTheStreamReportTheSameTorques) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    constexpr unsigned short N = TypeParam::kAxes;
    this->state(*this->sim_).change([](tandu::sim::RobotStateValues& v) {
        for (std::size_t i = 0; i < v.jointTorque.size(); ++i) v.jointTorque[i] = 1.5 - 0.75 * static_cast<double>(i);
        v.commandedTorque = v.jointTorque;
    });
    std::error_code ec;
    const auto queried = this->robot_->jointTorque(ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(queried[N - 1], 1.5 - 0.75 * (N - 1));

    this->rt_->startReceiveRobotState({"tau_m", "tau_filtered_m", "tau_c"});
    typename TestFixture::Joints measured{}, filtered{}, commanded{};
    EXPECT_TRUE(waitUntil([&] {
        this->rt_->updateRobotState();
        return this->rt_->getStateData("tau_m", measured) == 0 && measured == queried;
    })) << measured[0];
    ASSERT_EQ(this->rt_->getStateData("tau_filtered_m", filtered), 0);
    ASSERT_EQ(this->rt_->getStateData("tau_c", commanded), 0);
    EXPECT_EQ(filtered, queried);
    EXPECT_EQ(commanded, queried);
    this->rt_->stopReceiveRobotState();
}

// Commands no arm follows end the loop with the controller's fault: a joint
// jumping 0.1 rad in one cycle (joint velocity, 3), a joint turned at 1 rad/s
// past its range (joint position, 7); on the 6- and 7-axis arms a flange
// moved 0.28 m in one cycle and a flange turned at 1 rad/s about its own z
// until its last joint passes its range (Cartesian, 8).
TYPED_TEST(RtSimulatedRobot, CommandsPastTheJointLimitsEndTheLoopWithTheirFault) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    constexpr unsigned short N = TypeParam::kAxes;
    using Joints = typename TestFixture::Joints;
    const tandu::sim::JointRanges ranges = this->sim_->template extension<tandu::sim::JointLimits>().current();
    const Joints start = this->queried();
    struct Case {
        const char* name;
        bool cartesian;
        std::size_t joint;  // turned from 0.05 rad short of its upper limit
        double jump;        // of the first command, m (Cartesian) or rad
        double perCycle;    // turn of each command, rad
        const char* fault;
    };
    const std::vector<Case> cases{
        {"joint jump", false, 0, 0.1, 0.0, "(3-"},
        {"joint turned past its limit", false, 0, 0.0, 0.001, "(7-"},
        {"Cartesian jump", true, N - 1, 0.28, 0.0, "(8-"},
        {"flange turned past the last joint's limit", true, N - 1, 0.0, 0.001, "(8-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cartesian && N == 5) continue;  // a 5-axis flange cannot keep its orientation
        Joints stood = start;
        if (c.perCycle > 0) stood[c.joint] = ranges.upper[c.joint] - 0.05;
        this->standAt(std::vector<double>(stood.begin(), stood.end()));
        const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
        int k = 0;
        std::string what;
        // Read by the loop's callback until the loop ends, after this block.
        const std::array<double, 16> here = this->flangeAt(stood);
        if (c.cartesian) {
            this->rt_->startMove(RtControllerMode::cartesianPosition);
            this->rt_->template setControlLoop<CartesianPosition>([&] {
                std::array<double, 16> pose = here;
                pose[3] += c.jump;
                const double turn = c.perCycle * ++k;  // about the flange's z
                for (std::size_t row = 0; row < 3; ++row) {
                    const double x = here[4 * row], y = here[4 * row + 1];
                    pose[4 * row] = x * std::cos(turn) + y * std::sin(turn);
                    pose[4 * row + 1] = -x * std::sin(turn) + y * std::cos(turn);
                }
                CartesianPosition command(pose);
                if (std::chrono::steady_clock::now() > deadline) command.setFinished();
                return command;
            });
        } else {
            this->rt_->startMove(RtControllerMode::jointPosition);
            this->rt_->template setControlLoop<JointPosition>([&] {
                std::vector<double> command(stood.begin(), stood.end());
                command[c.joint] += c.jump + c.perCycle * ++k;
                JointPosition position(command);
                if (std::chrono::steady_clock::now() > deadline) position.setFinished();
                return position;
            });
        }
        try {
            this->rt_->startLoop(true);
        } catch (const RealtimeMotionException& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(c.fault), std::string::npos) << what << " after " << k << " commands";
        const std::vector<double> after = this->state(*this->sim_).values().jointPos;
        EXPECT_FALSE(ranges.outside(after)) << after[c.joint];
        this->rt_->stopMove();
    }
}

// A loop at exactly the joints' speeds after a fault and its recovery: the
// fault leaves nothing behind, the loop runs to its end, and the arm stands
// at the last command the controller received (the loop's finishing
// command is not sent).
TYPED_TEST(RtSimulatedRobot, AFullSpeedLoopAfterAFaultAndItsRecoveryRunsToItsEnd) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    constexpr unsigned short N = TypeParam::kAxes;
    const tandu::sim::JointRanges ranges = this->sim_->template extension<tandu::sim::JointLimits>().current();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A jump no joint makes in one cycle.
        const auto stood = this->queried();
        std::string what;
        this->rt_->startMove(RtControllerMode::jointPosition);
        this->rt_->template setControlLoop<JointPosition>([&] {
            std::vector<double> command(stood.begin(), stood.end());
            command[0] += 0.1;
            return JointPosition(command);
        });
        try {
            this->rt_->startLoop(true);
        } catch (const RealtimeMotionException& e) {
            what = e.what();
        }
        ASSERT_NE(what.find("(3-"), std::string::npos) << what;
        this->rt_->stopMove();
        std::error_code ec;
        this->rt_->automaticErrorRecovery(ec);
        ASSERT_FALSE(ec) << ec.message();

        // Then every joint at its speed, to and fro about where it stands.
        const auto start = this->queried();
        constexpr int kCycles = 300;
        int k = 0;
        this->rt_->startMove(RtControllerMode::jointPosition);
        this->rt_->template setControlLoop<JointPosition>([&] {
            ++k;
            const int out = k <= kCycles / 2 ? k : kCycles - k;
            std::vector<double> command(N);
            for (unsigned i = 0; i < N; ++i)
                command[i] = start[i] + ranges.speed[i] * out * 0.001 * (round % 2 ? -1 : 1);
            JointPosition position(command);
            if (k >= kCycles) position.setFinished();
            return position;
        });
        EXPECT_NO_THROW(this->rt_->startLoop(true)) << "after " << k << " commands";
        this->rt_->stopMove();
        const auto commands = this->udp().values().commands;
        ASSERT_FALSE(commands.empty());
        const std::vector<double> received(commands.back().values.begin(), commands.back().values.begin() + N);
        EXPECT_EQ(this->state(*this->sim_).values().jointPos, received);
        EXPECT_EQ(k, kCycles);
    }
}

// A fault goes to the program whose command raised it, whichever program
// commanded before: three programs connected side by side run their loops
// one after the other. A's and C's first commands make a joint jump, and
// each of them ends with the joint-velocity fault; B's holds its arm and
// runs to its end. No joint moved.
TYPED_TEST(RtSimulatedRobot, AFaultGoesToTheProgramWhoseCommandRaisedIt) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    using Robot = Reachable<TypeParam>;
    struct Program {
        const char* name;
        double jump;        // of joint 0 in every command, rad
        const char* fault;  // the fault its loop ends with; none: it runs to its end
    };
    const Program programs[] = {{"A", 0.1, "(3-"}, {"B", 0.0, nullptr}, {"C", 0.1, "(3-"}};
    std::vector<std::unique_ptr<Robot>> others;
    std::vector<std::shared_ptr<typename TestFixture::Controller>> controllers{this->rt_};
    while (controllers.size() < std::size(programs)) {
        others.push_back(std::make_unique<Robot>(this->sim_->address(), localAddressFor(*this->sim_)));
        changeTimeouts(*others.back(), [](internal::Timeouts& t) { t.request = kStallDeadline; });
        others.back()->enterRtMode();
        controllers.push_back(others.back()->getRtMotionController().lock());
        ASSERT_TRUE(controllers.back());
    }
    const auto stood = this->queried();
    for (std::size_t p = 0; p < std::size(programs); ++p) {
        const Program& program = programs[p];
        SCOPED_TRACE(std::string("program ") + program.name);
        auto& rt = *controllers[p];
        constexpr int kCycles = 300;
        int k = 0;
        std::string what;
        rt.startMove(RtControllerMode::jointPosition);
        rt.template setControlLoop<JointPosition>([&] {
            std::vector<double> command(stood.begin(), stood.end());
            command[0] += program.jump;
            JointPosition position(command);
            if (++k >= kCycles) position.setFinished();
            return position;
        });
        try {
            rt.startLoop(true);
        } catch (const RealtimeMotionException& e) {
            what = e.what();
        }
        if (program.fault != nullptr) {
            EXPECT_NE(what.find(program.fault), std::string::npos) << what << " after " << k << " commands";
            rt.stopMove();
            std::error_code ec;
            rt.automaticErrorRecovery(ec);
            EXPECT_FALSE(ec) << ec.message();
        } else {
            EXPECT_EQ(what, "");
            EXPECT_EQ(k, kCycles);
            rt.stopMove();
        }
        EXPECT_EQ(this->queried(), stood);
    }
}

template <class Robot>
class RtSimulatedCartesianFromStart : public RtSimulatedRobot<Robot> {
protected:
    using Joints = typename RtSimulatedRobot<Robot>::Joints;
    // Where the arm starts its moves: the simulated arm's start posture, but
    // for the 6-axis arm, whose start posture lies by a fold of its
    // workspace, where a line turns its elbow over: its joints would jump,
    // which the controller refuses with its fault. It starts bent instead.
    Joints moveStart() {
        if (Robot::kAxes == 6) return Joints{0.1, 0.5, 1.0, 0.3, 1.2, 0.2};
        return this->queried();
    }
};
using CartesianArms = ::testing::Types<CobotOf<6>, CobotOf<7>>;
TYPED_TEST_SUITE(RtSimulatedCartesianFromStart, CartesianArms);

// From the posture the simulated arm starts in (almost upright, near a
// singular one): a straight line to a target it reaches ends with the
// flange at the target; commands to one out of its reach end the loop with
// the controller's fault, not with the arm left behind without a word.
TYPED_TEST(RtSimulatedCartesianFromStart, AMoveEndsAtItsTargetOrWithAFault) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    using Joints = typename TestFixture::Joints;
    const Joints start = this->moveStart();
    struct Case {
        const char* name;
        std::array<double, 3> shift;  // m, in the base
        bool reachable;
    };
    for (const Case& c : {Case{"36 mm sideways", {0.0, -0.036, 0.0}, true},
                          Case{"36 mm down", {0.0, 0.0, -0.036}, true}, Case{"a metre up", {0.0, 0.0, 1.0}, false}}) {
        SCOPED_TRACE(c.name);
        this->state(*this->sim_).change([&](tandu::sim::RobotStateValues& v) {
            v.jointPos.assign(start.begin(), start.end());
        });
        const std::array<double, 16> here = this->flangeAt(start);
        std::array<double, 16> there = here;
        for (std::size_t k = 0; k < 3; ++k) there[4 * k + 3] += c.shift[k];
        if (!c.reachable) {
            // Commanded until the controller's fault ends the loop; one that
            // never comes lets the loop end by itself at the deadline.
            const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
            this->rt_->startMove(RtControllerMode::cartesianPosition);
            this->rt_->template setControlLoop<CartesianPosition>([&] {
                CartesianPosition command(there);
                if (std::chrono::steady_clock::now() > deadline) command.setFinished();
                return command;
            });
            EXPECT_THROW(this->rt_->startLoop(true), RealtimeMotionException);
            continue;
        }
        this->rt_->MoveL(0.02, CartesianPosition(here), CartesianPosition(there));
        // The simulator solves the commands on its own thread after they
        // arrive: the flange has ended once the joints show it at the target.
        double distance = 0.0;
        EXPECT_TRUE(waitUntil([&] {
            const auto reached = this->flangeAt(this->queried());
            distance = std::hypot(reached[3] - there[3], reached[7] - there[7], reached[11] - there[11]);
            return distance <= 1e-3;
        })) << distance;
    }
}

// A ready-made move returns once the controller acknowledged its stop, and
// a controller carries out every command sent before the stop: the arm
// stands at the target when the move returns, however far the controller's
// real-time port lagged behind the loop. The port's thread is held here
// until the stop came, as one waiting for a core on a busy machine; the
// commands wait in its socket meanwhile.
TYPED_TEST(RtSimulatedCartesianFromStart, TheArmStandsAtTheTargetWhenAMoveReturnsThoughThePortLagged) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    using Joints = typename TestFixture::Joints;
    constexpr unsigned short N = TypeParam::kAxes;
    const Joints start = this->moveStart();
    const std::array<double, 16> here = this->flangeAt(start);
    const auto shifted = [&](double dy, double dz) {
        std::array<double, 16> pose = here;
        pose[7] += dy;
        pose[11] += dz;
        return pose;
    };
    Joints jointTarget = start;
    for (unsigned i = 0; i < N; ++i) jointTarget[i] += i % 2 == 0 ? 0.1 : -0.1;
    const std::array<double, 16> lineEnd = shifted(-0.02, 0);
    // A quarter circle of 1 cm radius about a centre 1 cm along -y.
    const std::array<double, 16> arcEnd = shifted(-0.01, -0.01);
    const std::array<double, 16> arcThrough = shifted(-0.01 + 0.01 / std::sqrt(2.0), -0.01 / std::sqrt(2.0));

    struct Case {
        const char* name;
        std::function<void()> move;
        std::function<double(const Joints&)> offTarget;  // how far the arm stands from the target
    };
    const auto flangeOff = [&](const std::array<double, 16>& target) {
        return [this, target](const Joints& q) {
            const auto reached = this->flangeAt(q);
            double largest = 0;
            for (std::size_t k = 0; k < 12; ++k) largest = std::max(largest, std::fabs(reached[k] - target[k]));
            return largest;
        };
    };
    const Case cases[] = {
        {"MoveJ", [&] { this->rt_->MoveJ(2, start, jointTarget); },
         [&](const Joints& q) {
             double largest = 0;
             for (unsigned i = 0; i < N; ++i) largest = std::max(largest, std::fabs(q[i] - jointTarget[i]));
             return largest;
         }},
        {"MoveL", [&] { this->rt_->MoveL(0.1, CartesianPosition(here), CartesianPosition(lineEnd)); },
         flangeOff(lineEnd)},
        {"MoveC",
         [&] {
             this->rt_->MoveC(0.1, CartesianPosition(here), CartesianPosition(arcThrough), CartesianPosition(arcEnd));
         },
         flangeOff(arcEnd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->state(*this->sim_).change([&](tandu::sim::RobotStateValues& v) {
            v.jointPos.assign(start.begin(), start.end());
        });
        // Shared with the port's thread, which may outlive this case on a
        // failure.
        struct Hold {
            std::atomic<bool> held{false};
            std::atomic<bool> released{false};
        };
        const auto hold = std::make_shared<Hold>();
        // Released once the stop is being handled: when it asks the port to
        // take in what waits there, or else when it is done.
        tandu::sim::SimController* sim = this->sim_.get();
        const int stops = this->rtValues().stops;
        const auto takeIns = this->udp().values().takeInsAsked;
        this->udp().occupyCommandPort([hold, sim, stops, takeIns] {
            hold->held = true;
            auto& port = sim->extension<tandu::sim::UdpSim>();
            auto& rt = sim->extension<tandu::sim::RtControlSim>();
            sim->waitFor(
                [&] {
                    return port.read([](const tandu::sim::UdpValues& v) { return v.takeInsAsked; }) > takeIns ||
                           rt.read([](const tandu::sim::RtControlValues& v) { return v.stops; }) > stops;
                },
                kStallDeadline);
            hold->released = true;
        });
        ASSERT_TRUE(waitUntil([&] { return hold->held.load(); }));
        c.move();
        EXPECT_TRUE(waitUntil([&] { return hold->released.load(); }));
        // Only the joints now reported count: nothing is waited for.
        const double off = c.offTarget(this->queried());
        EXPECT_LE(off, 1e-6);
    }
}

class RtSimulatedCartesian : public RtSimulatedRobot<CobotOf<7>> {};

// A straight line from where the flange stands: the arm ends with its
// flange at the target (forward kinematics of the streamed joints).
TEST_F(RtSimulatedCartesian, MoveLEndsAtItsTarget) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    // A bent arm, well inside its reach and away from singular postures.
    state(*sim_).change([](tandu::sim::RobotStateValues& v) { v.jointPos = {0.2, 0.6, -0.1, 1.3, 0.2, 0.9, 0.1}; });
    const std::array<double, 16> here = flangeAt(queried());
    CartesianPosition start(here);
    std::array<double, 16> there = here;
    there[3] -= 0.04;
    there[7] += 0.03;
    there[11] -= 0.05;
    CartesianPosition target(there);

    rt_->MoveL(1, start, target);

    // The simulator solves Cartesian commands on its own thread after they
    // arrive, the last ones moving the joints by less than the flange's
    // tolerance: the arm has ended once the query shows it at the target and
    // the stream shows the same joints.
    const auto atTarget = [&](const Joints& q) {
        const auto reached = flangeAt(q);
        for (std::size_t k = 0; k < 12; ++k) {
            if (!(std::fabs(reached[k] - there[k]) <= 1e-5)) return false;
        }
        return true;
    };
    rt_->startReceiveRobotState({"q_m", "pos_m"});
    Joints joints{};
    Joints streamed{};
    ASSERT_TRUE(waitUntil([&] {
        if (!atTarget(joints = queried())) return false;
        rt_->updateRobotState();
        return rt_->getStateData("q_m", streamed) == 0 && streamed == joints;
    })) << joints[0]
        << " queried, " << streamed[0] << " streamed";
    const auto reached = flangeAt(streamed);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(reached[k], there[k], 1e-5) << k;
    std::array<double, 16> pose{};
    ASSERT_EQ(rt_->getStateData("pos_m", pose), 0);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(pose[k], reached[k], 1e-12) << k;
    rt_->stopReceiveRobotState();
}

// Torque mode commands no joints: the simulated arm holds where it stands
// whatever the 64-byte commands carry.
TEST_F(RtSimulatedCartesian, TorqueModeHoldsTheJoints) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    const auto before = queried();
    std::size_t k = 0;
    stream<Torque>(
        RtControllerMode::torque, [&] { return Torque(std::vector<double>(7, 0.5 * static_cast<double>(++k % 3))); },
        20);
    EXPECT_EQ(queried(), before);
}

// Torque mode: the commands show as the stream's commanded torques, while
// the measured ones and the joints hold.
TEST_F(RtSimulatedCartesian, TorqueCommandsShowAsTheCommandedTorques) {
    if (const char* why = loopback_source::lost()) GTEST_SKIP() << why;
    const auto joints = queried();
    std::error_code ec;
    const auto held = robot_->jointTorque(ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::vector<double> command{1.25, -2.5, 0.75, -0.125, 3.0, -1.5, 0.25};
    const auto sent = stream<Torque>(
        RtControllerMode::torque, [&] { return Torque(command); }, 20);
    ASSERT_FALSE(sent.empty());
    for (std::size_t i = 0; i < 7; ++i) ASSERT_EQ(sent.back().values[i], command[i]) << i;

    rt_->startReceiveRobotState({"tau_c", "tau_m", "q_m"});
    Joints commanded{}, measured{}, streamedJoints{};
    EXPECT_TRUE(waitUntil([&] {
        rt_->updateRobotState();
        return rt_->getStateData("tau_c", commanded) == 0 &&
               std::vector<double>(commanded.begin(), commanded.end()) == command;
    })) << commanded[0];
    ASSERT_EQ(rt_->getStateData("tau_m", measured), 0);
    ASSERT_EQ(rt_->getStateData("q_m", streamedJoints), 0);
    EXPECT_EQ(measured, held);
    EXPECT_EQ(streamedJoints, joints);
    EXPECT_EQ(robot_->jointTorque(ec), held);
    rt_->stopReceiveRobotState();
}

}  // namespace
}  // namespace qorvex::testing
