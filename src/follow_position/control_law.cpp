// One cycle of the pose follower: a proportional law on SE(3), resolved into
// joint velocities through the flange Jacobian's pseudo-inverse, limited, and
// the commanded pose taken from the forward kinematics of the joints actually
// commanded. It runs on the commanded joints, never on measured state.

#include <algorithm>
#include <array>
#include <cmath>

#include "errors/exception_texts.h"
#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using internal::se3::Rigid;

namespace {

template <class Values>
bool allFinite(const Values& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

[[noreturn]] void notFinite(const char* what) {
    throw RealtimeMotionException(
        internal::withDetail(internal::getExceptionStr(26), std::string(what) + " is not finite"));
}

// log(current^-1 * target): the target seen from the current end-effector
// frame. Its norm is the distance between the two (posePairDistance).
Eigen::Matrix<double, 6, 1> poseError(const Eigen::Isometry3d& current, const Eigen::Isometry3d& target) {
    return (Rigid::fromPose(current).inverse() * Rigid::fromPose(target)).log();
}

}  // namespace

template <unsigned short N>
int FollowPosition<N>::Impl::calcCartVel(const Pose& current, const Pose& target, Twist& vel) const {
    vel = scale.load(std::memory_order_relaxed) * poseError(current, target);
    return 0;
}

template <unsigned short N>
void FollowPosition<N>::Impl::withinBrakingReach(Eigen::Matrix<double, N, 1>& requested, double gain,
                                                 const std::vector<double>& accLimit) {
    const double g = std::fabs(gain);
    if (!(g > 0.0)) return;
    double factor = 1.0;
    for (unsigned j = 0; j < N; ++j) {
        const double speed = std::fabs(requested(j));
        if (!(speed > 0.0)) continue;
        const double error = speed / g;
        // Braking at half its acceleration limit from sqrt(a e), the joint
        // stops within e; its speed on that curve falls at a / 2, and below
        // the curve the proportional request falls no faster than a.
        const double braking = std::sqrt(accLimit[j] * error);
        const double halfStep = 0.5 * error / kCycleTime;
        factor = std::min(factor, std::min(braking, halfStep) / speed);
    }
    if (factor < 1.0) requested *= factor;
}

template <unsigned short N>
void FollowPosition<N>::Impl::judgeProgress(const Pose& target, double distance) {
    // A new target opens a new window: the distance may have jumped.
    if (progressCycles < 0 || !(target.matrix() == progressTarget.matrix())) {
        progressTarget = target;
        progressFrom = distance;
        progressCycles = 0;
        movedInWindow = false;
        resting.store(false, std::memory_order_relaxed);
        return;
    }
    if (++progressCycles < kProgressWindow) return;
    const bool closingIn = distance < progressFrom * (1.0 - kLeastProgress);
    resting.store(!closingIn && !movedInWindow, std::memory_order_relaxed);
    progressFrom = distance;
    progressCycles = 0;
    movedInWindow = false;
}

template <unsigned short N>
void FollowPosition<N>::Impl::noteSpeeds(const std::array<double, N>& applied) {
    for (unsigned j = 0; j < N; ++j) {
        if (std::fabs(applied[j]) > applyVel.accLimit[j] * kCycleTime) movedInWindow = true;
    }
}

template <unsigned short N>
Eigen::Matrix<double, N, 1> FollowPosition<N>::Impl::jointVelocities(const Twist& flangeTwist) {
    Eigen::Matrix<double, N, 6> pseudoInverse;
    jacobInverse(flangeJacobian, pseudoInverse);
    Eigen::Matrix<double, N, 1> requested = pseudoInverse * flangeTwist;
    // A joint standing at its soft-limit window cannot follow a request past
    // it: without its column the other joints take its part (a redundant arm,
    // or a target whose own joint lies inside the window, is reached all the
    // same). Once per joint at most.
    int held = -1;
    std::array<bool, N> dropped{};
    for (unsigned pass = 0; pass < N; ++pass) {
        bool more = false;
        for (unsigned j = 0; j < N; ++j) {
            const int side = applyVel.atLimit(j);
            if (dropped[j] || side == 0 || !(side * requested(j) > 0.0)) continue;
            flangeJacobian.col(j).setZero();
            dropped[j] = true;
            if (held < 0) held = static_cast<int>(j);
            more = true;
        }
        if (!more) break;
        jacobInverse(flangeJacobian, pseudoInverse);
        requested = pseudoInverse * flangeTwist;
        // Exactly nothing: the rounding of the decomposition would set the
        // joint off one way or the other, and its column back in next cycle.
        for (unsigned j = 0; j < N; ++j) {
            if (dropped[j]) requested(j) = 0.0;
        }
    }
    heldJoint.store(held, std::memory_order_relaxed);
    return requested;
}

template <unsigned short N>
void FollowPosition<N>::Impl::controlCallback(JointPosition& command) {
    const Pose target = fetchPose();
    if (!target.matrix().allFinite()) notFinite("the target");

    // One logarithm serves the distance and the law: its norm is
    // posePairDistance(commandedPose, target).
    const Twist error = poseError(commandedPose, target);
    const double distance = error.norm();
    reached.store(distance < kReachedDistance, std::memory_order_relaxed);
    distanceLeft.store(distance, std::memory_order_relaxed);
    judgeProgress(target, distance);
    // Read once: the gain of the law and of its braking curve are the same.
    const double gain = scale.load(std::memory_order_relaxed);
    const Twist velocity = gain * error;

    kinematics->flangeJacobian(commandedJoints, jacobian);
    bJf2fJf(jacobian, flangePose, flangeJacobian);
    Eigen::Matrix<double, N, 1> requested = jointVelocities(twistTransform * velocity);
    withinBrakingReach(requested, gain, applyVel.accLimit);

    // The limiter clamps an infinite request to the velocity limit and lets
    // a NaN spoil its state: neither may reach it.
    if (!requested.allFinite()) notFinite("a requested joint velocity");
    std::array<double, N> request{};
    for (unsigned i = 0; i < N; ++i) request[i] = requested(i);
    std::array<double, N> positions{};
    std::array<double, N> applied{};
    applyVel.apply(request, positions, applied);
    if (!allFinite(positions) || !allFinite(applied)) notFinite("a computed joint position");
    noteSpeeds(applied);

    // Within the capacity the loop's command already has: no allocation.
    command.joints.assign(positions.begin(), positions.end());

    commandedJoints = positions;
    updateFlangePose();
    // Anchored to where the commanded joints put the end effector: a pose
    // advanced by the first-order twist of each step drifts from the arm's
    // without bound while the distance to the target still reads as reached.
    commandedPose = flangePose * endInFlange;
}

#define TANDU_FOLLOW_CONTROL_LAW(N)                                                                 \
    template int FollowPosition<N>::Impl::calcCartVel(const Pose&, const Pose&, Twist&) const;      \
    template void FollowPosition<N>::Impl::controlCallback(JointPosition&);                         \
    template Eigen::Matrix<double, N, 1> FollowPosition<N>::Impl::jointVelocities(const Twist&);    \
    template void FollowPosition<N>::Impl::withinBrakingReach(Eigen::Matrix<double, N, 1>&, double, \
                                                              const std::vector<double>&);          \
    template void FollowPosition<N>::Impl::judgeProgress(const Pose&, double);                      \
    template void FollowPosition<N>::Impl::noteSpeeds(const std::array<double, N>&);
TANDU_FOLLOW_CONTROL_LAW(5)
TANDU_FOLLOW_CONTROL_LAW(6)
TANDU_FOLLOW_CONTROL_LAW(7)
#undef TANDU_FOLLOW_CONTROL_LAW

}  // namespace qorvex
