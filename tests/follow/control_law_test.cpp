// The control law offline: it converges to a fixed target within the reached
// distance and never asks a joint for more than its velocity limit; its own
// kinematics agree with the model's; and what it refuses.

#include <cmath>

#include "follow_fixture.h"
#include "tanduSDK/exception.h"

namespace qorvex::testing {
namespace {

template <class Robot>
class ControlLaw : public ChainTest {};

template <unsigned short N>
struct Axes {
    static constexpr unsigned short kAxes = N;
};
using AxisCounts = ::testing::Types<Axes<5>, Axes<6>, Axes<7>>;
TYPED_TEST_SUITE(ControlLaw, AxisCounts);

template <unsigned short N>
std::array<double, N> joints(std::initializer_list<double> values) {
    std::array<double, N> q{};
    std::copy_n(values.begin(), std::min<std::size_t>(N, values.size()), q.begin());
    return q;
}

TYPED_TEST(ControlLaw, ConvergesWithinTheVelocityLimits) {
    constexpr unsigned short N = TypeParam::kAxes;
    const Pose tool = poseOf((Twist() << 0.01, -0.02, 0.12, 0.2, 0.0, 0.4).finished());
    OfflineLaw<N> law(this->template chainOf<N>(), tool);
    const auto q0 = joints<N>({0.1, 0.4, -0.6, 0.5, 0.3, -0.2, 0.1});
    // Far enough for the velocity limit of a joint to bind at gain 10, on the
    // same side of the wrist singularity.
    const auto q1 = joints<N>({0.6, -0.1, 0.2, 1.1, 0.9, 0.5, -0.3});
    const Pose target = law.endPose(q1);
    law.impl.scale = 10.0;
    law.start(q0, target);
    const auto& limiter = law.impl.applyVel;
    std::array<double, N> previous = q0;
    bool bound = false;
    int cycles = 0;
    for (; cycles < 6000 && !law.impl.reached; ++cycles) {
        const auto q = law.step();
        for (unsigned i = 0; i < N; ++i) {
            const double speed = std::fabs(q[i] - previous[i]) / 0.001;
            EXPECT_LE(speed, limiter.velLimit[i] * (1 + 1e-12)) << "joint " << i << " cycle " << cycles;
            bound = bound || speed > 0.999 * limiter.velLimit[i];
        }
        previous = q;
    }
    ASSERT_TRUE(law.impl.reached) << "not within 0.001 after " << cycles << " cycles";
    EXPECT_TRUE(bound) << "no joint reached its velocity limit: the test shows nothing about it";
    // The arm itself stands within the reached distance of the target.
    double error = 0;
    FollowPosition<N>::Impl::posePairDistance(law.endPose(previous), target, error);
    EXPECT_LT(error, FollowPosition<N>::Impl::kReachedDistance);
    // ... and settles there.
    std::array<double, N> q{};
    for (int i = 0; i < 1000; ++i) q = law.step();
    const auto last = law.step();
    for (unsigned i = 0; i < N; ++i) EXPECT_NEAR(last[i], q[i], 1e-6);
}

// Back and forth between two targets, each time `reached` has held for 200
// cycles: at every arrival the end effector the commanded joints really give
// is within the reached distance of the target. A commanded pose that is only
// integrated drifts from the arm's move after move while reading as reached.
TYPED_TEST(ControlLaw, EveryArrivalOfManyIsRealAtTheReachedDistance) {
    constexpr unsigned short N = TypeParam::kAxes;
    if (N == 5) GTEST_SKIP() << "a five-axis arm cannot reach every pose between two postures";
    const Pose tool = poseOf((Twist() << 0.01, -0.02, 0.12, 0.2, 0.0, 0.4).finished());
    OfflineLaw<N> law(this->template chainOf<N>(), tool);
    const auto qa = joints<N>({0.1, 0.4, -0.6, 0.5, 0.3, -0.2, 0.1});
    const auto qb = joints<N>({0.5, 0.1, -0.2, 0.9, -0.3, 0.3, -0.2});
    const Pose targets[] = {law.endPose(qa), law.endPose(qb)};
    law.impl.scale = 5.0;
    law.start(qa, targets[1]);
    std::array<double, N> q = qa;
    for (int move = 0; move < 200; ++move) {
        const Pose& target = targets[(move + 1) % 2];
        int held = 0, cycles = 0;
        for (; held < 200 && cycles < 20000; ++cycles) {
            q = law.step();
            held = law.impl.reached ? held + 1 : 0;
        }
        ASSERT_EQ(held, 200) << "move " << move << " never arrived";
        double error = 0;
        FollowPosition<N>::Impl::posePairDistance(law.endPose(q), target, error);
        ASSERT_LT(error, FollowPosition<N>::Impl::kReachedDistance) << "move " << move;
        law.impl.updateBuffer(targets[move % 2]);
    }
}

// In closed loop the commanded joints change speed by no more than the
// limiter's acceleration limit per cycle: a target that moves, pauses and
// moves on, at a high gain and at a tracking speed of 0.5 m/s.
TYPED_TEST(ControlLaw, CommandsStayWithinTheAccelerationLimitForAPausingTarget) {
    constexpr unsigned short N = TypeParam::kAxes;
    struct Case {
        const char* name;
        double gain;
        double speed;  // m/s of the target while it moves
    };
    for (const Case c : {Case{"gain 50", 50.0, 0.1}, Case{"0.5 m/s", 5.0, 0.5}}) {
        SCOPED_TRACE(c.name);
        OfflineLaw<N> law(this->template chainOf<N>());
        const auto q0 = joints<N>({0.2, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2});
        const Pose start = law.endPose(q0);
        law.impl.scale = c.gain;
        law.start(q0, start);
        const ApplyVel<N>& limiter = law.impl.applyVel;
        std::array<double, N> previous = q0, velocity{};
        double travelled = 0.0;
        for (int cycle = 0; cycle < 3000; ++cycle) {
            // moves for 200 cycles, pauses for 200, and so on
            if ((cycle / 200) % 2 == 0) travelled += c.speed * 0.001;
            Pose target = start;
            target.translation() += Eigen::Vector3d(travelled, 0.5 * travelled, -0.3 * travelled) / 1.16;
            law.impl.updateBuffer(target);
            const auto q = law.step();
            for (unsigned i = 0; i < N; ++i) {
                const double v = (q[i] - previous[i]) / 0.001;
                ASSERT_LE(std::fabs(v - velocity[i]), limiter.accLimit[i] * 0.001 * (1 + 1e-6))
                    << "joint " << i << " cycle " << cycle;
                ASSERT_LE(std::fabs(v), limiter.velLimit[i] * (1 + 1e-9)) << "joint " << i << " cycle " << cycle;
                velocity[i] = v;
            }
            previous = q;
        }
    }
}

TYPED_TEST(ControlLaw, AtTheTargetItHolds) {
    constexpr unsigned short N = TypeParam::kAxes;
    OfflineLaw<N> law(this->template chainOf<N>());
    const auto q0 = joints<N>({0.2, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2});
    law.start(q0, law.endPose(q0));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(law.step(), q0);
    EXPECT_TRUE(law.impl.reached);
}

TYPED_TEST(ControlLaw, ZeroGainBringsTheArmToRest) {
    constexpr unsigned short N = TypeParam::kAxes;
    OfflineLaw<N> law(this->template chainOf<N>());
    const auto q0 = joints<N>({0.2, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2});
    law.impl.scale = 2.0;
    law.start(q0, law.endPose(joints<N>({0.5, 0.5, -0.2, 0.1, 0.9, 0.2, 0.0})));
    for (int i = 0; i < 200; ++i) law.step();
    law.impl.scale = 0.0;
    std::array<double, N> q{};
    for (int i = 0; i < 1000; ++i) q = law.step();
    EXPECT_EQ(law.step(), q);
    EXPECT_FALSE(law.impl.reached);
}

TYPED_TEST(ControlLaw, NonFiniteTargetsAndGainsEndTheCycleWithoutACommand) {
    constexpr unsigned short N = TypeParam::kAxes;
    OfflineLaw<N> law(this->template chainOf<N>());
    const auto q0 = joints<N>({0.2, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2});
    law.start(q0, law.endPose(q0));
    Pose bad = law.endPose(q0);
    bad.translation().x() = std::nan("");
    law.impl.updateBuffer(bad);
    JointPosition command(N, 0.5);
    EXPECT_THROW(law.impl.controlCallback(command), RealtimeMotionException);
    EXPECT_EQ(law.impl.commandedJoints, q0);
    EXPECT_EQ(command.joints, std::vector<double>(N, 0.5));

    law.start(q0, law.endPose(joints<N>({0.3, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2})));
    for (const double gain : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        law.impl.scale = gain;
        EXPECT_THROW(law.impl.controlCallback(command), RealtimeMotionException) << gain;
        EXPECT_EQ(command.joints, std::vector<double>(N, 0.5));
    }
}

class OwnKinematics : public ModelTest {
protected:
    template <unsigned short N>
    void check(const char* type) {
        SCOPED_TRACE(type);
        start(type, N);
        VelmoModel<N> model = localModel<N>(type);
        internal::follow::FollowerKinematics<N> own(*internal::VelmoModelAccess::chain(model));
        const auto q = joints<N>({0.3, -0.7, 1.1, 0.4, -0.9, 0.2, 0.5});
        std::array<double, 16> pose{};
        own.flangePose(q, pose);
        EXPECT_EQ(pose, model.getCartPose(q, SegmentFrame::flange));
        Eigen::Matrix<double, 6, N> jacobian;
        own.flangeJacobian(q, jacobian);
        const auto expected = model.jacobian(q, SegmentFrame::flange);
        for (unsigned r = 0; r < 6; ++r) {
            for (unsigned c = 0; c < N; ++c) EXPECT_DOUBLE_EQ(jacobian(r, c), expected[r * N + c]);
        }
    }
};

TEST_F(OwnKinematics, AgreeWithTheModel) {
    check<6>("VelmoKV7");
    sim_.reset();
    check<7>("VelmoPro7");
}

TYPED_TEST(ControlLaw, FlangeFrameJacobianMatchesFiniteDifferences) {
    // Column j is the flange's motion per radian of joint j, in the flange
    // frame at the flange origin: log(F(q)^-1 F(q + h e_j)) / h.
    constexpr unsigned short N = TypeParam::kAxes;
    OfflineLaw<N> law(this->template chainOf<N>());
    const auto q = joints<N>({0.3, -0.7, 1.1, 0.4, -0.9, 0.2, 0.5});
    internal::follow::FollowerKinematics<N>& kinematics = *law.impl.kinematics;
    Eigen::Matrix<double, 6, N> Jb, Jf;
    kinematics.flangeJacobian(q, Jb);
    std::array<double, 16> f{};
    kinematics.flangePose(q, f);
    const Pose F = poseOfArray(f);
    FollowPosition<N>::Impl::bJf2fJf(Jb, F, Jf);
    constexpr double h = 1e-6;
    for (unsigned j = 0; j < N; ++j) {
        auto plus = q, minus = q;
        plus[j] += h;
        minus[j] -= h;
        std::array<double, 16> fp{}, fm{};
        kinematics.flangePose(plus, fp);
        kinematics.flangePose(minus, fm);
        using internal::se3::Rigid;
        const Twist numeric = (Rigid::fromPose(F).inverse() * Rigid::fromPose(poseOfArray(fp))).log() / (2 * h) -
                              (Rigid::fromPose(F).inverse() * Rigid::fromPose(poseOfArray(fm))).log() / (2 * h);
        EXPECT_LT((Jf.col(j) - numeric).cwiseAbs().maxCoeff(), 1e-6) << "joint " << j;
    }
}

TEST(TargetBuffer, TheLatestOfSeveralUpdatesWins) {
    FollowPosition<6>::Impl impl;
    Pose first = Pose::Identity(), second = Pose::Identity();
    first.translation().x() = 1.0;
    second.translation().x() = 2.0;
    impl.updateBuffer(first);
    impl.updateBuffer(second);
    EXPECT_EQ(impl.fetchPose().translation().x(), 2.0);
    // start writes the active slot: it replaces what update stored
    impl.targets[impl.activeTarget].translation().x() = 3.0;
    EXPECT_EQ(impl.fetchPose().translation().x(), 3.0);
}

}  // namespace
}  // namespace qorvex::testing
