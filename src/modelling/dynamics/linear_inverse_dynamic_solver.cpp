#include "modelling/dynamics/linear_inverse_dynamic_solver.h"

#include <algorithm>
#include <cmath>

#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"
#include "modelling/dynamics/regressors/base_regressors.h"

namespace Model {

namespace dynamics_detail {

void Velmo7Wf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) {
    base_regressor_velmo_7_general_wf(Y, q, qd, qdd, kin, g);
}
void Velmo7Nf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) {
    base_regressor_velmo_7_general_nf(Y, q, qd, qdd, kin, g);
}
void Velmo6Wf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) {
    base_regressor_velmo_6(Y, q, qd, qdd, kin, g.z());
}
void Velmo6Nf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
              const KDL::Vector& g) {
    base_regressor_velmo_6_nf(Y, q, qd, qdd, kin, g.z());
}
void Serial6(double* Y, const double* q, const double* qd, const double* qdd, const double* kin, const KDL::Vector&) {
    base_regressor(Y, q, qd, qdd, kin);
}
void Serial6Suspended(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                      const KDL::Vector&) {
    base_regressor_suspended(Y, q, qd, qdd, kin);
}
void Ur6(double* Y, const double* q, const double* qd, const double* qdd, const double* kin, const KDL::Vector&) {
    base_regressor_ur(Y, q, qd, qdd, kin);
}
void Ur6Suspended(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                  const KDL::Vector&) {
    base_regressor_ur_suspended(Y, q, qd, qdd, kin);
}
void KvWf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin, const KDL::Vector& g) {
    base_regressor_kv_general(Y, q, qd, qdd, kin, g);
}
void KvNf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin, const KDL::Vector& g) {
    base_regressor_kv_general_nf(Y, q, qd, qdd, kin, g);
}

}  // namespace dynamics_detail

using namespace dynamics_detail;

LinearInverseDynamicResult::LinearInverseDynamicResult(unsigned int joints)
    : tau_gravity(joints),
      tau_coriolis(joints),
      tau_inertia(joints),
      tau_total(joints),
      tau_friction(joints),
      tau_viscous(joints),
      coulomb_coef(joints),
      friction_offset(joints) {}

LinearInverseDynamicSolver::LinearInverseDynamicSolver(unsigned int joints, const std::vector<double>& wf,
                                                       const std::vector<double>& nf, const std::vector<double>& kin,
                                                       const std::vector<double>& load_coefs, double max_load_mass,
                                                       const KDL::Vector gravity, MechUnitType type)
    : m_joint_num(joints),
      m_nf_num(static_cast<int>(nf.size())),
      m_wf_num(static_cast<int>(wf.size())),
      m_max_load_mass(max_load_mass),
      m_gravity(gravity),
      m_kin_param{},
      m_load_coefs(load_coefs),
      m_beta_wf(wf),
      m_beta_nf(nf),
      m_mech_unit_type(type),
      m_scratch{} {
    const std::size_t count = std::min<std::size_t>({kin.size(), 2u * joints, 14u});
    std::copy(kin.begin(), kin.begin() + static_cast<std::ptrdiff_t>(count), m_kin_param);
}

LinearInverseDynamicSolver::~LinearInverseDynamicSolver() = default;

void LinearInverseDynamicSolver::base_regressor_compute(double* Y, const double* q, const double* qd, const double* qdd,
                                                        const double* kin) const {
    const bool suspended = m_gravity.z() > 1e-10;
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo6:
            base_regressor_velmo_6(Y, q, qd, qdd, kin, m_gravity.z());
            break;
        case MechUnitType::Serial6s:
            suspended ? base_regressor_suspended(Y, q, qd, qdd, kin) : base_regressor(Y, q, qd, qdd, kin);
            break;
        case MechUnitType::UR6:
            suspended ? base_regressor_ur_suspended(Y, q, qd, qdd, kin) : base_regressor_ur(Y, q, qd, qdd, kin);
            break;
        default:
            break;
    }
}

LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_Family6Axis() const {
    const bool suspended = m_gravity.z() > 1e-10;
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo6:
            return {Velmo6Wf, 6, 54, true, 1, Map::Velmo6};
        case MechUnitType::Serial6s:
            return {suspended ? Serial6Suspended : Serial6, 6, 54, true, 1, Map::Serial};
        case MechUnitType::UR6:
            return {suspended ? Ur6Suspended : Ur6, 6, 54, true, 1, Map::UR};
        default:
            return {nullptr, 0, 0, true, 1, Map::None};
    }
}

LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_FamilyVelmo(bool with_friction) const {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return with_friction ? Family{Velmo7Wf, 7, 66, true, 3, Map::Velmo7}
                                 : Family{Velmo7Nf, 7, 45, false, 0, Map::Velmo7};
        case MechUnitType::Velmo6:
            return with_friction ? Family{Velmo6Wf, 6, 54, true, 1, Map::Velmo6}
                                 : Family{Velmo6Nf, 6, 36, false, 0, Map::Velmo6};
        default:
            return {nullptr, 0, 0, with_friction, 0, Map::None};
    }
}

