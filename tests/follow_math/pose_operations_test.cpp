// The follower's pose distance, twist transform, Jacobian frame change and
// damped pseudo-inverse.

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"

namespace qorvex::testing {
namespace {

using Impl6 = FollowPosition<6>::Impl;
using Pose = Impl6::Pose;
using Twist = Impl6::Twist;

Pose poseOf(const Twist& xi) { return internal::se3::Rigid::exp(xi).toPose(); }

double distance(const Pose& a, const Pose& b) {
    double d = -1;
    EXPECT_EQ(Impl6::posePairDistance(a, b, d), 0);
    return d;
}

TEST(PosePairDistance, TranslationsRotationsAndTheShorterWay) {
    const Pose a = poseOf((Twist() << 0.3, -0.2, 0.5, 0.4, 1.0, -0.7).finished());
    EXPECT_EQ(distance(a, a), 0.0);
    for (int axis = 0; axis < 3; ++axis) {
        Pose moved = a;
        moved.translation()(axis) += 0.0005;  // in the base frame
        EXPECT_NEAR(distance(a, moved), 0.0005, 1e-15);
        const Pose turned = a * Eigen::AngleAxisd(0.0009, Eigen::Vector3d::Unit(axis));
        EXPECT_NEAR(distance(a, turned), 0.0009, 1e-15);
        const Pose farTurned = a * Eigen::AngleAxisd(EIGEN_PI + 0.1, Eigen::Vector3d::Unit(axis));
        EXPECT_NEAR(distance(a, farTurned), EIGEN_PI - 0.1, 1e-12);
    }
}

TEST(PosePairDistance, IsTheNormOfTheBodyTwistBetweenThePoses) {
    // b = a * exp(xi) for any xi whose rotation is below a half turn: the
    // distance is |xi|, metres and radians unweighted, and symmetric.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        Twist base, xi;
        for (int i = 0; i < 6; ++i) base(i) = u(rng), xi(i) = 0.9 * u(rng);
        const Pose a = poseOf(base), b = a * poseOf(xi);
        EXPECT_NEAR(distance(a, b), xi.norm(), 1e-12);
        EXPECT_NEAR(distance(b, a), xi.norm(), 1e-12);
        // ... which is not the difference of the translations once it turns
        if (trial == 0) {
            const double translation = Eigen::Vector3d(b.translation() - a.translation()).norm();
            EXPECT_GT(std::fabs(distance(a, b) - translation), 1e-3);
        }
    }
}

TEST(FrameOperations, TwistTransformOfIdentityAndTranslation) {
    Eigen::Matrix<double, 6, 6> V;
    Impl6::fMe2fTVe(Pose::Identity(), V);
    EXPECT_EQ(V, (Eigen::Matrix<double, 6, 6>::Identity()));
    Pose shifted = Pose::Identity();
    shifted.translation() << 0.1, -0.2, 0.3;
    Impl6::fMe2fTVe(shifted, V);
    Eigen::Matrix<double, 6, 6> expected = Eigen::Matrix<double, 6, 6>::Identity();
    expected.topRightCorner<3, 3>() << 0, -0.3, -0.2, 0.3, 0, -0.1, 0.2, 0.1, 0;
    EXPECT_EQ(V, expected);
}

TEST(FrameOperations, TwistTransformMovesAVelocityBetweenFrames) {
    // A rigid body's twist at e's origin in e, against the same motion
    // differentiated through the frames: f_T_e * exp(h xi_e) = exp(h xi_f) * f_T_e.
    const Pose M = poseOf((Twist() << 0.05, 0.02, 0.15, 0.3, -0.2, 0.5).finished());
    const Twist xiE = (Twist() << 0.1, -0.3, 0.2, 0.4, 0.1, -0.6).finished();
    Eigen::Matrix<double, 6, 6> V;
    Impl6::fMe2fTVe(M, V);
    constexpr double h = 1e-6;
    const Pose moved = M * poseOf(h * xiE) * M.inverse();  // the motion seen in f, from f's origin
    const Twist xiF = internal::se3::Rigid::fromPose(moved).log() / h;
    // v_f = R v_e + t x (R w_e) is the velocity of the point at f's origin
    // only to first order; compare with the exact block form of the transform.
    Twist expected;
    expected.tail<3>() = M.linear() * xiE.tail<3>();
    expected.head<3>() = M.linear() * xiE.head<3>() + M.translation().cross(expected.tail<3>());
    EXPECT_LT((V * xiE - expected).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_LT((V * xiE - xiF).cwiseAbs().maxCoeff(), 1e-5);
}

TEST(FrameOperations, JacobianFrameChangeIgnoresTranslation) {
    Impl6::Jacobian Jb = Impl6::Jacobian::Random(), Jf;
    Impl6::bJf2fJf(Jb, Pose::Identity(), Jf);
    EXPECT_EQ(Jf, Jb);
    Pose F = poseOf((Twist() << 0, 0, 0, 0.3, 0.8, -0.4).finished());
    Impl6::Jacobian rotatedOnly, withTranslation;
    Impl6::bJf2fJf(Jb, F, rotatedOnly);
    F.translation() << 1, 2, 3;
    Impl6::bJf2fJf(Jb, F, withTranslation);
    EXPECT_EQ(rotatedOnly, withTranslation);
    EXPECT_LT((rotatedOnly.topRows<3>() - F.linear().transpose() * Jb.topRows<3>()).cwiseAbs().maxCoeff(), 1e-15);
}

// A random orthogonal matrix: Gram-Schmidt on random columns, run twice so
// that the columns are orthogonal to rounding. By hand: Eigen's fixed-size
// decompositions took most of this source's compile time.
template <int N>
Eigen::Matrix<double, N, N> randomOrthogonal(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::Matrix<double, N, N> q;
    for (int c = 0; c < N; ++c) {
        Eigen::Matrix<double, N, 1> v;
        for (int r = 0; r < N; ++r) v(r) = u(rng);
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < c; ++k) v -= q.col(k).dot(v) * q.col(k);
        }
        q.col(c) = v.normalized();
    }
    return q;
}

