#pragma once
// Internals shared by the solver's translation units.
#include <algorithm>

#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/regressors/regressor_layout.h"

namespace Model {

// One regressor with the parameter set it multiplies.
struct LinearInverseDynamicSolver::Family {
    LinkParameters link_parameters;
    Dynamics dynamics;
    int joints;
    int columns;
    bool with_friction;
    int friction_base;  // column of joint 0's viscous coefficient; joint i's is friction_base + 10 i
    Map map;
};

// Per-joint results of one computation, formed before any output is written.
struct LinearInverseDynamicSolver::Torques {
    double total[kMaxJoints];
    double inertia[kMaxJoints];
    double coriolis[kMaxJoints];
    double friction[kMaxJoints];
    double gravity[kMaxJoints];
    double viscous[kMaxJoints];
    double coulomb_coef[kMaxJoints];
    double offset[kMaxJoints];
    double coulomb_plus_offset[kMaxJoints];
    double viscous_plus_offset[kMaxJoints];
};

namespace dynamics_detail {

// The regressors' Coulomb sign (dead band of 1e-10, NaN gives 0): the
// decomposition's friction must be the friction inside the regressor's total.
inline double SignWithDeadBand(double v) { return regressor_detail::SignWithDeadBand::of(v); }

// Joint values copied from a KDL array into a zero-padded stack array, so a
// regressor never reads past the caller's data.
struct Joints {
    double v[LinearInverseDynamicSolver::kMaxJoints] = {};
    Joints() = default;
    // Reads the Eigen storage directly: KDL's element accessors are out of line.
    explicit Joints(const KDL::JntArray& a) {
        const Eigen::Index n = std::min<Eigen::Index>(a.data.size(), LinearInverseDynamicSolver::kMaxJoints);
        for (Eigen::Index i = 0; i < n; ++i) v[i] = a.data[i];
    }
};

inline void Write(KDL::JntArray& out, const double* values, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) out.data[i] = values[i];
}

}  // namespace dynamics_detail
}  // namespace Model
