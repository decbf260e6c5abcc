/*
 * Turns the raw angles of closed-form solutions into one answer that is near a seed or matches
 * requested flags. On the seed path SplitSeed separates the seed into wrapped angles and turns,
 * NearestCandidate compares candidates with the wrapped part, and KeepSeedTurns adds the turns
 * back. On the flag path SelectByFlags compares quarter-turn flags and narrows the candidates
 * through ExpandByFlag. The functions share no mutable state; results travel through return values
 * and reference arguments.
 */
#include "modelling/kinematics/closed_form_ik.h"

#include <kdl/utilities/utility.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Model {
namespace closed_form {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kSnapTolerance = 1e-8;
}  // namespace

// Counts the turns in one step instead of looping: x = 4 gives ceil(0.137) = 1 turn and returns
// about -2.283. At 3 pi the quotient is exactly one turn in theory, which leaves pi rather than
// -pi.
double Wrap(double x, int* turns) {
    const double two_pi = 2.0 * KDL::PI;
    int n = 0;
    // No whole number of turns brings an infinity or a NaN back.
    if (!std::isfinite(x)) {
        if (turns != nullptr) *turns = 0;
        return x;
    }
    if (x > KDL::PI) {
        n = static_cast<int>(std::ceil((x - KDL::PI) / two_pi));
    } else if (x < -KDL::PI) {
        n = static_cast<int>(std::floor((x + KDL::PI) / two_pi));
    }
    if (turns != nullptr) *turns = n;
    return n == 0 ? x : x - two_pi * n;
}

double Snap(double x) {
    // Quarter turns lie far apart, so only the nearest one can be within the
    // tolerance.
    const double k = std::nearbyint(x / kHalfPi);
    // A NaN passes this test, but then fails both tolerance comparisons below, so it also comes
    // back unchanged.
    if (k < -4.0 || k > 4.0) return x;
    const double diff = x - k * kHalfPi;
    return (-kSnapTolerance < diff && diff < kSnapTolerance) ? k * kHalfPi : x;
}

// Flooring makes small negative angles index -1, not 0. Angles in [-pi, pi] give -2 to 1: pi/2
// gives 0, pi gives 1 and -pi gives -2.
int QuarterTurnIndex(double x) { return static_cast<int>(std::floor(x / kQuarterTurnDivisor)); }

// For a = 3 and b = -3 the plain difference is 6, and folding gives pi - |6 - pi| = 0.283, the
// short way across the half turn.
double FoldedDistance(double a, double b) { return std::fabs(KDL::PI - std::fabs(std::fabs(a - b) - KDL::PI)); }

bool HoldSeedAcrossSingularPair(double middle, double seed_first, double seed_third, const JointBand& first_band,
                                const JointBand& third_band, double& first, double& third) {
    constexpr double kSeedHoldDeviation = 1e-10;
    const double m = std::fabs(middle);
    // Both splits below keep the sum up to whole turns. With joints 0.5 and 0.7 and seeds 0.2 and
    // 0.3, rest is 0.7, giving (0.2, 1.0) or (0.9, 0.3).
    const double rest = Wrap(first + third - seed_first - seed_third);
    const double keep_first[2] = {seed_first, seed_third + rest};
    const double keep_third[2] = {seed_first + rest, seed_third};
    // NaN anywhere makes both false: the given joints stand.
    const bool first_holds = m * std::fabs(Wrap(seed_first - first)) <= kSeedHoldDeviation;
    // At a middle angle of 1e-7 the kept joint may differ from its seed by at most 0.001 rad; at
    // 1e-11 any wrapped change passes.
    const bool third_holds = m * std::fabs(Wrap(seed_third - third)) <= kSeedHoldDeviation;
    auto inside = [&](const double(&pair)[2]) {
        return WithinLimitBand(pair[0], first_band.lower, first_band.upper) &&
               WithinLimitBand(pair[1], third_band.lower, third_band.upper);
    };
    const double* chosen = nullptr;
    // The bands only rank the two splits. When neither fits, a split that holds is still taken, so
    // the result can lie outside the limits.
    if (first_holds && (inside(keep_first) || !third_holds || !inside(keep_third))) {
        chosen = keep_first;
    } else if (third_holds) {
        chosen = keep_third;
    }
    if (chosen == nullptr) return false;
    first = chosen[0];
    third = chosen[1];
    return true;
}