// Both KV parameter sets run on the arm's own lengths (kin, from its
// dimensions); they differ in how a payload enters the parameters. The newer
// set's regressors with one arm's lengths built in gave every other arm of the
// series that arm's torques.
LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_FamilyKV(bool newer, bool with_friction) const {
    const Map map = newer ? Map::KVNew : Map::KV;
    return with_friction ? Family{KvWf, 6, 56, true, 3, map} : Family{KvNf, 6, 38, false, 0, map};
}

bool LinearInverseDynamicSolver::_MassValid(const LoadInertia& load) const {
    // Written so that a NaN mass fails too.
    return load.m >= 0.0 && load.m <= m_max_load_mass;
}

bool LinearInverseDynamicSolver::_Valid(const Family& family, const LoadInertia& load,
                                        std::initializer_list<const KDL::JntArray*> inputs,
                                        std::initializer_list<const KDL::JntArray*> outputs) const {
    const int set_length = family.with_friction ? m_wf_num : m_nf_num;
    if (family.regressor == nullptr || static_cast<int>(m_joint_num) != family.joints || set_length != family.columns) {
        return false;
    }
    for (const KDL::JntArray* in : inputs) {
        if (in->rows() != m_joint_num) return false;
    }
    for (const KDL::JntArray* out : outputs) {
        if (out->rows() < m_joint_num) return false;
    }
    return _MassValid(load);
}

void LinearInverseDynamicSolver::_Product(const Family& family, const double* q, const double* qd, const double* qdd,
                                          const double* beta, double* Y, double* tau) const {
    family.regressor(Y, q, qd, qdd, m_kin_param, m_gravity);
    const int n = family.joints, p = family.columns;
    // Four partial sums per row let the compiler use vector lanes without
    // reassociating a single sum.
    for (int i = 0; i < n; ++i) {
        const double* row = Y + i * p;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int k = 0;
        for (; k + 4 <= p; k += 4) {
            s0 += row[k] * beta[k];
            s1 += row[k + 1] * beta[k + 1];
            s2 += row[k + 2] * beta[k + 2];
            s3 += row[k + 3] * beta[k + 3];
        }
        for (; k < p; ++k) s0 += row[k] * beta[k];
        tau[i] = (s0 + s1) + (s2 + s3);
    }
}

void LinearInverseDynamicSolver::_Decompose(const Family& family, const double* beta, const double* q, const double* qd,
                                            const double* qdd, Torques& out) {
    static const double kZero[kMaxJoints] = {};
    double* Y = m_scratch.Y;
    const int n = family.joints;
    double at_rest[kMaxJoints], no_acceleration[kMaxJoints];
    _Product(family, q, qd, qdd, beta, Y, out.total);
    _Product(family, q, kZero, kZero, beta, Y, at_rest);
    _Product(family, q, qd, kZero, beta, Y, no_acceleration);
    for (int i = 0; i < n; ++i) {
        double f = 0.0, o = 0.0;
        if (family.with_friction) {
            const double* fr = beta + family.friction_base + 10 * i;
            o = fr[2];
            f = SignWithDeadBand(qd[i]) * fr[1] + fr[0] * qd[i] + o;
            out.viscous_plus_offset[i] = fr[0] * qd[i] + o;
            out.viscous[i] = fr[0] * qd[i];
            out.coulomb_coef[i] = fr[1];
            out.offset[i] = o;
        }
        out.friction[i] = f;
        out.gravity[i] = at_rest[i] - o;
        out.coriolis[i] = no_acceleration[i] - out.gravity[i] - f;
        out.inertia[i] = out.total[i] - out.gravity[i] - out.coriolis[i] - f;
    }
}

void LinearInverseDynamicSolver::_Prediction(const Family& family, const double* beta, const double* q,
                                             const double* qd, Torques& out) {
    static const double kZero[kMaxJoints] = {};
    double at_rest[kMaxJoints], no_acceleration[kMaxJoints];
    _Product(family, q, kZero, kZero, beta, m_scratch.Y, at_rest);
    _Product(family, q, qd, kZero, beta, m_scratch.Y, no_acceleration);
    for (int i = 0; i < family.joints; ++i) {
        const double* fr = beta + family.friction_base + 10 * i;
        const double f = SignWithDeadBand(qd[i]) * fr[1] + fr[0] * qd[i] + fr[2];
        out.gravity[i] = at_rest[i] - fr[2];
        out.coriolis[i] = no_acceleration[i] - out.gravity[i] - f;
        out.viscous[i] = fr[0] * qd[i];
        out.coulomb_coef[i] = fr[1];
        out.offset[i] = fr[2];
    }
}

void LinearInverseDynamicSolver::_GravityAndFriction(const Family& family, const double* beta, const double* q,
                                                     const double* qd, Torques& out) {
    static const double kZero[kMaxJoints] = {};
    double at_rest[kMaxJoints];
    _Product(family, q, kZero, kZero, beta, m_scratch.Y, at_rest);
    for (int i = 0; i < family.joints; ++i) {
        const double* fr = beta + family.friction_base + 10 * i;
        out.coulomb_plus_offset[i] = SignWithDeadBand(qd[i]) * fr[1] + fr[2];
        out.viscous[i] = fr[0] * qd[i];
        out.gravity[i] = at_rest[i] - fr[2];
    }
}

}  // namespace Model
