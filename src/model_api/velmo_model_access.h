#pragma once

// The kinematic chain behind a local model, for library parts that run their
// own solvers over it (the model's solvers keep working data between calls).

#include <kdl/chain.hpp>

#include "model_api/velmo_model_impl.h"

namespace qorvex::internal {

struct VelmoModelAccess {
    // Null for a model that holds no arm (moved from).
    template <unsigned short N>
    static const KDL::Chain* chain(const VelmoModel<N>& model) {
        if (!model.impld_ || !model.impld_->robotModel) return nullptr;
        return &model.impld_->robotModel->m_chain;
    }
};

}  // namespace qorvex::internal
