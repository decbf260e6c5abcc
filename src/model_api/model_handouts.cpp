// The models robots hand out. They live here, with the models, so that the
// robot area builds without the model library.

#include "robot/robot_class_common.h"
#include "tanduSDK/model.h"

namespace qorvex {

template <WorkType W, unsigned short N>
Model_T<N> Robot_T<W, N>::model() {
    return Model_T<N>(impl_->connection_.handedOut());
}

template <unsigned short N>
VelmoModel<N> Cobot<N>::model() {
    return VelmoModel<N>(this->impl_->connection_.handedOut(), this->impl_->info_);
}

#define TANDU_INSTANTIATE(W, N) template Model_T<N> Robot_T<W, N>::model();
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE
#define TANDU_INSTANTIATE(N) template VelmoModel<N> Cobot<N>::model();
TANDU_COBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
