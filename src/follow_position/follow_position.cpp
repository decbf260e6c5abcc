// The follower's lifecycle: binding, start with its checks, target updates
// and stop.

#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "checks/rotation_check.h"
#include "errors/exception_texts.h"
#include "follow_position/caller_priority.h"
#include "follow_position/follow_impl.h"
#include "follow_position/se3.h"
#include "lifetime/forced_unwind.h"
#include "realtime/rt_core.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex {

namespace {

template <unsigned short N>
std::shared_ptr<RtMotionControlCobot<N>> controllerOf(Cobot<N>& robot) {
    std::shared_ptr<RtMotionControlCobot<N>> controller = robot.getRtMotionController().lock();
    if (!controller) throw RealtimeControlException(internal::getExceptionStr(0));
    return controller;
}

[[noreturn]] void refuseStart(const std::string& why) {
    throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(21), why));
}

// The arm's soft limits and joints, refused unless both reads succeed, every
// lower limit lies below its upper one, and the arm stands inside the window
// the limiter keeps (a joint outside would be snapped onto it in one cycle).
template <unsigned short N>
void readStartState(Cobot<N>& robot, ApplyVel<N>& limiter, std::array<double, N>& q) {
    typename Cobot<N>::SoftLimits limits{};
    std::error_code ec;
    robot.getSoftLimit(limits, ec);
    if (ec) refuseStart("soft limits: " + ec.message());
    q = robot.jointPos(ec);
    if (ec) refuseStart("joint positions: " + ec.message());
    for (unsigned i = 0; i < N; ++i) {
        const double lower = limits[i][0];
        const double upper = limits[i][1];
        if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper)) {
            refuseStart("soft limits of joint " + std::to_string(i + 1) + " are not a range");
        }
        const double margin = limiter.limitMargin;
        if (!(q[i] >= lower + margin && q[i] <= upper - margin)) {
            refuseStart("joint " + std::to_string(i + 1) + " stands outside its soft-limit window");
        }
    }
    limiter.lowerLimit.assign(7, 0.0);
    limiter.upperLimit.assign(7, 0.0);
    for (unsigned i = 0; i < N; ++i) {
        limiter.lowerLimit[i] = limits[i][0];
        limiter.upperLimit[i] = limits[i][1];
    }
}

// Why the last cycle of a loop left the target unreached for good: the arm
// came to rest short of it, and the joint that holds it back at its
// soft-limit window, if one does. Empty when it was reached or the arm still
// moves: a moving arm may yet get there, a seven-axis one past a held joint.
template <unsigned short N>
std::string shortOfTarget(const typename FollowPosition<N>::Impl& d) {
    if (d.reached.load(std::memory_order_relaxed) || !d.resting.load(std::memory_order_relaxed)) return {};
    std::string why = "the arm rests " + std::to_string(d.distanceLeft.load(std::memory_order_relaxed)) + " from it";
    const int held = d.heldJoint.load(std::memory_order_relaxed);
    if (held >= 0) why += ", joint " + std::to_string(held + 1) + " is held at its soft-limit window";
    return why;
}

// A start that failed once its motion had begun ends that motion; the
// start's own failure is the one its caller hears.
template <unsigned short N>
void stopStartedMotion(RtMotionControlCobot<N>& controller) {
    try {
        controller.stopMove();
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        // Reported in its place: the failure that ended the start.
    }
}

