// The follower against the simulated controller: it starts at the reported
// joints, steps within the velocity limits towards a target updated from
// another thread, stops; and what it refuses to start on.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "follow_fixture.h"
#include "reply/error_codes.h"
#include "rt/rt_fixture.h"
#include "sim/arm/robot_state.h"
#include "sim/subsystems/robot_class_sim.h"

namespace qorvex::testing {
namespace {

template <class Robot>
class Follower : public RtFixture<Robot> {
protected:
    static constexpr unsigned short N = Robot::kAxes;
    using Commands = decltype(tandu::sim::UdpValues::commands);

    void SetUp() override {
        RtFixture<Robot>::SetUp();
        this->start(modelOf(N));
        model_ = std::make_unique<VelmoModel<N>>(this->robot_->model());
    }
    void TearDown() override {
        model_.reset();
        RtFixture<Robot>::TearDown();
    }

    std::array<double, N> reported() {
        std::error_code ec;
        const auto q = this->robot_->jointPos(ec);
        EXPECT_FALSE(ec) << ec.message();
        return q;
    }
    Pose flangePose(const std::array<double, N>& q) {
        return poseOfArray(model_->getCartPose(q, SegmentFrame::flange));
    }
    std::array<double, N> jointsOf(const tandu::sim::RtCommandPacket& packet) {
        std::array<double, N> q{};
        for (unsigned i = 0; i < N; ++i) q[i] = packet.values.at(i);
        return q;
    }
    Commands commands() { return this->udp().values().commands; }
    std::size_t startMoves() { return this->onRt("start_move").size(); }
    std::size_t stopMoves() { return this->onRt("stop_move").size(); }

