// Seven joints planned with one profile each and stretched to the slowest.

#include <algorithm>

#include "realtime/smooth_profile.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

using internal::ProfileLimits;
using internal::SmoothProfile;

// The limits are already multiplied by speedFactor. Each joint has its own profile, but
// calculateSynchronizedValues gives all moving joints one duration.
class JointMotionGenerator::Impl {
public:
    Impl(double factor, const std::array<double, 7>& goalPosition) : goal(goalPosition), speedFactor(factor) {
        for (std::size_t i = 0; i < 7; ++i) {
            // The first four joints get a lower default velocity than the last three: a factor of
            // 0.5 gives 0.5 and 0.625, with 1.25 for every acceleration and deceleration.
            limits[i] = {(i < 4 ? 1.0 : 1.25) * factor, 2.5 * factor, 2.5 * factor};
        }
    }

    std::array<double, 7> goal;
    double speedFactor;
    std::array<double, 7> start{};
    std::array<SmoothProfile, 7> joints{};
    std::array<ProfileLimits, 7> limits{};
};

namespace {

void requireFinite(const std::array<double, 7>& values, const char* what) {
    for (double value : values) internal::requireFinite(value, what);
}

}  // namespace

JointMotionGenerator::JointMotionGenerator(double speedFactor, std::array<double, 7> goal) {
    internal::requirePositive(speedFactor, "speed factor");
    requireFinite(goal, "goal");
    impl_ = std::make_unique<Impl>(speedFactor, goal);
}

JointMotionGenerator::~JointMotionGenerator() = default;

void JointMotionGenerator::setMax(const std::array<double, 7>& maxVelocity,
                                  const std::array<double, 7>& maxAcceleration,
                                  const std::array<double, 7>& maxDeceleration) {
    // Filled aside and stored after the last check, so one bad joint leaves all the earlier limits
    // in force. They count from the next calculateSynchronizedValues on.
    std::array<ProfileLimits, 7> scaled{};
    const double f = impl_->speedFactor;
    for (std::size_t i = 0; i < 7; ++i) {
        scaled[i] = {maxVelocity[i] * f, maxAcceleration[i] * f, maxDeceleration[i] * f};
        internal::requirePositive(scaled[i].velocity, "maximum velocity");
        internal::requirePositive(scaled[i].acceleration, "maximum acceleration");
        internal::requirePositive(scaled[i].deceleration, "maximum deceleration");
    }
    impl_->limits = scaled;
}

void JointMotionGenerator::calculateSynchronizedValues(const std::array<double, 7>& start) {
    requireFinite(start, "start");
    Impl& s = *impl_;
    s.start = start;
    std::array<double, 7> distance{};
    double duration = 0;
    // The common duration is known only after every joint has been looked at, hence two passes. If
    // two joints would need 1.2 and 2.0 on their own, both are planned for 2.0.
    for (std::size_t i = 0; i < 7; ++i) {
        distance[i] = s.goal[i] - start[i];
        // Recorded for a standing joint too: the evaluation then writes 0 for it instead of
        // following an earlier plan.
        s.joints[i].distance = distance[i];
        if (!internal::standsStill(distance[i])) {
            duration = std::max(duration, SmoothProfile::ownDuration(distance[i], s.limits[i]));
        }
    }
    for (std::size_t i = 0; i < 7; ++i) {
        // A standing joint has no distance to spread over the duration, so it is left out of the
        // planning.
        if (!internal::standsStill(distance[i])) s.joints[i].plan(distance[i], duration, s.limits[i]);
    }
}

// Each delta counts from the start given to calculateSynchronizedValues, which has to run first
// for the goal to be planned.
bool JointMotionGenerator::calculateDesiredValues(double t, std::array<double, 7>& delta) const {
    // Every joint is written, also once one has arrived: a caller asking
    // after the end gets the whole goal, not a partly stale array.
    bool arrived = false;
    bool allStand = true;
    for (std::size_t i = 0; i < 7; ++i) {
        const SmoothProfile& joint = impl_->joints[i];
        if (internal::standsStill(joint.distance)) {
            delta[i] = 0;
            continue;
        }
        allStand = false;
        delta[i] = joint.displacementAt(t);
        // One arrived joint is enough, since the moving joints were planned for the same duration.
        arrived = arrived || joint.arrivedAt(t);
    }
    // With no joint moving none can arrive, so allStand ends such a motion at the first call.
    return arrived || allStand;
}

double JointMotionGenerator::getTime() const {
    double longest = 0;
    for (const SmoothProfile& joint : impl_->joints) longest = std::max(longest, joint.tf);
    return longest;
}

}  // namespace qorvex
