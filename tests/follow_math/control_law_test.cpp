// The control law offline: it converges to a fixed target within the reached
// distance and never asks a joint for more than its velocity limit; its own
// kinematics agree with the model's; and what it refuses.

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/SVD>

#include "follow/follow_fixture.h"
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
    // Far enough for the velocity limit of a joint to bind at gain 10 (the
    // base joint's 0.8 rad, braking from its velocity limit within 0.5 rad),
    // on the same side of the wrist singularity.
    const auto q1 = joints<N>({0.9, -0.1, 0.2, 1.1, 0.9, 0.5, -0.3});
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

// Targets with a joint just inside its soft-limit window, at gains of 15 to
// 25: the arm gets there within 6 s of cycles, every cycle within the joint
// limits. Approached at the speed such a gain asks for, that joint once
// stopped the whole arm, and the unchanged requests of the resting arm were
// never heard again. A target past the window is not reached, and the law
// says which joint holds it back. (Postures away from the arm's singular
// ones: there the pseudo-inverse leaves an error of its own.)
template <unsigned short N>
struct EdgeCase {
    std::string name;
    std::array<double, N> target;
    unsigned joint;  // whose window the target lies at
    double inside;   // how far inside it, above it (positive) or below
    double gain;
};

// The smallest singular value of the flange Jacobian at `q`. The
// decomposition is of a dynamic-size copy: one for each fixed size doubled
// this program's compile time.
template <unsigned short N>
double conditioning(internal::follow::FollowerKinematics<N>& kinematics, const std::array<double, N>& q) {
    Eigen::Matrix<double, 6, N> jacobian;
    kinematics.flangeJacobian(q, jacobian);
    return Eigen::JacobiSVD<Eigen::MatrixXd>(Eigen::MatrixXd(jacobian)).singularValues().minCoeff();
}

TYPED_TEST(ControlLaw, ReachesTargetsAtTheEdgeOfTheWindowAndNamesAJointThatHoldsItBack) {
    constexpr unsigned short N = TypeParam::kAxes;
    if (N == 5) GTEST_SKIP() << "a five-axis arm cannot reach every pose between two postures";
    const KDL::Chain chain = this->template chainOf<N>();
    internal::follow::FollowerKinematics<N> kinematics(chain);
    const auto q0 = joints<N>({0.2, 0.5, -0.7, 0.9, 0.7, -0.6, 0.4});
    std::vector<EdgeCase<N>> cases{
        {"joint 4 2 mm inside, gain 20", joints<N>({0.3, 0.4, -0.6, 1.2, 0.8, -0.5, 0.3}), 3, 0.002, 20.0},
        {"joint 4 0.5 mm inside, gain 25", joints<N>({0.1, 0.6, -0.8, 1.1, 0.6, -0.7, 0.5}), 3, 0.0005, 25.0},
        {"joint 6 1 mm inside, gain 15", joints<N>({0.3, 0.4, -0.6, 0.8, 0.8, -0.3, 0.3}), 5, 0.001, 15.0},
        {"joint 6 below, 3 mm inside, gain 20", joints<N>({0.1, 0.5, -0.8, 1.0, 0.6, -0.8, 0.5}), 5, -0.003, 20.0},
    };
    // and targets drawn at random around the start, one joint at its window
    unsigned seed = 2024;
    const auto uniform = [&seed](double a, double b) {
        seed = seed * 1103515245u + 12345u;
        return a + (b - a) * static_cast<double>((seed >> 8) & 0xffff) / 65535.0;
    };
    while (cases.size() < 40) {
        EdgeCase<N> c{"random " + std::to_string(cases.size()), q0, static_cast<unsigned>(uniform(0, N - 0.001)),
                      uniform(0.0002, 0.005), uniform(15, 25)};
        for (unsigned i = 0; i < N; ++i) c.target[i] += uniform(-0.25, 0.25);
        // at the lower limit for half of them; the start stays inside the window
        if (uniform(0, 1) < 0.5) c.inside = -c.inside;
        c.target[c.joint] = q0[c.joint] + std::copysign(uniform(0.05, 0.25), c.inside);
        if (conditioning<N>(kinematics, c.target) > 0.1) cases.push_back(c);
    }
    ASSERT_GT(conditioning<N>(kinematics, q0), 0.1);
    const double margin = ApplyVel<N>().limitMargin;
    for (const EdgeCase<N>& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineLaw<N> law(chain);
        const double edge = c.target[c.joint] + c.inside;
        if (c.inside > 0) {
            law.impl.applyVel.upperLimit[c.joint] = edge + margin;
        } else {
            law.impl.applyVel.lowerLimit[c.joint] = edge - margin;
        }
        const Pose target = law.endPose(c.target);
        law.impl.scale = c.gain;
        law.start(q0, target);
        const ApplyVel<N>& limiter = law.impl.applyVel;
        std::array<double, N> previous = q0, velocity{};
        int cycles = 0;
        for (; cycles < 6000 && !law.impl.reached; ++cycles) {
            const auto q = law.step();
            for (unsigned i = 0; i < N; ++i) {
                const double v = (q[i] - previous[i]) / 0.001;
                ASSERT_LE(std::fabs(v - velocity[i]), limiter.accLimit[i] * 0.001 * (1 + 1e-6)) << i << " " << cycles;
                ASSERT_LE(std::fabs(v), limiter.velLimit[i] * (1 + 1e-9)) << i << " " << cycles;
                ASSERT_GE(q[i], limiter.lowerLimit[i] + margin) << i << " " << cycles;
                ASSERT_LE(q[i], limiter.upperLimit[i] - margin) << i << " " << cycles;
                velocity[i] = v;
            }
            previous = q;
        }
        EXPECT_TRUE(law.impl.reached) << "not within 0.001 after " << cycles << " cycles at "
                                      << ::testing::PrintToString(previous) << ", joint "
                                      << law.impl.heldJoint.load() + 1 << " held";
    }

    // Past the window by 0.05 rad, joint 4's target is out of reach for a
    // six-axis arm: it stops at the window and the law names the joint.
    if (N != 6) return;
    OfflineLaw<N> law(chain);
    const auto beyond = joints<N>({0.2, 0.5, -0.7, 1.2, 0.7, -0.6, 0.4});
    law.impl.applyVel.upperLimit[3] = beyond[3] - 0.05 + margin;
    law.impl.scale = 20.0;
    law.start(q0, law.endPose(beyond));
    for (int cycle = 0; cycle < 6000; ++cycle) law.step();
    EXPECT_FALSE(law.impl.reached);
    EXPECT_EQ(law.impl.heldJoint.load(), 3);
    EXPECT_TRUE(law.impl.resting);
}

