#include "realtime/smooth_profile.h"

#include <algorithm>

#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"

namespace qorvex::internal {

namespace {

// The peak velocity a coordinate reaches on its own: the limit, unless the
// distance is too short to reach it (then the two ramps meet).
double ownPeak(double length, const ProfileLimits& l) {
    const double rampLengths =
        0.75 * l.velocity * l.velocity / l.acceleration + 0.75 * l.velocity * l.velocity / l.deceleration;
    if (length >= rampLengths) return l.velocity;
    return std::sqrt(4.0 / 3.0 * length * l.acceleration * l.deceleration / (l.acceleration + l.deceleration));
}

}  // namespace

double SmoothProfile::ownDuration(double distance, const ProfileLimits& l) {
    const double length = std::abs(distance);
    const double peak = ownPeak(length, l);
    return (1.5 * peak / l.acceleration) / 2 + (1.5 * peak / l.deceleration) / 2 + length / peak;
}

void SmoothProfile::plan(double distanceToGo, double duration, const ProfileLimits& l) {
    const double length = std::abs(distanceToGo);
    // duration = v (0.75/A + 0.75/D) + length / v, solved for v: of the two
    // roots the smaller keeps the ramps within the limits.
    const double a = 0.75 * (l.deceleration + l.acceleration);
    const double b = -duration * l.deceleration * l.acceleration;
    const double c = length * l.deceleration * l.acceleration;
    const double discriminant = std::max(0.0, b * b - 4 * a * c);
    distance = distanceToGo;
    velocity = (-b - std::sqrt(discriminant)) / (2 * a);
    t1 = 1.5 * velocity / l.acceleration;
    const double rampDown = 1.5 * velocity / l.deceleration;
    tf = t1 / 2 + rampDown / 2 + std::abs(distanceToGo / velocity);
    t2 = tf - rampDown;
    s1 = (distanceToGo < 0 ? -1.0 : 1.0) * velocity * t1 / 2;
}

double SmoothProfile::displacementAt(double t) const {
    const double signedVelocity = (distance < 0 ? -1.0 : 1.0) * velocity;
    if (t < t1) return -(1 / (t1 * t1 * t1)) * signedVelocity * (0.5 * t - t1) * t * t * t;
    if (t < t2) return s1 + (t - t1) * signedVelocity;
    if (t < tf) {
        const double cruise = t2 - t1;
        const double d = tf - t2;
        const double u = t - t1 - cruise;
        return distance + 0.5 * ((1 / (d * d * d)) * (u - 2 * d) * u * u * u + (2 * u - d)) * signedVelocity;
    }
    return distance;
}

void requireFinite(double value, const char* what) {
    if (!std::isfinite(value)) throw ArgumentException(apiErrorCategory().message(259) + ": " + what);
}

void requirePositive(double value, const char* what) {
    requireFinite(value, what);
    if (value <= 0) throw ArgumentException(apiErrorCategory().message(258) + ": " + what);
}

}  // namespace qorvex::internal
