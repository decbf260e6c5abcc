// Torque decomposition of the KV series: one computation fills a whole result
// set, with or without friction.
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"

namespace Model {

using namespace dynamics_detail;

// Everything that can fail is tested before _prepared runs, so a -1 leaves both r and the stored
// parameter set as they were. The output arrays may be longer than the joint count; entries beyond
// it keep their old values.
int LinearInverseDynamicSolver::_kv(bool newer, const LoadInertia& load, const KDL::JntArray& q,
                                    const KDL::JntArray& qd, const KDL::JntArray& qdd, bool with_friction,
                                    LinearInverseDynamicResult& r) {
    const Family f = _familyKV(newer, with_friction);
    bool outputs_fit = r.tau_gravity.rows() >= m_joint_num && r.tau_coriolis.rows() >= m_joint_num &&
                       r.tau_inertia.rows() >= m_joint_num && r.tau_total.rows() >= m_joint_num;
    // The friction arrays must fit only when they are going to be filled, so a frictionless call
    // accepts a result whose friction arrays are too short.
    if (with_friction) {
        outputs_fit = outputs_fit && r.tau_friction.rows() >= m_joint_num && r.tau_viscous.rows() >= m_joint_num &&
                      r.coulomb_coef.rows() >= m_joint_num && r.friction_offset.rows() >= m_joint_num;
    }
    // The output list is empty because the sizes were measured above, where the set of required
    // arrays depends on with_friction.
    if (!outputs_fit || !_valid(f, load, {&q, &qd, &qdd}, {})) return -1;
    Torques t;
    _decompose(f, _prepared(f, load), Joints(q).v, Joints(qd).v, Joints(qdd).v, t);
    const unsigned int n = m_joint_num;
    Write(r.tau_total, t.total, n);
    Write(r.tau_gravity, t.gravity, n);
    Write(r.tau_coriolis, t.coriolis, n);
    Write(r.tau_inertia, t.inertia, n);
    // _decompose leaves viscous, coulomb_coef and offset unset without friction, so they may be
    // read only here. A reused result therefore still shows the friction of an earlier call.
    if (with_friction) {
        Write(r.tau_friction, t.friction, n);
        Write(r.tau_viscous, t.viscous, n);
        Write(r.coulomb_coef, t.coulomb_coef, n);
        Write(r.friction_offset, t.offset, n);
    }
    return 0;
}

// The arm type is not tested here or in _kv, so the caller chooses the parameter set.
int LinearInverseDynamicSolver::GetDynamicsVelMoKV_new(const LoadInertia& load_params, const KDL::JntArray& q,
                                                       const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                       bool with_friction, LinearInverseDynamicResult& result) {
    return _kv(true, load_params, q, qd, qdd, with_friction, result);
}

int LinearInverseDynamicSolver::GetDynamicsVelMoKV(const LoadInertia& load_params, const KDL::JntArray& q,
                                                   const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                   bool with_friction, LinearInverseDynamicResult& result) {
    return _kv(false, load_params, q, qd, qdd, with_friction, result);
}

}  // namespace Model