    std::unique_ptr<VelmoModel<N>> model_;
};

using FollowedArms = ::testing::Types<CobotOf<6>, CobotOf<7>>;
TYPED_TEST_SUITE(Follower, FollowedArms);

TYPED_TEST(Follower, FollowsATargetUpdatedFromAnotherThreadWithinTheLimits) {
    constexpr unsigned short N = TypeParam::kAxes;
    const Pose tool = poseOf((Twist() << 0.0, 0.01, 0.1, 0.0, 0.0, 0.3).finished());
    const auto q0 = this->reported();
    auto q1 = q0;
    for (unsigned i = 0; i < N; ++i) q1[i] += (i % 2 ? -0.04 : 0.05);
    const Pose target = this->flangePose(q1) * tool;

    FollowPosition<N> follower(*this->robot_, *this->model_, tool);
    follower.setScale(20.0);
    follower.start(this->flangePose(q0) * tool);  // where it stands
    ASSERT_TRUE(this->udp().waitForCommands(5, kStallDeadline));
    std::thread([&] { follower.update(target); }).join();

    // The test's thread uses the model meanwhile: the loop has solvers of its own.
    const auto arrived = [&] {
        const auto all = this->commands();
        if (all.empty()) return false;
        double error = 0;
        FollowPosition<N>::Impl::posePairDistance(this->flangePose(this->jointsOf(all.back())) * tool, target, error);
        return error < 0.002;
    };
    ASSERT_TRUE(waitUntil(arrived, kStallDeadline));
    follower.stop();
    EXPECT_EQ(this->stopMoves(), 1u);

    const auto sent = this->commands();
    const ApplyVel<N> limits;
    std::array<double, N> previous = q0;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        ASSERT_EQ(sent[k].type, tandu::sim::RtCommandPacket::Type::joint);
        const auto q = this->jointsOf(sent[k]);
        for (unsigned i = 0; i < N; ++i) {
            ASSERT_LE(std::fabs(q[i] - previous[i]), limits.velLimit[i] * 0.001 * (1 + 1e-9))
                << "command " << k << " joint " << i;
        }
        previous = q;
    }
    for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(this->jointsOf(sent.front())[i], q0[i], 1e-5) << i;
    EXPECT_TRUE(this->core().loop_.ended());
}

// Chasing a far target at a high gain, the follower drives joints at exactly
// their caps, which are the controller's speeds: the controller follows
// every command, the motion goes on without a fault, and stopping it while
// the arm still moves raises nothing.
TYPED_TEST(Follower, FollowingAtTheJointCapsRaisesNoFault) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    auto q1 = q0;
    for (unsigned i = 0; i < N; ++i) q1[i] += (i % 2 ? -0.8 : 0.8);
    const ApplyVel<N> limits;
    // The commands at which some joint stepped its cap in one cycle.
    const auto atCaps = [&] {
        const auto sent = this->commands();
        int count = 0;
        for (std::size_t k = 1; k < sent.size(); ++k) {
            const auto a = this->jointsOf(sent[k - 1]), b = this->jointsOf(sent[k]);
            for (unsigned i = 0; i < N; ++i) {
                if (std::fabs(b[i] - a[i]) >= limits.velLimit[i] * 0.001 * (1 - 1e-9)) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };

    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.setScale(50.0);
    follower.start(this->flangePose(q1));
    EXPECT_TRUE(waitUntil([&] { return atCaps() >= 100 || !this->rtValues().moving; }, kStallDeadline));
    EXPECT_TRUE(this->rtValues().moving) << "a fault ended the motion after " << atCaps() << " commands at the caps";
    EXPECT_GE(atCaps(), 100);
    EXPECT_NO_THROW(follower.stop());
}

// Judged by where the simulated robot went: the flange pose of the joints the
// controller streams ("q_m") comes to the target, the follower stops without
// complaint, and the joint query reports the same robot there.
TYPED_TEST(Follower, BringsTheFlangeToTheTargetPose) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    auto q1 = q0;
    for (unsigned i = 0; i < N; ++i) q1[i] += (i % 2 ? 0.06 : -0.05);
    const Pose target = this->flangePose(q1);
    const auto distance = [&](const std::array<double, N>& q) {
        double error = 0;
        FollowPosition<N>::Impl::posePairDistance(this->flangePose(q), target, error);
        return error;
    };
    // The stream runs beside the follower's loop, on this thread.
    this->rt_->startReceiveRobotState({"q_m"});
    std::array<double, N> streamed{};
    const auto readStream = [&] {
        this->rt_->updateRobotState();
        return this->rt_->getStateData("q_m", streamed) == 0;
    };

    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.setScale(20.0);
    follower.start(target);
    EXPECT_TRUE(waitUntil([&] { return readStream() && distance(streamed) < 0.002; }, kStallDeadline))
        << "streamed joints end " << distance(streamed) << " from the target";
    EXPECT_NO_THROW(follower.stop());

    // Once still, the stream and the query show the same joints.
    std::array<double, N> queried{};
    EXPECT_TRUE(waitUntil([&] { return readStream() && streamed == (queried = this->reported()); }))
        << streamed[0] << " " << queried[0];
    EXPECT_LT(distance(streamed), 0.002);
    EXPECT_NE(streamed, q0);
    this->rt_->stopReceiveRobotState();
}

TYPED_TEST(Follower, RefusesToStartOutsideItsSoftLimitWindowOrOnAFailedRead) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();  // 0.1, 0.2, ...
    struct Case {
        const char* name;
        std::function<void(tandu::sim::RobotClassValues&)> limits;
        bool failRead;
    };
    const Case cases[] = {
        {"joint within a degree of its lower limit", [](auto& v) { v.softLower[0] = 0.09; }, false},
        {"joint above its upper limit", [](auto& v) { v.softUpper[1] = 0.15; }, false},
        {"lower limit not below upper", [](auto& v) { v.softLower[2] = v.softUpper[2] = 0.3; }, false},
        {"soft-limit read refused", [](auto&) {}, true},
    };
    auto& limits = this->sim_->template extension<tandu::sim::RobotClassState>();
    const auto saved = limits.values();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limits.change([&](auto& v) { c.limits(v); });
        if (c.failRead) this->sim_->scriptNext("safety.soft_limit", tandu::sim::Reply::withCode(-1));
        FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
        EXPECT_THROW(follower.start(this->flangePose(q0)), RealtimeControlException);
        EXPECT_EQ(this->startMoves(), 0u);
        limits.change([&](auto& v) { v = saved; });
    }
}