// J = U S V^T with U and V orthogonal and S holding `sigma` on its diagonal:
// an SVD by construction, so the damped pseudo-inverse is known exactly.
template <unsigned short N>
struct KnownSvd {
    KnownSvd(const Eigen::VectorXd& sigma, unsigned seed) {
        std::mt19937 rng(seed);
        u = randomOrthogonal<6>(rng);
        v = randomOrthogonal<N>(rng);
        s.setZero();
        for (Eigen::Index k = 0; k < sigma.size(); ++k) s(k, k) = sigma(k);
    }

    Eigen::Matrix<double, 6, N> jacobian() const { return u * s * v.transpose(); }

    // V S+ U^T, the singular values at or below `threshold` damped to
    // sigma / threshold^2: with all above it, the Moore-Penrose inverse
    // (least squares below six axes, minimum norm above).
    Eigen::Matrix<double, N, 6> pseudoInverse(double threshold) const {
        Eigen::Matrix<double, N, 6> inverted = Eigen::Matrix<double, N, 6>::Zero();
        for (Eigen::Index k = 0; k < std::min<Eigen::Index>(6, N); ++k) {
            const double sigma = s(k, k);
            inverted(k, k) = sigma > threshold ? 1 / sigma : sigma / (threshold * threshold);
        }
        return v * inverted * u.transpose();
    }

    Eigen::Matrix<double, 6, 6> u;
    Eigen::Matrix<double, N, N> v;
    Eigen::Matrix<double, 6, N> s;
};

constexpr double kThreshold = 0.02;

