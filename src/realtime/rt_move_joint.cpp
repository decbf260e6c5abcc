// The ready-made joint move: a joint generator stepped 1 ms per cycle.

#include <algorithm>

#include "logging/formatters.h"
#include "realtime/rt_move_run.h"
#include "realtime/rt_requests.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {

namespace {

constexpr double kJointCycle = 0.001;

template <unsigned short N>
std::array<double, 7> padded(const std::array<double, N>& values) {
    std::array<double, 7> out{};  // the joints a robot lacks stand at 0
    std::copy_n(values.begin(), N, out.begin());
    return out;
}

// The move's state, alive for the whole call; the loop thread alone touches
// it once the loop runs.
template <unsigned short N>
class JointMove {
public:
    JointMove(double speed, const std::array<double, N>& start, const std::array<double, N>& target)
        : start_(padded<N>(start)), generator_(speed, padded<N>(target)) {
        generator_.calculateSynchronizedValues(start_);
    }

    // Writes the next command into `out` (N joints, sized beforehand); a
    // finished command keeps the previous cycle's joints: it is not sent.
    void step(JointPosition& out) {
        t_ += kJointCycle;
        if (generator_.calculateDesiredValues(t_, delta_)) {
            out.setFinished();
        } else {
            for (std::size_t j = 0; j < N; ++j) out.joints[j] = start_[j] + delta_[j];
        }
    }

private:
    std::array<double, 7> start_;
    JointMotionGenerator generator_;
    double t_ = 0;
    std::array<double, 7> delta_{};
};

}  // namespace

template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::MoveJ(double speed, const std::array<double, N>& start,
                                  const std::array<double, N>& target) {
    JointMove<N> move(speed, start, target);
    internal::rt::logInfo(this->_service(), "Exec RT MoveJ {} {} {}", speed, start, target);
    internal::rt::runMove<JointPosition>(
        *this, RtControllerMode::jointPosition, [&move](JointPosition& out) { move.step(out); },
        JointPosition(std::vector<double>(N, 0.0)));
}

template void RtMotionControl<WorkType::collaborative, 5>::MoveJ(double, const std::array<double, 5>&,
                                                                 const std::array<double, 5>&);
template void RtMotionControl<WorkType::collaborative, 6>::MoveJ(double, const std::array<double, 6>&,
                                                                 const std::array<double, 6>&);
template void RtMotionControl<WorkType::collaborative, 7>::MoveJ(double, const std::array<double, 7>&,
                                                                 const std::array<double, 7>&);
template void RtMotionControl<WorkType::industrial, 6>::MoveJ(double, const std::array<double, 6>&,
                                                              const std::array<double, 6>&);

}  // namespace qorvex
