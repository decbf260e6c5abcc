#include "follow_position/apply_vel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qorvex {

template <unsigned short N>
ApplyVel<N>::ApplyVel()
    : velLimit{2.0943951023931953, 2.0943951023931953, 3.141592653589793, 3.141592653589793,
               3.490658503988659,  3.490658503988659,  3.490658503988659},
      accLimit(7, 8.726646259971647) {}

template <unsigned short N>
void ApplyVel<N>::init(const std::array<double, N>& joints, double cycle) {
    cycleTime = cycle;
    stopTarget = joints;
    commandPos = joints;
    lastCommandPos = joints;
    lastVelRequest.fill(0.0);
    curStep.fill(0.0);
    targetStep.fill(0.0);
    direction.fill(0);
    brakeDistance.fill(0.0);
    reversePending.fill(false);
    phase.fill(stopped);
    for (unsigned i = 0; i < N; ++i) accStep[i] = accLimit[i] * cycleTime * cycleTime;
}

// The steps V - a, V - 2a, ..., V - n a a joint covers while it slows from
// step V to rest.
template <unsigned short N>
double ApplyVel<N>::brakingDistance(double step, unsigned joint) const {
    const double a = accStep[joint];
    const auto n = static_cast<std::int32_t>(step / a);
    return n * (step - (n + 1) * a * 0.5);
}

template <unsigned short N>
double ApplyVel<N>::largestStepWithin(double room, unsigned joint) const {
    const double a = accStep[joint];
    if (!(room > 0.0)) return 0.0;
    // k whole acceleration steps and their braking fit: k (k + 1) / 2 a <= room.
    double k = std::floor((std::sqrt(1.0 + 8.0 * room / a) - 1.0) * 0.5);
    while (k > 0.0 && k * (k + 1.0) * 0.5 * a > room) k -= 1.0;
    while ((k + 1.0) * (k + 2.0) * 0.5 * a <= room) k += 1.0;
    // Between k and k + 1 acceleration steps the braking distance is linear.
    double step = std::min(room / (k + 1.0) + k * a * 0.5, (k + 1.0) * a);
    for (int tries = 0; tries < 4 && step + brakingDistance(step, joint) > room; ++tries) {
        step *= 1.0 - 1e-12;  // rounding only
    }
    if (step + brakingDistance(step, joint) > room) return 0.0;
    return step < stopThreshold ? 0.0 : step;
}

template <unsigned short N>
void ApplyVel<N>::setOff(unsigned i, double r) {
    if (r > 0.0) {
        direction[i] = 1;
        stopTarget[i] = upperLimit[i] - limitMargin;
        targetStep[i] = r * cycleTime;
    } else if (r < 0.0) {
        direction[i] = -1;
        stopTarget[i] = lowerLimit[i] + limitMargin;
        targetStep[i] = -r * cycleTime;
    }
}

template <unsigned short N>
void ApplyVel<N>::requests(const std::array<double, N>& velocity, std::array<double, N>& clamped) {
    for (unsigned i = 0; i < N; ++i) {
        const double r = std::clamp(velocity[i], -velLimit[i], velLimit[i]);
        clamped[i] = r;
        // The raw request against the stored clamped one: a request held
        // beyond the limit counts as changed on every call. A joint at rest
        // takes up its request again even unchanged: a request that stopped
        // being heard once the joint was brought to rest would hold it there
        // for good.
        if (velocity[i] == lastVelRequest[i] && !(phase[i] == stopped && r != 0.0)) continue;
        if (reversePending[i]) {
            lastVelRequest[i] = r;
            continue;
        }
        if (phase[i] == stopped) {
            if (r != 0.0) {
                setOff(i, r);
                curStep[i] = 0.0;
                phase[i] = accelerating;
            }
        } else if (direction[i] * r < 0.0) {
            reversePending[i] = true;
            phase[i] = decelerating;
            targetStep[i] = 0.0;
        } else {
            // Towards the new target step from the step the joint takes now,
            // not from the previous request: a joint still faster than a
            // raised target must keep slowing down, not drop to it at once.
            targetStep[i] = direction[i] * r * cycleTime;
            phase[i] = curStep[i] >= targetStep[i] ? decelerating : accelerating;
        }
        brakeDistance[i] = brakingDistance(targetStep[i], i);
        lastVelRequest[i] = r;
    }
}

template <unsigned short N>
void ApplyVel<N>::brakeAll() {
    for (unsigned k = 0; k < N; ++k) {
        targetStep[k] = 0.0;
        if (phase[k] != stopped) phase[k] = decelerating;
    }
}

