// The follower's record: construction, model binding, target buffer, seeding.

#include "follow_position/follow_impl.h"

#include "follow_position/se3.h"

#include "model_api/velmo_model_access.h"
#include "tanduSDK/exception.h"

namespace qorvex {

template <unsigned short N>
FollowPosition<N>::Impl::Impl() {
    makeTwistTransform();
}

template <unsigned short N>
FollowPosition<N>::Impl::Impl(Cobot<N>& robot, VelmoModel<N>& boundModel, const Pose& end)
    : cobot(&robot), endInFlange(end) {
    // Depends on endInFlange alone, so a later bindModel need not redo it.
    makeTwistTransform();
    bindModel(boundModel);
}

template <unsigned short N>
void FollowPosition<N>::Impl::makeTwistTransform() {
    fMe2fTVe(endInFlange, twistTransform);
}

template <unsigned short N>
void FollowPosition<N>::Impl::bindModel(VelmoModel<N>& boundModel) {
    const KDL::Chain* chain = internal::VelmoModelAccess::chain(boundModel);
    if (chain == nullptr) throw RealtimeControlException(internal::getExceptionStr(31));
    // Built before model is set: if the chain is missing or construction throws, the previous
    // model and solvers stay bound as a pair.
    kinematics = std::make_unique<internal::follow::FollowerKinematics<N>>(*chain);
    model = &boundModel;
}

template <unsigned short N>
void FollowPosition<N>::Impl::updateBuffer(const Pose& target) {
    const std::lock_guard<std::mutex> lock(bufferMutex);
    // Writes the slot not in use, then makes it current: with activeTarget 1, (1 + 1) % 2 gives
    // slot 0. The lock covers both steps, so fetchPose copies a whole pose, and an update that
    // comes before the next cycle simply supersedes the last.
    const std::uint32_t next = (activeTarget + 1) % 2;
    targets[next] = target;
    activeTarget = next;
}

template <unsigned short N>
typename FollowPosition<N>::Impl::Pose FollowPosition<N>::Impl::fetchPose() {
    const std::lock_guard<std::mutex> lock(bufferMutex);
    return targets[activeTarget];
}

template <unsigned short N>
void FollowPosition<N>::Impl::updateFlangePose() {
    kinematics->flangePose(commandedJoints, flangePoseArray);
    flangePose = internal::se3::poseFromRowMajor(flangePoseArray.data());
}

template <unsigned short N>
void FollowPosition<N>::Impl::init(const std::array<double, N>& q) {
    commandedJoints = q;
    // Must follow the new joints and precede commandedPose, which is composed from flangePose.
    updateFlangePose();
    commandedPose = flangePose * endInFlange;
    applyVel.init(q, kCycleTime);
    heldJoint.store(-1, std::memory_order_relaxed);
    resting.store(false, std::memory_order_relaxed);
    // Makes the first judgeProgress open a fresh window, even if the target equals that of an
    // earlier run.
    progressCycles = -1;
}

template class FollowPosition<5>::Impl;
template class FollowPosition<6>::Impl;
template class FollowPosition<7>::Impl;

}  // namespace qorvex