// Random reachable targets, the arm starting and ending away from singular
// postures, followed at high gains: nearly all are reached and stay reached,
// the arm never counted at rest on the way to one it reaches, and every
// cycle keeps the velocity, acceleration and window limits. A
// proportional law asking for more than the joints can brake from circles
// the target for good. Near singular postures the law goes on, more slowly,
// where the pseudo-inverse once dropped a direction and left the arm short.
struct RandomTargets {
    double gain;
    // Smallest singular value of the flange Jacobian: at least `ends` at
    // start and target, and on the straight way between them in joint space
    // at least `least` and, somewhere, below `dips`.
    double ends;
    double least;
    double dips;
    int cycles;    // to reach and settle
    double share;  // of the targets that must be reached
};

template <unsigned short N>
void followRandomTargets(const KDL::Chain& chain, const RandomTargets& c, unsigned seed, int count) {
    internal::follow::FollowerKinematics<N> kinematics(chain);
    const auto uniform = [&seed](double a, double b) {
        seed = seed * 1103515245u + 12345u;
        return a + (b - a) * static_cast<double>((seed >> 8) & 0xffff) / 65535.0;
    };
    const auto posture = [&](std::array<double, N>& q) {
        for (unsigned i = 0; i < N; ++i) q[i] = uniform(-1.2, 1.2);
    };
    const double margin = ApplyVel<N>().limitMargin;
    int reached = 0, tried = 0;
    std::string missed;
    while (tried < count) {
        // A target within 0.6 rad of the start on every joint, the straight
        // way between them in joint space conditioned as asked.
        std::array<double, N> q0{}, q1{};
        posture(q0);
        for (unsigned i = 0; i < N; ++i) q1[i] = q0[i] + uniform(-0.6, 0.6);
        if (conditioning<N>(kinematics, q0) < c.ends || conditioning<N>(kinematics, q1) < c.ends) continue;
        double least = 1e9;
        for (int k = 1; k < 16 && least >= c.least; ++k) {
            std::array<double, N> q{};
            for (unsigned i = 0; i < N; ++i) q[i] = q0[i] + (q1[i] - q0[i]) * k / 16.0;
            least = std::min(least, conditioning<N>(kinematics, q));
        }
        if (least < c.least || !(least < c.dips)) continue;
        ++tried;
        OfflineLaw<N> law(chain);
        law.impl.scale = c.gain;
        const Pose target = law.endPose(q1);
        law.start(q0, target);
        const ApplyVel<N>& limiter = law.impl.applyVel;
        std::array<double, N> previous = q0, velocity{};
        int held = 0;
        int restedAt = -1;  // the first cycle that counted the arm at rest short of the target
        for (int cycle = 0; cycle < c.cycles && held < 200; ++cycle) {
            const auto q = law.step();
            for (unsigned i = 0; i < N; ++i) {
                const double v = (q[i] - previous[i]) / 0.001;
                ASSERT_LE(std::fabs(v - velocity[i]), limiter.accLimit[i] * 0.001 * (1 + 1e-6)) << i << " " << cycle;
                ASSERT_LE(std::fabs(v), limiter.velLimit[i] * (1 + 1e-9)) << i << " " << cycle;
                ASSERT_GE(q[i], limiter.lowerLimit[i] + margin) << i << " " << cycle;
                ASSERT_LE(q[i], limiter.upperLimit[i] - margin) << i << " " << cycle;
                velocity[i] = v;
            }
            previous = q;
            held = law.impl.reached ? held + 1 : 0;
            if (restedAt < 0 && law.impl.resting && !law.impl.reached) restedAt = cycle;
        }
        if (held == 200) {
            ++reached;
            // at speed on a curved way in, the distance grows for a while:
            // the arm was on its way, never at rest
            EXPECT_LT(restedAt, 0) << "target " << tried << ", reached, counted at rest at cycle " << restedAt;
        } else {
            missed += " " + std::to_string(tried) + " (" + std::to_string(law.impl.distanceLeft.load()) + ")";
        }
    }
    EXPECT_GE(reached, c.share * count) << reached << " of " << count << " reached; missed:" << missed;
}

