// One path parameter planned with the joints' profile.

#include "realtime/smooth_profile.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

using internal::ProfileLimits;
using internal::SmoothProfile;

// The limits are already multiplied by speedFactor. The profile holds the latest plan, which
// calculateDesiredValues only reads.
struct CartMotionGenerator::State {
    double goal;
    double speedFactor;
    double start = 0;
    SmoothProfile profile{};
    ProfileLimits limits;
};

CartMotionGenerator::CartMotionGenerator(double speedFactor, double goal) {
    internal::requirePositive(speedFactor, "speed factor");
    internal::requireFinite(goal, "goal");
    // Until setMax is called the limits follow from the factor alone: 0.5 gives a velocity of 0.5
    // and 1.25 for both accelerations.
    state_ =
        std::make_unique<State>(State{goal, speedFactor, 0, {}, {speedFactor, 2.5 * speedFactor, 2.5 * speedFactor}});
}

CartMotionGenerator::~CartMotionGenerator() = default;

void CartMotionGenerator::setMax(double maxVelocity, double maxAcceleration, double maxDeceleration) {
    const double f = state_->speedFactor;
    // The products are checked, not the raw arguments, and stored only once all three pass, so a
    // throw leaves the earlier limits. A plan already made is not recalculated.
    const ProfileLimits scaled{maxVelocity * f, maxAcceleration * f, maxDeceleration * f};
    internal::requirePositive(scaled.velocity, "maximum velocity");
    internal::requirePositive(scaled.acceleration, "maximum acceleration");
    internal::requirePositive(scaled.deceleration, "maximum deceleration");
    state_->limits = scaled;
}

void CartMotionGenerator::calculateSynchronizedValues(double start) {
    internal::requireFinite(start, "start");
    State& s = *state_;
    s.start = start;
    const double distance = s.goal - start;
    // Stored before the test below because calculateDesiredValues decides by it whether there is
    // any motion.
    s.profile.distance = distance;
    // No motion keeps the earlier plan's times (the evaluation ends at once).
    if (internal::standsStill(distance)) return;
    s.profile.plan(distance, SmoothProfile::ownDuration(distance, s.limits), s.limits);
}

// The displacement counts from the start, not from zero: a move from 0.2 to 1 heads for 0.8. True
// means that the motion is over.
bool CartMotionGenerator::calculateDesiredValues(double t, double* displacement) const {
    const SmoothProfile& profile = state_->profile;
    if (internal::standsStill(profile.distance)) {
        *displacement = 0;
        return true;
    }
    *displacement = profile.displacementAt(t);
    return profile.arrivedAt(t);
}

double CartMotionGenerator::getTime() const { return state_->profile.tf; }

}  // namespace qorvex
