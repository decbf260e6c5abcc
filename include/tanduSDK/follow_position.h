#pragma once

// Real-time pose following: a collaborative robot follows a stream of target
// poses (or joint targets) that the application hands over at any rate,
// inside the robot's 1 ms real-time loop.
//
//   robot.setMotionControlMode(MotionControlMode::RtCommand, ec);
//   qorvex::VelmoModel<7> model = robot.model();
//   qorvex::FollowPosition<7> follower(robot, model, Eigen::Isometry3d::Identity());
//   follower.start(firstTarget);        // starts the real-time motion and loop
//   while (tracking) follower.update(nextTarget);   // any thread, any rate
//   follower.stop();                    // waits up to ~1 s for the target
//
// Each cycle the commanded end-effector pose moves towards the latest target
// at a rate proportional to the remaining error (gain setScale, 1/s; default
// 0.5), never faster than every joint can still brake from within its part
// of that error, resolved into joint velocities through the arm's Jacobian
// (directions an arm near a singular posture can hardly move in are followed
// slowly, not dropped), and the
// joints ramp within their velocity and acceleration limits (no joint's speed
// changes by more than its acceleration limit in a cycle, braking included)
// and stay one degree inside the soft limits: a joint nearing that window
// slows down on its own, no faster than it can still stop, while the others
// go on. The commanded pose is always
// the forward kinematics of the joints commanded, so a reached target is
// where the arm is commanded to be. Targets are never queued: the latest
// wins.
//
// Poses are Eigen isometries (translation in metres) in the robot's base
// frame; like tanduSDK/utils.h, this header needs Eigen 3 on the
// application's include path (Eigen3::Eigen).
//
// Threads: the application's threads construct, start, update, setScale and
// stop; the robot's real-time loop thread runs the control law. The robot and
// the model must outlive the follower. Destroying a follower that follows
// stops its loop and motion first, whatever the robot's mode is by then.
// Failures are reported by exceptions only. Targets are checked before they
// are followed (finite numbers, a rotation block that is a rotation); the
// follower computes every joint command itself, and the controller judges
// only those commands.

#include <array>
#include <memory>

#include <Eigen/Geometry>

#include "tanduSDK/export.h"
#include "tanduSDK/model.h"
#include "tanduSDK/robot_types.h"

namespace qorvex {

/// Pose follower of a collaborative robot with N axes (5, 6, 7). A 5-axis
/// arm has no local model (see VelmoModel), so FollowPosition<5> has none to
/// be bound to.
template <unsigned short N>
class TANDU_API FollowPosition {
public:
    class TANDU_HIDDEN Impl;
    /// A rigid transform: rotation and translation (m).
    using Pose = Eigen::Transform<double, 3, Eigen::Isometry>;

    /// Unbound: init must follow before start; controls the flange.
    FollowPosition();
    /// Bound to `robot` and its local `model`; `endInFlange` is the controlled
    /// frame expressed in the flange frame.
    FollowPosition(Cobot<N>& robot, VelmoModel<N>& model, const Pose& endInFlange);
    /// Stops the loop and the motion when still following; never throws.
    ~FollowPosition();
    FollowPosition(const FollowPosition&) = delete;
    FollowPosition& operator=(const FollowPosition&) = delete;
    FollowPosition(FollowPosition&&) = delete;  // the loop refers to this object
    FollowPosition& operator=(FollowPosition&&) = delete;

    /// Binds another robot and model; the end effector stays. Throws
    /// RealtimeStateException while following (the loop computes with the
    /// bound model): stop first.
    void init(Cobot<N>& robot, VelmoModel<N>& model);

    /// Starts following towards `target`: reads the soft limits and joint
    /// positions, starts a joint-position motion and the loop thread, and
    /// returns. The calling thread keeps its own scheduling priority.
    /// Throws RealtimeStateException while already following,
    /// RealtimeControlException ("Not initialized") when unbound, when a read
    /// fails, when a soft limit is not below its upper one or the arm stands
    /// outside the window one degree inside its soft limits, and whatever
    /// the robot's real-time controller raises (ExecutionException outside
    /// motion-control mode RtCommand). ArgumentException, before anything is
    /// sent, for a target that is not finite or whose rotation block is not
    /// a rotation (a mirror, a shear, a scale: 260, as the real-time moves
    /// refuse such a pose); std::system_error ("cannot start the thread of
    /// the pose follower's loop: ...") when no loop thread can be made, once
    /// the motion it had started has been stopped.
    void start(const Pose& target);
    /// As above towards the flange pose of `joints` (rad).
    void start(const std::array<double, N>& joints);
    /// Makes `target` the latest target; constant time, no allocation. A
    /// target that is not finite ends the loop with an error at its next
    /// cycle, and nothing more is sent. ArgumentException (260) for a finite
    /// target whose rotation block is not a rotation; the latest target
    /// stays what it was.
    void update(const Pose& target);
    /// As above with the flange pose of `joints` (rad), computed with the
    /// model on the calling thread. RealtimeControlException when unbound.
    void update(const std::array<double, N>& joints);
    /// Gain of the pose error, 1/s; used from the next cycle on, unchecked.
    /// Any positive gain settles on a reachable target: near it the law is
    /// proportional up to a gain of 500/s (half the error per cycle), and no
    /// joint is ever asked for more than it can brake from within its part
    /// of the error at half its acceleration limit. A gain of 0 holds the
    /// arm; a negative one drives it away from the target.
    void setScale(double scale);
    /// Waits up to about 1 s (in 100 ms steps) for the target to be reached,
    /// then stops the loop and the motion, through the controller taken at
    /// start even when the robot has left RtCommand mode since; a motion that
    /// a failure of the loop or a stopMove already stopped is not stopped
    /// again ("stop_move" once; as on destruction). Raises, once
    /// both have ended: a failure that ended the loop;
    /// RealtimeMotionException when the target was not reached and cannot
    /// be: the arm came to rest short of it (over the last 100 ms no joint
    /// went faster than it can stop from within one cycle, about 0.0087
    /// rad/s, and its distance shrank by less than 0.01 %: a target past the
    /// soft limits, a singular posture on the way, a gain of 0); the message
    /// names a joint that stands at its soft-limit window asked to go past
    /// it (from 1). An arm still moving, or still closing in however slowly,
    /// is no failure; whatever stopping the motion raises.
    /// "Not initialized" when unbound; when not following, what the robot
    /// raises outside RtCommand mode.
    void stop();

private:
    std::unique_ptr<Impl> impl_;
};

extern template class FollowPosition<5>;
extern template class FollowPosition<6>;
extern template class FollowPosition<7>;

}  // namespace qorvex
