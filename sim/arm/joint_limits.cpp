#include "sim/arm/joint_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model_api/velmo_types.h"
#include "sim/subsystems/robot_class_sim.h"

namespace tandu::sim {

namespace {

constexpr double kTurn = 2 * M_PI;
constexpr double kRadPerDeg = M_PI / 180.0;

// The library holds ranges and speeds for the collaborative arms only. The
// 5-axis arm of the KV series ("ZUB17_5") is given the series' figures for
// its five joints. The industrial arms ("SR6", "QDX3", "QDX4") are given
// +-170 degrees and 180 degrees/s on every joint: the narrowest base-joint
// range and the slowest joint the library gives any arm (the 7 kg
// seven-axis arm's), so that a program passing here asks no more of a real
// arm than the smallest of the library's.
constexpr double kOtherRangeDeg = 170.0;
constexpr double kOtherSpeedDeg = 180.0;

// The share of a joint's speed by which a command may exceed it and still be
// taken as at its speed: the rounding of a step computed from the speed, some
// 1e-16 of it, and nothing a real command would overshoot by.
constexpr double kSpeedRounding = 1e-9;

std::optional<qorvex::internal::model::VelmoType> tableOf(const std::string& type, int joints) {
    using qorvex::internal::model::VelmoType;
    if (const auto found = qorvex::internal::model::velmoTypeOf(type)) {
        if (qorvex::internal::model::velmoTypeData(*found).axes == joints) return found;
    }
    if (joints == 5 && type.find("ZUB") != std::string::npos) return VelmoType::velmoKV7;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> JointRanges::outside(const std::vector<double>& q) const {
    for (std::size_t i = 0; i < q.size() && i < lower.size(); ++i) {
        if (!(q[i] >= lower[i] && q[i] <= upper[i])) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> JointRanges::tooFast(const std::vector<double>& from, const std::vector<double>& to,
                                                double seconds) const {
    for (std::size_t i = 0; i < from.size() && i < to.size() && i < speed.size(); ++i) {
        if (!(std::abs(to[i] - from[i]) <= speed[i] * seconds * (1.0 + kSpeedRounding))) return i;
    }
    return std::nullopt;
}

double JointRanges::pace(const std::vector<double>& from, const std::vector<double>& to, double seconds) const {
    double fastest = 0.0;
    for (std::size_t i = 0; i < from.size() && i < to.size() && i < speed.size(); ++i) {
        const double share = std::abs(to[i] - from[i]) / (speed[i] * seconds);
        // A NaN step (or a zero time) counts as too fast.
        fastest = std::isnan(share) ? std::numeric_limits<double>::infinity() : std::max(fastest, share);
    }
    return fastest;
}

bool JointRanges::wrapInto(std::vector<double>& q, const std::vector<double>& closeTo) const {
    for (std::size_t i = 0; i < q.size() && i < lower.size(); ++i) {
        const double reference = i < closeTo.size() ? closeTo[i] : 0.0;
        // Every whole-turn shift of q[i] inside [lower, upper].
        const double first = q[i] + kTurn * std::ceil((lower[i] - q[i]) / kTurn);
        std::optional<double> best;
        for (double candidate = first; candidate <= upper[i]; candidate += kTurn) {
            if (!best || std::abs(candidate - reference) < std::abs(*best - reference)) best = candidate;
        }
        if (!best) return false;
        q[i] = *best;
    }
    return true;
}

JointRanges armRangesOf(const std::string& type, int joints) {
    JointRanges ranges;
    const auto axes = static_cast<std::size_t>(std::max(joints, 0));
    const auto table = tableOf(type, joints);
    for (std::size_t i = 0; i < axes; ++i) {
        if (table && i < 7) {
            const auto& data = qorvex::internal::model::velmoTypeData(*table);
            ranges.lower.push_back(data.lowerDeg[i] * kRadPerDeg);
            ranges.upper.push_back(data.upperDeg[i] * kRadPerDeg);
            ranges.speed.push_back(data.velocityDeg[i] * kRadPerDeg);
        } else {
            ranges.lower.push_back(-kOtherRangeDeg * kRadPerDeg);
            ranges.upper.push_back(kOtherRangeDeg * kRadPerDeg);
            ranges.speed.push_back(kOtherSpeedDeg * kRadPerDeg);
        }
    }
    return ranges;
}

JointLimits::JointLimits(SimController& sim)
    : sim_(sim), arm_(armRangesOf(sim.options().identity.type, sim.options().identity.jointNum)) {}

JointRanges JointLimits::current() const {
    JointRanges ranges = arm_;
    sim_.extension<RobotClassState>().read([&](const RobotClassValues& v) {
        if (!v.softLimitEnabled) return;
        for (std::size_t i = 0; i < ranges.lower.size() && i < v.softLower.size() && i < v.softUpper.size(); ++i) {
            ranges.lower[i] = std::max(ranges.lower[i], v.softLower[i]);
            ranges.upper[i] = std::min(ranges.upper[i], v.softUpper[i]);
        }
    });
    return ranges;
}

}  // namespace tandu::sim