SeedTurns SplitSeed(const KDL::JntArray& q, unsigned int joints) {
    SeedTurns seed;
    for (unsigned int i = 0; i < joints && i < 7; ++i) seed.wrapped[i] = Wrap(q(i), &seed.turns[i]);
    return seed;
}

std::size_t NearestCandidate(const std::vector<AnglesData>& candidates, const SeedTurns& seed,
                             const unsigned int* joints, unsigned int joint_count) {
    std::size_t best = 0;
    double best_distance = 0.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        double distance = 0.0;
        for (unsigned int j = 0; j < joint_count; ++j) {
            const unsigned int i = joints[j];
            distance += FoldedDistance(candidates[k].angles[i], seed.wrapped[i]);
        }
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters. Folding assumes candidate angles already within [-pi, pi].
        if (k == 0 || distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
}

std::size_t NearestCandidate(const std::vector<AnglesData>& candidates, const SeedTurns& seed,
                             unsigned int joint_count) {
    static constexpr unsigned int kFirstJoints[7] = {0, 1, 2, 3, 4, 5, 6};
    return NearestCandidate(candidates, seed, kFirstJoints, joint_count);
}

// Works on the wrapped difference, then restores the turns. With nearest = -3.0, a wrapped seed of
// 3.1 and one turn, e is -6.1, so a further turn is added: the result is 9.566 beside the full
// seed of 9.383. A NaN fails each comparison and returns false.
bool KeepSeedTurn(double nearest, double wrapped_seed, int turns, double max_step, double& out) {
    const double two_pi = 2.0 * KDL::PI;
    const double e = nearest - wrapped_seed;
    const double with_turns = nearest + two_pi * turns;
    if (std::fabs(e) < max_step) {
        out = with_turns;
    } else if (e > KDL::PI) {
        out = with_turns - two_pi;
    } else if (e < -KDL::PI) {
        out = with_turns + two_pi;
    } else {
        return false;
    }
    return true;
}

unsigned int KeepSeedTurns(const AnglesData& nearest, const SeedTurns& seed, unsigned int joints, double max_step,
                           double* out) {
    for (unsigned int i = 0; i < joints; ++i) {
        // On a refusal the entries before index i are already written, so out is only complete
        // when the return value equals joints.
        if (!KeepSeedTurn(nearest.angles[i], seed.wrapped[i], seed.turns[i], max_step, out[i])) {
            return i;
        }
    }
    return joints;
}

bool WithinLimits(const KDL::JntArray& q_min, const KDL::JntArray& q_max, const double* angles, unsigned int joints) {
    for (unsigned int i = 0; i < joints; ++i) {
        if (!WithinLimitBand(angles[i], q_min(i) - kLimitMargin, q_max(i) + kLimitMargin)) {
            return false;
        }
    }
    return true;
}

void CopyJoints(const AnglesData& candidate, unsigned int joints, KDL::JntArray& q) {
    for (unsigned int i = 0; i < joints; ++i) q(i) = candidate.angles[i];
}

bool FlagOf(const ConfData& conf, int joint, int& flag) {
    switch (joint) {
        case 1:
            flag = conf.cf1;
            return true;
        case 2:
            flag = conf.cf2;
            return true;
        case 3:
            flag = conf.cf3;
            return true;
        case 4:
            flag = conf.cf4;
            return true;
        case 5:
            flag = conf.cf5;
            return true;
        case 6:
            flag = conf.cf6;
            return true;
        case 7:
            flag = conf.cf7;
            return true;
        default:
            return false;
    }
}

// Flag 2 with angle -2 gives 4.283, whose quarter-turn index is 2; flag -3 with angle 2 gives
// -4.283, index -3. Flags 0 and -1 already lie within half a turn of zero and change nothing.
void MoveIntoFlagTurn(int flag, double& angle) {
    if (flag >= 1 && flag <= 3 && -KDL::PI <= angle && angle <= 0.0) {
        angle += 2.0 * KDL::PI;
    } else if (flag >= -4 && flag <= -2 && 0.0 <= angle && angle <= KDL::PI) {
        angle -= 2.0 * KDL::PI;
    }
}

void MoveJointIntoFlagTurn(const ConfData& conf, int joint, AnglesData& angles) {
    int flag = 0;
    if (FlagOf(conf, joint, flag)) MoveIntoFlagTurn(flag, angles.angles[joint - 1]);
}

// The first pass finds the smallest flag distance and the second collects every candidate at it,
// so ties survive. For a wanted flag of 1 and candidate flags 0, 3 and 2, the first and third are
// appended.
int ExpandByFlag(const std::vector<int>& candidates, const std::vector<ConfData>& confs, const ConfData& conf,
                 int joint, std::vector<int>& out) {
    int wanted = 0;
    if (!FlagOf(conf, joint, wanted)) return static_cast<int>(out.size());
    auto known = [&](int c) { return c >= 0 && static_cast<std::size_t>(c) < confs.size(); };
    int smallest = 0;
    bool any = false;
    for (int c : candidates) {
        if (!known(c)) continue;
        int flag = 0;
        FlagOf(confs[static_cast<std::size_t>(c)], joint, flag);
        const int distance = std::abs(wanted - flag);
        if (!any || distance < smallest) smallest = distance;
        any = true;
    }
    for (int c : candidates) {
        if (!known(c)) continue;
        int flag = 0;
        FlagOf(confs[static_cast<std::size_t>(c)], joint, flag);
        if (std::abs(wanted - flag) == smallest) out.push_back(c);
    }
    return static_cast<int>(out.size());
}

int SelectByFlags(const std::vector<int>& indices, const std::vector<ConfData>& confs, const ConfData& conf,
                  const int (&flagged_joints)[3], double tolerance) {
    // Indexes confs without a bounds check, so each entry of indices must be a valid position in
    // it.
    auto flag_distance = [&](int candidate, int joint) {
        int wanted = 0;
        int have = 0;
        FlagOf(conf, joint, wanted);
        FlagOf(confs[static_cast<std::size_t>(candidate)], joint, have);
        return std::abs(wanted - have);
    };

    for (int k : indices) {
        if (std::all_of(std::begin(flagged_joints), std::end(flagged_joints),
                        [&](int joint) { return flag_distance(k, joint) == 0; })) {
            return k;
        }
    }

    std::vector<int> narrowed;
    for (int k : indices) {
        if (std::all_of(std::begin(flagged_joints), std::end(flagged_joints),
                        [&](int joint) { return flag_distance(k, joint) <= tolerance; })) {
            narrowed.push_back(k);
        }
    }
    if (narrowed.empty()) return -1;

    // The order of the flagged joints is their priority. With (0,0,0) wanted and a tolerance of 1,
    // (0,1,1) beats (1,0,0) because the first joint decides before the others are looked at.
    for (int joint : flagged_joints) {
        // ExpandByFlag appends, so each joint needs a fresh list; reusing one would bring back
        // candidates already dropped.
        std::vector<int> closer;
        ExpandByFlag(narrowed, confs, conf, joint, closer);
        narrowed.swap(closer);
        if (narrowed.size() == 1) break;
    }
    // The list cannot be empty here, as each narrowing keeps at least the closest candidate.
    // Remaining ties go to the one listed first in indices.
    return narrowed.front();
}

}  // namespace closed_form
}  // namespace Model