TYPED_TEST(ControlLaw, ReachesRandomTargetsAtHighGainsAndNearSingularPostures) {
    constexpr unsigned short N = TypeParam::kAxes;
    if (N == 5) GTEST_SKIP() << "a five-axis arm cannot reach every pose between two postures";
    const KDL::Chain chain = this->template chainOf<N>();
    constexpr double kAny = 1e9;
    const RandomTargets cases[] = {
        {200.0, 0.1, 0.1, kAny, 3000, 0.9},
        {50.0, 0.1, 0.1, kAny, 3000, 0.9},
        {5.0, 0.05, 0.002, 0.02, 6000, 0.9},
    };
    unsigned seed = 61;
    for (const RandomTargets& c : cases) {
        SCOPED_TRACE("gain " + std::to_string(c.gain) + ", conditioning down to " + std::to_string(c.least));
        followRandomTargets<N>(chain, c, seed++, 32);
    }
}

// A small rotation at a low gain is slow but steady: the law never counts
// the arm as resting short of it on the way, and reaches it.
TYPED_TEST(ControlLaw, ASlowApproachIsNeverTakenForRest) {
    constexpr unsigned short N = TypeParam::kAxes;
    if (N == 5) GTEST_SKIP() << "a five-axis arm cannot turn about every tool axis";
    OfflineLaw<N> law(this->template chainOf<N>());
    const auto q0 = joints<N>({0.2, 0.3, -0.5, 0.4, 0.6, -0.1, 0.2});
    struct Case {
        double gain;
        double angle;  // rad about the flange's z axis
    };
    for (const Case c : {Case{0.05, 0.0015}, Case{0.1, 0.01}}) {
        SCOPED_TRACE("gain " + std::to_string(c.gain) + ", " + std::to_string(c.angle) + " rad");
        law.impl.scale = c.gain;
        law.start(q0, law.endPose(q0) * Eigen::AngleAxisd(c.angle, Eigen::Vector3d::UnitZ()));
        int cycles = 0;
        for (; cycles < 60000 && !law.impl.reached; ++cycles) {
            law.step();
            ASSERT_FALSE(law.impl.resting) << "at cycle " << cycles << ", " << law.impl.distanceLeft.load() << " left";
        }
        EXPECT_TRUE(law.impl.reached);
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
    EXPECT_TRUE(law.impl.resting);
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
