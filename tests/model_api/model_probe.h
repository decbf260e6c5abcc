#pragma once

// The tests' and benchmarks' view of a local model: the model library's robot
// model it was built with.

#include "model_api/velmo_model_impl.h"
#include "tanduSDK/model.h"

namespace qorvex::internal::testing {

struct ModelProbe {
    template <unsigned short N>
    static Model::RobotModel& robotModel(VelmoModel<N>& model) {
        return *model.impld_->robotModel;
    }
};

}  // namespace qorvex::internal::testing