TYPED_TEST(Follower, ASecondStartIsRefusedAndTheFirstGoesOn) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.start(q0);
    ASSERT_TRUE(this->udp().waitForCommands(3, kStallDeadline));
    auto elsewhere = q0;
    elsewhere[0] += 0.3;
    EXPECT_THROW(follower.start(elsewhere), RealtimeStateException);
    const std::size_t count = this->commands().size();
    EXPECT_TRUE(this->udp().waitForCommands(count + 5, kStallDeadline));
    follower.stop();
    // the refused target never reached the loop: the arm held still
    for (const auto& packet : this->commands()) EXPECT_NEAR(this->jointsOf(packet)[0], q0[0], 1e-12);
    EXPECT_EQ(this->startMoves(), 1u);
    // and it may start again after stop
    follower.start(q0);
    follower.stop();
    EXPECT_EQ(this->startMoves(), 2u);
}

std::thread noLoopThread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A start whose loop thread cannot be made raises and stops the motion it
// had started: the next start is not refused as a second motion.
TYPED_TEST(Follower, AStartWithoutALoopThreadStopsTheMotionItStarted) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    this->core().loop_.setThreadMaker(&noLoopThread);
    EXPECT_THROW(follower.start(q0), std::system_error);
    this->core().loop_.setThreadMaker(nullptr);
    EXPECT_EQ(this->startMoves(), 1u);
    EXPECT_EQ(this->stopMoves(), 1u);
    follower.start(q0);
    ASSERT_TRUE(this->udp().waitForCommands(3, kStallDeadline));
    follower.stop();
    EXPECT_EQ(this->startMoves(), 2u);
    EXPECT_EQ(this->stopMoves(), 2u);
}

// A small turn of the tool at a low gain closes in slowly but steadily:
// stopping before it is reached is no failure. It was taken for an arm
// resting short of a target it could not reach.
TYPED_TEST(Follower, StoppingOnASlowButSteadyApproachRaisesNothing) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.setScale(0.05);
    follower.start(this->flangePose(q0) * Eigen::AngleAxisd(0.0015, Eigen::Vector3d::UnitZ()));
    // a few windows of progress judged before stop's own wait
    ASSERT_TRUE(this->udp().waitForCommands(300, kStallDeadline));
    EXPECT_NO_THROW(follower.stop());
    EXPECT_EQ(this->stopMoves(), 1u);
}

TYPED_TEST(Follower, DestroyingAFollowerThatFollowsEndsItsLoopAndMotion) {
    constexpr unsigned short N = TypeParam::kAxes;
    {
        FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
        follower.start(this->reported());
        ASSERT_TRUE(this->udp().waitForCommands(3, kStallDeadline));
    }
    EXPECT_EQ(this->stopMoves(), 1u);
    EXPECT_TRUE(this->core().loop_.ended());
    this->rt_->startMove(RtControllerMode::jointPosition);  // the motion was released
    this->rt_->stopMove();
}

TYPED_TEST(Follower, ANonFiniteTargetEndsTheLoopAndNothingNonFiniteIsSent) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.start(q0);
    ASSERT_TRUE(this->udp().waitForCommands(3, kStallDeadline));
    Pose bad = this->flangePose(q0);
    bad.translation().z() = std::numeric_limits<double>::infinity();
    follower.update(bad);
    ASSERT_TRUE(waitUntil([&] { return this->core().loop_.ended(); }));
    EXPECT_THROW(follower.stop(), RealtimeMotionException);
    for (const auto& packet : this->commands()) {
        for (double v : packet.values) ASSERT_TRUE(std::isfinite(v));
    }
}