// Below the threshold a weak direction is damped, not dropped: it is still
// followed (an arm near a singular posture once rested short of targets it
// could reach), at a gain that falls with its singular value and never
// exceeds the gain at the threshold.
TEST(JacobInverse, InverseWhereRegularAndDampedBelowTheThreshold) {
    Eigen::VectorXd sigma(6);
    sigma << 2.0, 1.1, 0.7, 0.3, 0.1, 0.03;
    const KnownSvd<6> regular(sigma, 1);
    Eigen::Matrix<double, 6, 6> Jp;
    FollowPosition<6>::Impl::jacobInverse(regular.jacobian(), Jp);
    EXPECT_LT((regular.jacobian() * Jp - Eigen::Matrix<double, 6, 6>::Identity()).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((Jp - regular.pseudoInverse(kThreshold)).cwiseAbs().maxCoeff(), 1e-12);

    sigma(5) = 0.01;  // below the threshold: damped
    const KnownSvd<6> weak(sigma, 2);
    FollowPosition<6>::Impl::jacobInverse(weak.jacobian(), Jp);
    EXPECT_LT((Jp - weak.pseudoInverse(kThreshold)).cwiseAbs().maxCoeff(), 1e-10);
    // the weak direction maps to motion along its own joint direction, at
    // 0.01 / 0.02^2 = 25, half the gain at the threshold
    EXPECT_LT((Jp * weak.u.col(5) - 25.0 * weak.v.col(5)).cwiseAbs().maxCoeff(), 1e-10);

    // singular values of the threshold and about it, exactly 0, and a zero
    // matrix: continuous at the threshold, never above its gain, nothing
    // for nothing
    struct Diagonal {
        double sigma;
        double gain;
    };
    for (const Diagonal d : {Diagonal{0.021, 1 / 0.021}, Diagonal{0.02, 1 / 0.02}, Diagonal{0.0199, 0.0199 / 0.0004},
                             Diagonal{1e-6, 1e-6 / 0.0004}, Diagonal{0.0, 0.0}}) {
        Eigen::Matrix<double, 6, 6> diagonal = Eigen::Matrix<double, 6, 6>::Zero();
        diagonal.diagonal() << 2.0, 1.0, 0.5, 0.25, 0.1, d.sigma;
        FollowPosition<6>::Impl::jacobInverse(diagonal, Jp);
        EXPECT_NEAR(Jp(5, 5), d.gain, 1e-9) << d.sigma;
        EXPECT_LE(Jp(5, 5), 1 / kThreshold + 1e-9) << d.sigma;
        EXPECT_NEAR(Jp(4, 4), 10.0, 1e-12) << d.sigma;
    }
    FollowPosition<6>::Impl::jacobInverse(Eigen::Matrix<double, 6, 6>::Zero(), Jp);
    EXPECT_EQ(Jp, (Eigen::Matrix<double, 6, 6>::Zero()));
}

TEST(JacobInverse, LeastSquaresForFiveAxesMinimumNormForSeven) {
    Eigen::VectorXd five(5), six(6);
    five << 1.5, 0.9, 0.4, 0.2, 0.05;
    six << 1.5, 0.9, 0.4, 0.2, 0.08, 0.05;
    const KnownSvd<5> arm5(five, 3);
    Eigen::Matrix<double, 5, 6> Jp5;
    FollowPosition<5>::Impl::jacobInverse(arm5.jacobian(), Jp5);
    EXPECT_LT((Jp5 * arm5.jacobian() - Eigen::Matrix<double, 5, 5>::Identity()).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((Jp5 - arm5.pseudoInverse(kThreshold)).cwiseAbs().maxCoeff(), 1e-12);
    const KnownSvd<7> arm7(six, 4);
    Eigen::Matrix<double, 7, 6> Jp7;
    FollowPosition<7>::Impl::jacobInverse(arm7.jacobian(), Jp7);
    EXPECT_LT((arm7.jacobian() * Jp7 - Eigen::Matrix<double, 6, 6>::Identity()).cwiseAbs().maxCoeff(), 1e-12);
    // minimum norm: nothing in the null space, the seventh column of V
    EXPECT_LT((arm7.v.col(6).transpose() * Jp7).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((Jp7 - arm7.pseudoInverse(kThreshold)).cwiseAbs().maxCoeff(), 1e-12);
}

}  // namespace
}  // namespace qorvex::testing
