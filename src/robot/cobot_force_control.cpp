// The force-control objects handed out by the collaborative robots.

#include "robot/robot_class_common.h"

namespace qorvex {

template <unsigned short N>
ForceControl_T<N> Cobot<N>::forceControl() {
    // A share of the channel, so the object keeps working after the robot is gone.
    return ForceControl_T<N>(this->impl_->connection_.handedOut());
}

#define TANDU_INSTANTIATE(N) template ForceControl_T<N> Cobot<N>::forceControl();
TANDU_COBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