// Targets whose rotation block is no rotation would drive the joints as far
// as they go: refused at start and at update as the real-time moves refuse
// such a pose, and the arm stays where it stands.
TYPED_TEST(Follower, ATargetThatIsNoPoseIsRefusedAndTheArmStaysPut) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    const Pose here = this->flangePose(q0);
    Eigen::Matrix3d shear = Eigen::Matrix3d::Identity();
    shear(0, 1) = 0.3;
    struct Case {
        const char* name;
        Eigen::Matrix3d warp;  // applied to the rotation of where the arm stands
    };
    const Case cases[] = {
        {"mirrored", Eigen::Vector3d(1.0, 1.0, -1.0).asDiagonal()},
        {"sheared", shear},
        {"scaled by 1e-3", 1e-3 * Eigen::Matrix3d::Identity()},
    };
    const std::string refusal = internal::apiErrorCategory().message(internal::error_codes::kInvalidMatrix);
    const auto expectRefused = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find(refusal + ": target"), std::string::npos) << e.what();
        }
    };
    for (const Case& c : cases) {
        Pose bad = here;
        bad.linear() = here.linear() * c.warp;
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (atStart ? " at start" : " at update"));
            const std::size_t starts = this->startMoves();
            FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
            follower.setScale(20.0);
            if (atStart) {
                expectRefused([&] { follower.start(bad); });
                EXPECT_EQ(this->startMoves(), starts);
                continue;
            }
            follower.start(here);
            expectRefused([&] { follower.update(bad); });
            // long enough for the joints to be far off had it been taken
            ASSERT_TRUE(this->udp().waitForCommands(this->commands().size() + 200, kStallDeadline));
            EXPECT_NO_THROW(follower.stop());
            double moved = 0.0;
            for (const auto& packet : this->commands()) {
                for (unsigned i = 0; i < N; ++i) moved = std::max(moved, std::fabs(this->jointsOf(packet)[i] - q0[i]));
            }
            EXPECT_LE(moved, 1e-12);
        }
    }
}

// Holds the loop after its cycle `at` until stop asks it to end: stop then
// finds the follower as that cycle left it, however late the machine runs.
struct LoopHold {
    std::atomic<std::size_t> cycles{0};
    std::size_t at = 0;
    const internal::rt::LoopRunner* loop = nullptr;
    std::atomic<bool> holding{false};
};
LoopHold loopHold;
void holdAtCycle(internal::LoopMark mark) {
    if (mark != internal::LoopMark::callbackEnd || ++loopHold.cycles != loopHold.at) return;
    loopHold.holding = true;
    waitUntil([] { return loopHold.loop->stopRequested(); });
}

// The first cycle of following `target` from `q0` at `gain` at which the
// joints move at over 0.2 rad/s while the distance to the target has been
// no shorter than 100 cycles before at each of the last 100 cycles: judged by
// its distance alone, the arm would rest there. 0 when none comes before the
// target is reached; `reachedAfter` is the cycle at which it is (0: never
// within 20 s).
template <unsigned short N>
std::size_t curveAtSpeed(const KDL::Chain& chain, const std::array<double, N>& q0, const Pose& target, double gain,
                         std::size_t& reachedAfter) {
    OfflineLaw<N> law(chain);
    law.impl.scale = gain;
    law.start(q0, target);
    std::vector<double> distance{0.0};
    std::vector<double> speed{0.0};
    std::array<double, N> previous = q0;
    std::size_t curve = 0;
    reachedAfter = 0;
    for (std::size_t cycle = 1; cycle <= 20000 && reachedAfter == 0; ++cycle) {
        const auto q = law.step();
        double fastest = 0.0;
        for (unsigned i = 0; i < N; ++i) fastest = std::max(fastest, std::fabs(q[i] - previous[i]) / 0.001);
        previous = q;
        distance.push_back(law.impl.distanceLeft.load());
        speed.push_back(fastest);
        if (law.impl.reached) reachedAfter = cycle;
        if (curve != 0 || cycle < 200) continue;
        bool atSpeedNoCloser = true;
        for (std::size_t k = cycle - 100; k <= cycle && atSpeedNoCloser; ++k) {
            atSpeedNoCloser = speed[k] > 0.2 && distance[k] >= distance[k - 100] * (1 - 1e-4);
        }
        if (atSpeedNoCloser) curve = cycle;
    }
    return curve;
}