// Ends the loop of the controller this follower started on and returns the
// failure it ended with, if any: by the time stopLoop raises that failure,
// the motion has been stopped.
template <unsigned short N>
std::exception_ptr endLoop(RtMotionControlCobot<N>& controller) {
    try {
        controller.stopLoop();
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Stops the motion this follower started, once its loop has ended:
// "stop_move" once, whoever sent it (the loop's failure, the application's
// stopMove, or here). Raises when the controller refuses.
template <unsigned short N>
void stopMotionOnce(RtMotionControlCobot<N>& controller) {
    auto& core = internal::RtControlAccess::core(controller);
    const std::unique_lock<std::mutex> control = core.lockControl();
    core.stopMotionIfStarted();
}

// A target whose rotation block is no rotation (a mirror, a shear, a scale)
// would be followed as far as the joints go: refused as the real-time moves
// refuse such a pose. Values that are not finite are left to the caller.
template <class Pose>
void requireRotation(const Pose& target) {
    const Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rotation = target.linear();
    if (internal::isProperRotation(rotation.data(), 3)) return;
    throw ArgumentException(internal::apiErrorCategory().message(internal::error_codes::kInvalidMatrix) + ": target");
}

// Start refuses what cannot be followed before anything is sent.
template <class Pose>
void requireFollowable(const Pose& target) {
    if (!target.matrix().allFinite()) {
        throw ArgumentException(internal::apiErrorCategory().message(internal::error_codes::kArgumentInvalid) +
                                ": target");
    }
    requireRotation(target);
}

template <unsigned short N>
typename FollowPosition<N>::Pose flangePoseOf(VelmoModel<N>* model, const std::array<double, N>& joints) {
    if (model == nullptr) throw RealtimeControlException(internal::getExceptionStr(31));
    const std::array<double, 16> pose = model->getCartPose(joints, SegmentFrame::flange);
    return internal::se3::poseFromRowMajor(pose.data());
}

}  // namespace

template <unsigned short N>
FollowPosition<N>::FollowPosition() : impl_(std::make_unique<Impl>()) {}

template <unsigned short N>
FollowPosition<N>::FollowPosition(Cobot<N>& robot, VelmoModel<N>& model, const Pose& endInFlange)
    : impl_(std::make_unique<Impl>(robot, model, endInFlange)) {}

template <unsigned short N>
FollowPosition<N>::~FollowPosition() {
    Impl& d = *impl_;
    const std::lock_guard<std::mutex> lock(d.bindingMutex);
    if (!d.following) return;
    // The loop calls into this object: it must end before the object does,
    // through the controller it runs on, whatever the robot's mode is now.
    try {
        // The loop's failure has no one to go to; the loop has ended.
        (void)endLoop(*d.following);
        stopMotionOnce(*d.following);
    } catch (...) {
        // A destructor cannot report.
    }
}

template <unsigned short N>
void FollowPosition<N>::init(Cobot<N>& robot, VelmoModel<N>& model) {
    Impl& d = *impl_;
    const std::lock_guard<std::mutex> lock(d.bindingMutex);
    // The loop thread runs on the bound model's kinematics: rebinding under
    // it would free them while it computes.
    if (d.following)
        throw RealtimeStateException(
            internal::withDetail(internal::getExceptionStr(18), "init while following: stop first"));
    d.bindModel(model);
    d.cobot = &robot;
}

template <unsigned short N>
void FollowPosition<N>::start(const Pose& target) {
    Impl& d = *impl_;
    const std::lock_guard<std::mutex> lock(d.bindingMutex);
    // Refused before anything changes: the running loop reads these members.
    if (d.following) throw RealtimeStateException(internal::getExceptionStr(18));
    requireFollowable(target);
    {
        // Start's target replaces the latest one, whatever an update racing
        // with it stored.
        const std::lock_guard<std::mutex> lock(d.bufferMutex);
        d.targets[d.activeTarget] = target;
    }
    if (d.cobot == nullptr || d.model == nullptr) throw RealtimeControlException(internal::getExceptionStr(31));
    const auto controller = controllerOf(*d.cobot);
    std::array<double, N> q{};
    readStartState<N>(*d.cobot, d.applyVel, q);
    controller->startMove(RtControllerMode::jointPosition);
    // From here the motion is this follower's: should the loop not get going
    // (no thread to be had, a loop still held), the motion is stopped again,
    // as the ready-made moves do, and the next start is not refused for it.
    try {
        d.init(q);
        // The cycle fills the command the loop keeps, as the ready-made moves
        // do: no cycle allocates. The loop thread inherits the raised priority.
        auto& core = internal::RtControlAccess::core(*controller);
        core.requireNoLoop();
        const internal::follow::KeepCallerPriority keepPriority;
        setThreadPriority(0);
        core.template setFill<JointPosition>([this](JointPosition& command) { impl_->controlCallback(command); },
                                             JointPosition(N, 0.0), "the pose follower's loop");
        controller->startLoop(false);
    } catch (...) {
        stopStartedMotion(*controller);
        throw;
    }
    d.following = controller;
}

template <unsigned short N>
void FollowPosition<N>::start(const std::array<double, N>& joints) {
    VelmoModel<N>* model = nullptr;
    {
        const std::lock_guard<std::mutex> lock(impl_->bindingMutex);
        model = impl_->model;
    }
    start(flangePoseOf<N>(model, joints));
}

template <unsigned short N>
void FollowPosition<N>::update(const Pose& target) {
    // A target that is not finite ends the loop at its next cycle.
    if (target.matrix().allFinite()) requireRotation(target);
    impl_->updateBuffer(target);
}

template <unsigned short N>
void FollowPosition<N>::update(const std::array<double, N>& joints) {
    VelmoModel<N>* model = nullptr;
    {
        const std::lock_guard<std::mutex> lock(impl_->bindingMutex);
        model = impl_->model;
    }
    // The model outlives the follower and its forward kinematics may run on
    // several threads at once: no lock is needed while it computes.
    update(flangePoseOf<N>(model, joints));
}

template <unsigned short N>
void FollowPosition<N>::setScale(double scale) {
    impl_->scale.store(scale, std::memory_order_relaxed);
}

template <unsigned short N>
void FollowPosition<N>::stop() {
    using namespace std::chrono_literals;
    Impl& d = *impl_;
    // Held until the loop has ended, so that init waits for it.
    const std::lock_guard<std::mutex> lock(d.bindingMutex);
    if (d.cobot == nullptr) throw RealtimeControlException(internal::getExceptionStr(31));
    // While following, the controller the loop runs on: the robot may have
    // left real-time mode since, and then hands out none.
    const std::shared_ptr<RtMotionControlCobot<N>> controller = d.following ? d.following : controllerOf(*d.cobot);
    const auto t0 = std::chrono::steady_clock::now();
    while (!d.reached.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() - t0 < 1s) {
        std::this_thread::sleep_for(100ms);
    }
    if (!d.following) {
        // Nothing of this follower's runs: the robot's controller is asked to
        // end its loop and motion, as the application would ask it.
        controller->stopLoop();
        controller->stopMove();
        return;
    }
    const std::exception_ptr loopFailure = endLoop(*controller);
    // The loop has ended, with or without a failure: what it left is final.
    d.following.reset();
    const std::string shortfall = shortOfTarget<N>(d);
    stopMotionOnce(*controller);
    if (loopFailure) std::rethrow_exception(loopFailure);
    if (!shortfall.empty()) throw RealtimeMotionException(internal::getExceptionStr(35) + shortfall);
}

template class FollowPosition<5>;
template class FollowPosition<6>;
template class FollowPosition<7>;

}  // namespace qorvex
