#pragma once

// The follower's record: the borrowed robot and model, the two-slot target
// buffer, the state the control law carries from cycle to cycle, and the
// numerical operations of the law.
//
// Shared with the loop thread: the target buffer (under bufferMutex), scale,
// reached, heldJoint, resting and distanceLeft (atomics). Everything else the
// loop touches is written by start before the loop starts and afterwards by
// the loop thread alone. Between the application's threads, bindingMutex
// orders the binding (robot, model, the loop's kinematics) against start and
// stop: init is refused while the loop runs, so nothing the loop uses is
// replaced under it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "follow_position/apply_vel.h"
#include "follow_position/follower_kinematics.h"
#include "tanduSDK/base.h"
#include "tanduSDK/follow_position.h"

namespace qorvex {

template <unsigned short N>
class FollowPosition<N>::Impl {
public:
    using Pose = Eigen::Transform<double, 3, Eigen::Isometry>;
    using Twist = Eigen::Matrix<double, 6, 1>;
    using Jacobian = Eigen::Matrix<double, 6, N>;

    static constexpr double kCycleTime = 0.001;        // s
    static constexpr double kReachedDistance = 0.001;  // metres and radians alike
    // The arm counts as at rest short of its target when, over a window of
    // this many cycles with the same target, no joint went faster than it
    // can stop from within one cycle (its acceleration limit times the
    // cycle) and the distance to the target shrank by less than this share.
    // A law left with an error it cannot reduce (a joint held at its window,
    // a gain of 0) creeps on towards rest for ever and never stands quite
    // still; a small error at a low gain closes in slowly but steadily (at a
    // gain of 0.05 by 0.5 % a window). Only a gain below 0.001/s closes in
    // more slowly than this. The distance alone does not tell rest: on a
    // curved approach at speed it grows for a while.
    static constexpr int kProgressWindow = 100;
    static constexpr double kLeastProgress = 1e-4;
    // Below this singular value of the flange Jacobian, the pseudo-inverse
    // is damped (see jacobInverse).
    static constexpr double kDampedBelow = 0.02;

    Impl();
    Impl(Cobot<N>& robot, VelmoModel<N>& model, const Pose& endInFlange);

    // Binds a model and builds the loop's own solvers over its chain.
    void bindModel(VelmoModel<N>& model);
    // twistTransform from endInFlange.
    void makeTwistTransform();

    // --- target buffer -----------------------------------------------------------
    void updateBuffer(const Pose& target);
    Pose fetchPose();

    // Seeds the commanded joints, flange pose, commanded pose and limiter
    // from `q` (the limiter's soft limits must be set).
    void init(const std::array<double, N>& q);
    // flangePoseArray and flangePose from commandedJoints.
    void updateFlangePose();

    // --- the control law (control_law.cpp) -------------------------------------------
    // One cycle: writes the N joint positions of the cycle into `command`,
    // allocating nothing when it has room for N already.
    // RealtimeMotionException for a target or a command that is not finite;
    // `command` is then left as it was.
    void controlCallback(JointPosition& command);
    // The joint velocities (pseudo-inverse of flangeJacobian) that give
    // `flangeTwist`, from the joints free to move that way: the column of a
    // joint at its soft-limit window that would be asked past it is cleared
    // in flangeJacobian, and heldJoint names the first such joint.
    Eigen::Matrix<double, N, 1> jointVelocities(const Twist& flangeTwist);
    // vel = scale * log(current^-1 * target).
    int calcCartVel(const Pose& current, const Pose& target, Twist& vel) const;
    // Scales the joint velocities the law asks for at `gain` down as one, so
    // that the joint error they stand for (requested / gain) is closed along
    // a braking curve: no joint asks for more than it can still stop from
    // within that error at half its acceleration limit, nor for more than
    // half of it in one cycle. Far from the target this bounds the speed;
    // close to it the law stays proportional, at most at 1 / (2 cycles). A
    // law asking more of a joint than it can brake from overshoots and
    // circles the target for good. The direction of the motion is kept.
    static void withinBrakingReach(Eigen::Matrix<double, N, 1>& requested, double gain,
                                   const std::vector<double>& accLimit);
    // Whether the arm still closes in on `target`, now `distance` away; sets
    // `resting` when it has stopped doing so and stands still (kProgressWindow).
    void judgeProgress(const Pose& target, double distance);
    // Notes whether a joint of this cycle's step, `applied` (rad/s), moved
    // too fast to count as at rest.
    void noteSpeeds(const std::array<double, N>& applied);

    // --- pose and Jacobian operations (pose_operations.cpp) -----------------------------
    // Norm of log(a^-1 * b), metres and radians unweighted; returns 0.
    static int posePairDistance(const Pose& a, const Pose& b, double& distance);
    // Velocity transformation from frame e to frame f, M the pose of e in f.
    static void fMe2fTVe(const Pose& M, Eigen::Matrix<double, 6, 6>& V);
    // Base-frame flange Jacobian `Jb` re-expressed in the flange frame `F`.
    static void bJf2fJf(const Jacobian& Jb, const Pose& F, Jacobian& Jf);
    // Pseudo-inverse by SVD; singular values of kDampedBelow or less are
    // inverted as sigma / kDampedBelow^2, so that a weak direction is still
    // followed, slowly, and never faster than at the threshold.
    static void jacobInverse(const Jacobian& J, Eigen::Matrix<double, N, 6>& Jp);

    Cobot<N>* cobot = nullptr;
    VelmoModel<N>* model = nullptr;
    std::atomic<bool> reached{false};
    // The first joint (from 0) the last cycle found at its soft-limit window
    // asked past it, or -1: what may keep an unreached target out of reach.
    std::atomic<int> heldJoint{-1};
    // The arm no longer closes in on the target (judgeProgress), and the
    // distance the last cycle found to it.
    std::atomic<bool> resting{false};
    std::atomic<double> distanceLeft{0.0};
    // The loop's own record of progress: the target of the current window,
    // the distance at its first cycle, the cycles since (-1: none yet), and
    // whether a joint moved faster than at rest within it.
    Pose progressTarget = Pose::Identity();
    double progressFrom = 0.0;
    int progressCycles = -1;
    bool movedInWindow = false;
    ApplyVel<N> applyVel;
    Pose endInFlange = Pose::Identity();
    std::array<double, N> commandedJoints{};
    std::array<double, 16> flangePoseArray{};
    Pose flangePose;
    Pose commandedPose = Pose::Identity();
    std::array<Pose, 2> targets{Pose::Identity(), Pose::Identity()};
    std::uint32_t activeTarget = 0;
    Eigen::Matrix<double, 6, 6> twistTransform;
    std::mutex bufferMutex;
    Jacobian jacobian;
    Jacobian flangeJacobian;
    std::atomic<double> scale{0.5};

    // The loop's solvers over the bound model's chain.
    std::unique_ptr<internal::follow::FollowerKinematics<N>> kinematics;
    // Guards cobot, model, kinematics and following between the
    // application's threads; the loop thread never takes it.
    std::mutex bindingMutex;
    // From a successful startMove until stop or destruction has ended the
    // loop: the controller of the motion this follower started. Held, so
    // that the loop and the motion end through it whatever the robot's mode
    // is by then.
    std::shared_ptr<RtMotionControlCobot<N>> following;
};

}  // namespace qorvex