// At rest; a pending reversal sets off the other way with this cycle's request.
template <unsigned short N>
void ApplyVel<N>::comeToRest(unsigned i, double request) {
    curStep[i] = 0.0;
    phase[i] = stopped;
    if (reversePending[i]) {
        setOff(i, request);
        phase[i] = accelerating;
        reversePending[i] = false;
        brakeDistance[i] = brakingDistance(targetStep[i], i);
    }
}

// The step of this cycle: at most one acceleration step away from the last
// one, towards the target step.
template <unsigned short N>
void ApplyVel<N>::stepTowardsTarget(unsigned i, double request) {
    const double a = accStep[i];
    const double v = targetStep[i];
    switch (phase[i]) {
        case accelerating:
            curStep[i] += a;
            if (curStep[i] >= v) {
                curStep[i] = v;
                phase[i] = cruising;
            }
            break;
        case decelerating: {
            const double c = curStep[i] - a;
            if (c > v) {
                curStep[i] = c;
            } else if (v < stopThreshold) {
                if (c > 0.0) {
                    curStep[i] = c;  // rest only from a step of at most a
                } else {
                    comeToRest(i, request);
                }
            } else if (c + 2.0 * a > v) {
                curStep[i] = v;
                phase[i] = cruising;
            } else {
                curStep[i] = c + 2.0 * a;
                phase[i] = accelerating;
            }
            break;
        }
        default:  // cruising or stopped
            break;
    }
}

template <unsigned short N>
double ApplyVel<N>::roomLeft(unsigned i) const {
    // The positions are sums of thousands of steps: their rounding must not
    // carry a joint braking at its limit past the stop target.
    return largestStepWithin((stopTarget[i] - commandPos[i]) * direction[i] - 1e-12, i);
}

template <unsigned short N>
int ApplyVel<N>::atLimit(unsigned joint) const {
    return direction[joint] != 0 && roomLeft(joint) == 0.0 ? direction[joint] : 0;
}

template <unsigned short N>
void ApplyVel<N>::holdWithinRoom(unsigned i) {
    if (phase[i] == stopped) return;
    const double room = roomLeft(i);
    if (targetStep[i] <= room) return;
    targetStep[i] = room;
    if (curStep[i] > room) phase[i] = decelerating;
}

template <unsigned short N>
void ApplyVel<N>::move(const std::array<double, N>& clamped) {
    for (unsigned i = 0; i < N; ++i) {
        const double left = (stopTarget[i] - commandPos[i]) * direction[i];
        holdWithinRoom(i);
        const double last = curStep[i];
        stepTowardsTarget(i, clamped[i]);
        // The target step fits the room left; a joint still faster than its
        // target step slows down towards it at its acceleration limit, which
        // keeps it within the room too. Should the step it is about to take
        // not fit all the same, the joint slows down now at its acceleration
        // limit, and the arm with it; the joint then always comes to rest
        // before its stop target.
        if (curStep[i] > 0.0 && left - curStep[i] < brakingDistance(curStep[i], i)) {
            brakeAll();
            curStep[i] = std::max(last - accStep[i], 0.0);
            if (curStep[i] == 0.0) comeToRest(i, clamped[i]);
        }
        commandPos[i] += direction[i] * curStep[i];
        // Braking fits its room exactly: rounding may carry the last step a
        // hair past the stop target, where the window would stop it dead.
        if (left >= 0.0 && (commandPos[i] - stopTarget[i]) * direction[i] > 0.0) commandPos[i] = stopTarget[i];
    }
}

template <unsigned short N>
void ApplyVel<N>::keepInWindow() {
    for (unsigned i = 0; i < N; ++i) {
        const double lower = lowerLimit[i] + limitMargin;
        const double upper = upperLimit[i] - limitMargin;
        double bound = 0.0;
        if (commandPos[i] < lower) {
            bound = lower;
        } else if (commandPos[i] > upper) {
            bound = upper;
        } else {
            continue;
        }
        // Only a joint that stood outside when the motion began gets here:
        // moving joints come to rest before their stop target. It is set onto
        // the window at once; the others keep this cycle's step, since taking
        // it back would stop them dead, and slow down from the next cycle.
        commandPos[i] = bound;
        curStep[i] = 0.0;
        phase[i] = stopped;
        reversePending[i] = false;
        brakeAll();
        return;
    }
}

template <unsigned short N>
void ApplyVel<N>::apply(const std::array<double, N>& velocity, std::array<double, N>& positions,
                        std::array<double, N>& velocities) {
    std::array<double, N> clamped{};
    requests(velocity, clamped);
    move(clamped);
    keepInWindow();
    positions = commandPos;
    for (unsigned i = 0; i < N; ++i) velocities[i] = (commandPos[i] - lastCommandPos[i]) / cycleTime;
    lastCommandPos = commandPos;
}

template class ApplyVel<5>;
template class ApplyVel<6>;
template class ApplyVel<7>;

}  // namespace qorvex