// stop says that the target cannot be reached only of an arm at rest short
// of it. On a curved approach at a high gain the distance to the target
// grows for a while at full speed: stopped there, the arm was on its way to
// a target it then reaches. An arm held still short of its target (a gain of
// 0) is at rest, and stop says so.
TYPED_TEST(Follower, StopSaysCannotReachOnlyOfAnArmAtRest) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    // found offline: a curved approach at gain 50 from where the arm stands
    const double curved[2][7] = {{-0.1780, -0.6655, -0.5546, 0.4203, -0.3058, 0.8801, 0.0},
                                 {-0.1089, -0.6705, 0.0492, 0.2866, 0.3469, -0.2015, 0.7681}};
    struct Case {
        const char* name;
        double gain;
        std::array<double, N> target;
        bool curvedAtSpeed;  // stopped while it is, else at rest
    };
    std::array<double, N> curvedTarget{}, aside = q0;
    for (unsigned i = 0; i < N; ++i) curvedTarget[i] = curved[N == 7][i];
    aside[0] += 0.2;
    const Case cases[] = {
        {"closing in at speed on a curved approach", 50.0, curvedTarget, true},
        {"held still by a gain of 0", 0.0, aside, false},
    };
    const KDL::Chain* chain = internal::VelmoModelAccess::chain(*this->model_);
    ASSERT_NE(chain, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pose target = this->flangePose(c.target);
        FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
        follower.setScale(c.gain);
        if (c.curvedAtSpeed) {
            std::size_t reachedAfter = 0;
            loopHold.at = curveAtSpeed<N>(*chain, q0, target, c.gain, reachedAfter);
            ASSERT_GT(loopHold.at, 0u) << "no stretch at speed with the distance growing";
            ASSERT_GT(reachedAfter, loopHold.at) << "the target is not reached afterwards";
            loopHold.cycles = 0;
            loopHold.holding = false;
            loopHold.loop = &this->core().loop_;
            this->core().probe_ = &holdAtCycle;
            follower.start(target);
            ASSERT_TRUE(waitUntil([] { return loopHold.holding.load(); }));
            EXPECT_NO_THROW(follower.stop());
            this->core().probe_ = nullptr;
        } else {
            follower.start(target);
            // a few hundred cycles: the arm has had time to come to rest
            ASSERT_TRUE(this->udp().waitForCommands(this->commands().size() + 300, kStallDeadline));
            try {
                follower.stop();
                ADD_FAILURE() << "stop reported nothing";
            } catch (const RealtimeMotionException& e) {
                EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(35) + "the arm rests"),
                          std::string::npos)
                    << e.what();
            }
        }
        EXPECT_TRUE(this->core().loop_.ended());
    }
}

class FollowerLifecycle : public RtFixture<CobotOf<7>> {
protected:
    void SetUp() override {
        RtFixture::SetUp();
        start(modelOf(7));
    }
};

TEST_F(FollowerLifecycle, AnUnboundFollowerOnlyTakesPoses) {
    FollowPosition<7> follower;
    const std::array<double, 7> q{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    try {
        follower.start(Pose::Identity());
        ADD_FAILURE() << "started unbound";
    } catch (const RealtimeControlException& e) {
        EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(31)), std::string::npos) << e.what();
    }
    EXPECT_THROW(follower.start(q), RealtimeControlException);
    EXPECT_THROW(follower.update(q), RealtimeControlException);
    EXPECT_THROW(follower.stop(), RealtimeControlException);
    EXPECT_NO_THROW(follower.update(Pose::Identity()));
    EXPECT_NO_THROW(follower.setScale(2.0));

    // bound later, it follows
    VelmoModel<7> model = robot_->model();
    follower.init(*robot_, model);
    follower.start(q);
    ASSERT_TRUE(udp().waitForCommands(3, kStallDeadline));
    follower.stop();
}

// Rebinding from another thread, round after round, while the loop computes
// on the bound model's kinematics: refused while following (nothing the loop
// uses is replaced), accepted again once stop has ended the loop.
TEST_F(FollowerLifecycle, InitWhileFollowingIsRefusedRoundAfterRound) {
    VelmoModel<7> first = robot_->model();
    VelmoModel<7> second = robot_->model();
    FollowPosition<7> follower(*robot_, first, Pose::Identity());
    std::error_code ec;
    const auto q0 = robot_->jointPos(ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    int rounds = 0;
    for (; rounds < 6 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        SCOPED_TRACE(rounds);
        follower.start(q0);
        std::atomic<bool> stopped{false};
        std::atomic<int> refused{0};
        std::thread rebinder([&] {
            while (!stopped.load()) {
                try {
                    follower.init(*robot_, rounds % 2 ? first : second);
                } catch (const RealtimeStateException& e) {
                    if (std::string(e.what()).find("init while following") != std::string::npos) ++refused;
                }
                std::this_thread::yield();
            }
        });
        // A target that keeps the loop computing while init is tried.
        const std::size_t before = udp().values().commands.size();
        for (int k = 1; k <= 20; ++k) {
            auto target = q0;
            target[0] += 0.002 * k;
            follower.update(target);
            ASSERT_TRUE(udp().waitForCommands(before + 5 * static_cast<std::size_t>(k), kStallDeadline));
        }
        EXPECT_TRUE(waitUntil([&] { return refused.load() > 0; }));
        follower.stop();
        stopped = true;
        rebinder.join();
    }
    EXPECT_EQ(rounds, 6);
    EXPECT_NO_THROW(follower.init(*robot_, second));
    follower.start(q0);
    ASSERT_TRUE(udp().waitForCommands(udp().values().commands.size() + 3, kStallDeadline));
    follower.stop();
}

// Every way of starting a real-time loop, its thread not to be had: the
// failure keeps its type and code and names the loop that could not start.
TEST_F(FollowerLifecycle, ALoopWhoseThreadCannotStartIsNamed) {
    VelmoModel<7> model = robot_->model();
    std::error_code ec;
    const auto q0 = robot_->jointPos(ec);
    ASSERT_FALSE(ec) << ec.message();
    auto aside = q0;
    aside[0] += 0.01;
    struct Case {
        const char* loop;
        std::function<void()> start;
    };
    FollowPosition<7> follower(*robot_, model, Pose::Identity());
    const Case cases[] = {
        {"the pose follower's loop", [&] { follower.start(q0); }},
        {"the real-time control loop",
         [&] {
             rt_->startMove(RtControllerMode::jointPosition);
             rt_->setControlLoop(std::function<JointPosition()>([] { return JointPosition(7, 0.0); }));
             try {
                 rt_->startLoop(false);
             } catch (...) {
                 rt_->stopMove();
                 throw;
             }
         }},
        {"the real-time control loop", [&] { rt_->MoveJ(0.5, q0, aside); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        core().loop_.setThreadMaker(&noLoopThread);
        try {
            c.start();
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::resource_unavailable_try_again));
            EXPECT_NE(std::string(e.what()).find(std::string("cannot start the thread of ") + c.loop),
                      std::string::npos)
                << e.what();
        }
        core().loop_.setThreadMaker(nullptr);
        EXPECT_FALSE(rtValues().moving);
    }
}

TEST_F(FollowerLifecycle, OutsideRealTimeModeTheRobotRefuses) {
    VelmoModel<7> model = robot_->model();
    FollowPosition<7> follower(*robot_, model, Pose::Identity());
    robot_->impl().motionControlMode_ = MotionControlMode::NrtCommandMode;
    EXPECT_THROW(follower.start(Pose::Identity()), ExecutionException);
}

void expectStopRaises(FollowPosition<7>& follower, const std::string& found) {
    try {
        follower.stop();
        ADD_FAILURE() << "stop reported nothing";
    } catch (const RealtimeMotionException& e) {
        EXPECT_NE(std::string(e.what()).find(found), std::string::npos) << e.what();
    }
}

// The robot leaves real-time mode while the follower follows, as an
// application switching back to ordinary commands would: the controller ends
// the motion with its fault, which ends the loop and which stop reports.
// Stopping or destroying the follower still ends its loop and motion, through
// the controller it started on, and back in real-time mode the follower binds
// and follows again. Round after round, within a deadline.
TEST_F(FollowerLifecycle, LeavingRealTimeModeWhileFollowingStillEndsTheLoop) {
    VelmoModel<7> model = robot_->model();
    std::error_code ec;
    const auto q0 = robot_->jointPos(ec);
    ASSERT_FALSE(ec) << ec.message();
    struct Case {
        const char* name;
        bool destroy;
    };
    const Case cases[] = {{"stop", false}, {"destroy", true}};
    const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
    int rounds = 0;
    for (; rounds < 3 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(rounds));
            robot_->enterRtMode();
            standInRealtimeControl(*sim_);
            auto follower = std::make_unique<FollowPosition<7>>(*robot_, model, Pose::Identity());
            follower->start(q0);
            ASSERT_TRUE(udp().waitForCommands(udp().values().commands.size() + 3, kStallDeadline));
            const std::size_t stops = onRt("stop_move").size();
            robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
            ASSERT_FALSE(ec) << ec.message();
            ASSERT_THROW(robot_->getRtMotionController(), ExecutionException);
            // The controller ends the motion as real-time control is left:
            // its fault reaches the loop, which ends with it.
            ASSERT_TRUE(waitUntil([&] { return core().loop_.ended(); }, kStallDeadline));
            if (c.destroy) {
                follower.reset();
            } else {
                expectStopRaises(*follower, "(15-");
            }
            EXPECT_TRUE(core().loop_.ended());
            EXPECT_EQ(onRt("stop_move").size(), stops + 1);
            if (!c.destroy) {
                // refused outside real-time mode, as before it ever started
                EXPECT_THROW(follower->stop(), ExecutionException);
                robot_->enterRtMode();
                standInRealtimeControl(*sim_);
                EXPECT_NO_THROW(follower->init(*robot_, model));
                follower->start(q0);
                ASSERT_TRUE(udp().waitForCommands(udp().values().commands.size() + 3, kStallDeadline));
                follower->stop();
                EXPECT_TRUE(core().loop_.ended());
            }
        }
    }
    EXPECT_EQ(rounds, 3);
}

// However the follower's loop ends before stop or destruction (its own
// failure, the controller's fault, the application's stopMove), the motion
// the follower started is stopped once: a loop that ended with a failure has
// stopped it already, and so has a stopMove.
TEST_F(FollowerLifecycle, TheMotionIsStoppedOnceHoweverTheLoopEnded) {
    VelmoModel<7> model = robot_->model();
    std::error_code ec;
    const auto q0 = robot_->jointPos(ec);
    ASSERT_FALSE(ec) << ec.message();
    struct Case {
        const char* name;
        std::function<void(FollowPosition<7>&)> end;
        // what stop raises, found in its message; nullptr: nothing
        const char* raised;
    };
    const Case cases[] = {
        {"a target that is not finite",
         [&](FollowPosition<7>& follower) {
             Pose bad = Pose::Identity();
             bad.translation().z() = std::numeric_limits<double>::infinity();
             follower.update(bad);
         },
         "not finite"},
        {"real-time control left",
         [&](FollowPosition<7>&) {
             robot_->setMotionControlMode(MotionControlMode::NrtCommandMode, ec);
             ASSERT_FALSE(ec) << ec.message();
         },
         "(15-"},
        {"the application's stopMove", [&](FollowPosition<7>&) { rt_->stopMove(); }, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (destroy ? ", destroyed" : ", stopped"));
            robot_->enterRtMode();
            standInRealtimeControl(*sim_);
            auto follower = std::make_unique<FollowPosition<7>>(*robot_, model, Pose::Identity());
            follower->start(q0);
            ASSERT_TRUE(udp().waitForCommands(udp().values().commands.size() + 3, kStallDeadline));
            const std::size_t stops = onRt("stop_move").size();
            c.end(*follower);
            ASSERT_TRUE(waitUntil([&] { return core().loop_.ended(); }));
            if (destroy) {
                follower.reset();
            } else if (c.raised == nullptr) {
                EXPECT_NO_THROW(follower->stop());
            } else {
                expectStopRaises(*follower, c.raised);
            }
            EXPECT_EQ(onRt("stop_move").size(), stops + 1);
        }
    }
}

// A target whose base joint lies past its soft-limit window: the arm stops
// that joint at the window. A seven-axis arm reaches the pose with its other
// joints; a six-axis arm cannot, and once it has ended the loop and the
// motion stop says that the arm came to rest short of the target.
TYPED_TEST(Follower, AJointHeldAtItsWindowIsMadeUpForOrNamed) {
    constexpr unsigned short N = TypeParam::kAxes;
    const auto q0 = this->reported();
    auto& limits = this->sim_->template extension<tandu::sim::RobotClassState>();
    limits.change([&](auto& v) { v.softUpper[0] = q0[0] + 0.05; });
    FollowPosition<N> follower(*this->robot_, *this->model_, Pose::Identity());
    follower.setScale(20.0);
    follower.start(q0);
    auto beyond = q0;
    beyond[0] += 0.3;
    const Pose target = this->flangePose(beyond);
    follower.update(target);
    const double window = q0[0] + 0.05 - ApplyVel<N>().limitMargin;
    const auto settled = [&](double error) {
        return waitUntil([&] {
            const auto all = this->commands();
            if (all.size() < 2) return false;
            double distance = 0;
            FollowPosition<N>::Impl::posePairDistance(this->flangePose(this->jointsOf(all.back())), target, distance);
            return (N == 7 || all.back().values.at(0) > window - 1e-6) && distance < error;
        });
    };
    if (N == 7) {
        ASSERT_TRUE(settled(0.001));
        EXPECT_NO_THROW(follower.stop());
    } else {
        // at rest: the last hundred commands each within 1e-4 rad/s of the last
        const double step = 1e-4 * 0.001;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto all = this->commands();
                if (all.size() <= 100) return false;
                for (std::size_t k = all.size() - 100; k + 1 < all.size(); ++k) {
                    for (unsigned i = 0; i < N; ++i) {
                        if (std::fabs(all[k].values[i] - all[k + 1].values[i]) >= step) return false;
                    }
                }
                return true;
            },
            kStallDeadline));
        try {
            follower.stop();
            ADD_FAILURE() << "stop reported nothing";
        } catch (const RealtimeMotionException& e) {
            EXPECT_NE(std::string(e.what()).find(internal::getExceptionStr(35) + "the arm "), std::string::npos)
                << e.what();
        }
    }
    EXPECT_TRUE(this->core().loop_.ended());
    EXPECT_EQ(this->stopMoves(), 1u);
    for (const auto& packet : this->commands()) ASSERT_LE(packet.values.at(0), window);
}

}  // namespace
}  // namespace qorvex::testing
