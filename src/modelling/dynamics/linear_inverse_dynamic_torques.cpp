// Torque computations of the 6-axis family (types 1, 2, 10) and of the Velmo
// arms (types 9, 10): every check runs before any output is touched, and the
// results are formed in full before the first output is written, so a failed
// call or an output that aliases an input never sees partial data.
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"

#include <algorithm>

#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"
#include "modelling/model_log.h"

namespace Model {

using namespace dynamics_detail;

// Shared tail of the GetAllDynamics methods. It makes no checks and returns 0, so callers must run
// _valid first. outputs must follow the slot order below and hold output_count entries, and q must
// point to a zero-padded array such as Joints::v, because it is passed on unchanged.
int LinearInverseDynamicSolver::_allDynamics(const Family& family, const LoadInertia& load, const double* q,
                                             const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                             KDL::JntArray* const* outputs, int output_count) {
    // Velocity and acceleration are copied before anything is written, so a caller may pass qd or
    // qdd again as one of the outputs.
    const Joints vel(qd), acc(qdd);
    // The struct has no initialisers, so its arrays hold indeterminate values until _decompose
    // fills them.
    Torques t;
    // A single decomposition yields every component, so total, inertia, Coriolis, friction and
    // gravity all come from the same parameters and the same joint state.
    _decompose(family, _prepared(family, load), q, vel.v, acc.v, t);
    // The stack arrays have kMaxJoints entries, but just the first m_joint_num of them are copied
    // out.
    const unsigned int n = m_joint_num;
    // outputs: total, inertia, Coriolis, then (with friction) friction, gravity
    // and optionally viscous plus offset; without friction: gravity.
    Write(*outputs[0], t.total, n);
    // The writes run in slot order, so if a caller passes one array for two outputs, the later
    // slot wins: the same array given as total and gravity ends up holding gravity.
    Write(*outputs[1], t.inertia, n);
    Write(*outputs[2], t.coriolis, n);
    // The family's flag, not output_count, decides what slot 3 means: friction when with_friction
    // is set, gravity otherwise. The caller's array must therefore be built to match the family it
    // passes.
    if (family.with_friction) {
        Write(*outputs[3], t.friction, n);
        Write(*outputs[4], t.gravity, n);
        // The sixth slot exists for the 6-axis caller alone. The VelMo callers pass five pointers,
        // so without this test outputs[5] would be read past the end of their array.
        if (output_count == 6) Write(*outputs[5], t.viscous_plus_offset, n);
    } else {
        // With no friction slot, gravity moves up from index 4 to index 3.
        Write(*outputs[3], t.gravity, n);
    }
    return 0;
}

// Builds the friction family, refuses with -1 on a wrong unit type or a failed _valid, and
// otherwise lets _allDynamics fill the five outputs. A refusal leaves the caller's arrays as they
// were.
int LinearInverseDynamicSolver::GetAllDynamicsWithFrictionVelMo_7(const LoadInertia& load_params,
                                                                  const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                  const KDL::JntArray& qdd, KDL::JntArray& total,
                                                                  KDL::JntArray& inertia, KDL::JntArray& coriolis,
                                                                  KDL::JntArray& friction, KDL::JntArray& gravity) {
    const Family f = _familyVelmo(true);
    // The type comparison comes first and short-circuits, so _valid is not run for another kind of
    // arm.
    if (m_mech_unit_type != MechUnitType::Velmo7 ||
        !_valid(f, load_params, {&q, &qd, &qdd}, {&total, &inertia, &coriolis, &friction, &gravity})) {
        return -1;
    }
    // The order is a contract with _allDynamics, which addresses the outputs by index. Swapping
    // two entries would compile and silently swap two results.
    KDL::JntArray* out[] = {&total, &inertia, &coriolis, &friction, &gravity};
    // The temporary Joints(q) lives until the end of this full expression, so the pointer to its
    // array stays valid for the whole call. The last argument must equal the length of out.
    return _allDynamics(f, load_params, Joints(q).v, qd, qdd, out, 5);
}

// Same path as the Velmo7 method, with the unit type as the one difference. Both use the family
// from _familyVelmo(true), so a change to that family reaches both arms.
int LinearInverseDynamicSolver::GetAllDynamicsWithFrictionVelMo_6(const LoadInertia& load_params,
                                                                  const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                  const KDL::JntArray& qdd, KDL::JntArray& total,
                                                                  KDL::JntArray& inertia, KDL::JntArray& coriolis,
                                                                  KDL::JntArray& friction, KDL::JntArray& gravity) {
    const Family f = _familyVelmo(true);
    if (m_mech_unit_type != MechUnitType::Velmo6 ||
        !_valid(f, load_params, {&q, &qd, &qdd}, {&total, &inertia, &coriolis, &friction, &gravity})) {
        return -1;
    }
    KDL::JntArray* out[] = {&total, &inertia, &coriolis, &friction, &gravity};
    return _allDynamics(f, load_params, Joints(q).v, qd, qdd, out, 5);
}

// Compares no unit type itself, unlike the VelMo methods; the family comes from _family6Axis and
// the checks from _valid. It is the one caller that asks _allDynamics for viscous plus offset as a
// sixth result.
int LinearInverseDynamicSolver::GetAllDynamicsWithFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                                KDL::JntArray& total, KDL::JntArray& inertia,
                                                                KDL::JntArray& coriolis, KDL::JntArray& friction,
                                                                KDL::JntArray& gravity,
                                                                KDL::JntArray& viscous_plus_offset) {
    const Family f = _family6Axis();
    if (!_valid(f, load_params, {&q, &qd, &qdd},
                {&total, &inertia, &coriolis, &friction, &gravity, &viscous_plus_offset})) {
        return -1;
    }
    // All six pointers are needed here because the count of 6 makes _allDynamics read index 5.
    KDL::JntArray* out[] = {&total, &inertia, &coriolis, &friction, &gravity, &viscous_plus_offset};
    return _allDynamics(f, load_params, Joints(q).v, qd, qdd, out, 6);
}

// Friction-free counterpart with four outputs. It relies on _familyVelmo(false) giving a family
// whose with_friction is false: with the flag set, _allDynamics would read outputs[4], one past
// the end of this array.
int LinearInverseDynamicSolver::GetAllDynamicsNoFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                                KDL::JntArray& total, KDL::JntArray& inertia,
                                                                KDL::JntArray& coriolis, KDL::JntArray& gravity) {
    const Family f = _familyVelmo(false);
    if (m_mech_unit_type != MechUnitType::Velmo7 ||
        !_valid(f, load_params, {&q, &qd, &qdd}, {&total, &inertia, &coriolis, &gravity})) {
        return -1;
    }
    // Gravity sits at index 3, the slot that holds friction in the five-output methods.
    KDL::JntArray* out[] = {&total, &inertia, &coriolis, &gravity};
    return _allDynamics(f, load_params, Joints(q).v, qd, qdd, out, 4);
}

// Differs from the Velmo7 version in the accepted unit type alone; family, checks and output order
// are the same.
int LinearInverseDynamicSolver::GetAllDynamicsNoFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                                KDL::JntArray& total, KDL::JntArray& inertia,
                                                                KDL::JntArray& coriolis, KDL::JntArray& gravity) {
    const Family f = _familyVelmo(false);
    if (m_mech_unit_type != MechUnitType::Velmo6 ||
        !_valid(f, load_params, {&q, &qd, &qdd}, {&total, &inertia, &coriolis, &gravity})) {
        return -1;
    }
    KDL::JntArray* out[] = {&total, &inertia, &coriolis, &gravity};
    return _allDynamics(f, load_params, Joints(q).v, qd, qdd, out, 4);
}

// Computes just the total torque, as one regressor product instead of a full decomposition. The
// parameters come from _prepared; _totalReentrant is the const counterpart that fills its own set.
int LinearInverseDynamicSolver::_total(const Family& f, const LoadInertia& load, const KDL::JntArray& q,
                                       const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& tau) {
    if (!_valid(f, load, {&q, &qd, &qdd}, {&tau})) return -1;
    double result[kMaxJoints];
    // The three Joints temporaries are zero-padded copies that live until the product has
    // finished. Since result is a separate buffer, tau may be the same array as q, qd or qdd.
    _product(f, Joints(q).v, Joints(qd).v, Joints(qdd).v, _prepared(f, load), result);
    Write(tau, result, m_joint_num);
    return 0;
}

// Does the same work as _total but is const and keeps its parameter set on the stack, so two calls
// at once do not share that buffer. The price is that the parameters are loaded again on every
// call.
int LinearInverseDynamicSolver::_totalReentrant(const Family& f, const LoadInertia& load, const KDL::JntArray& q,
                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                KDL::JntArray& tau) const {
    if (!_valid(f, load, {&q, &qd, &qdd}, {&tau})) return -1;
    Parameters params;
    // Must run before _product, which reads the set filled here. Validation has already passed, so
    // a refused call does not pay for the loading.
    _loadParameters(f, load, params);
    double result[kMaxJoints];
    _product(f, Joints(q).v, Joints(qd).v, Joints(qdd).v, params, result);
    Write(tau, result, m_joint_num);
    return 0;
}

// Gates on the unit type and leaves length and load checks to _total. In either refusal the result
// is -1 and tau keeps its old contents.
int LinearInverseDynamicSolver::GetTauWithFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                                          const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                          KDL::JntArray& tau) {
    if (m_mech_unit_type != MechUnitType::Velmo7) return -1;
    return _total(_familyVelmo(true), load_params, q, qd, qdd, tau);
}

int LinearInverseDynamicSolver::GetTauWithFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                                          const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                          KDL::JntArray& tau) {
    if (m_mech_unit_type != MechUnitType::Velmo6) return -1;
    return _total(_familyVelmo(true), load_params, q, qd, qdd, tau);
}

// Passes straight to _total, so the validity test made there is the first check on the arguments.
int LinearInverseDynamicSolver::GetTauWithFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                                        const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                        KDL::JntArray& tau) {
    return _total(_family6Axis(), load_params, q, qd, qdd, tau);
}

// Same path as the method with friction, but with the family from _familyVelmo(false). The flag
// passed here is all that separates the two results.
int LinearInverseDynamicSolver::GetTauNoFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                                        const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                        KDL::JntArray& tau) {
    if (m_mech_unit_type != MechUnitType::Velmo7) return -1;
    return _total(_familyVelmo(false), load_params, q, qd, qdd, tau);
}

int LinearInverseDynamicSolver::GetTauNoFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                                        const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                        KDL::JntArray& tau) {
    if (m_mech_unit_type != MechUnitType::Velmo6) return -1;
    return _total(_familyVelmo(false), load_params, q, qd, qdd, tau);
}

// Uses the friction-free family, so its torque corresponds to GetTauNoFrictionVelMo_7 and not to
// GetTauWithFrictionVelMo_7. A caller that needs friction has to add it separately.
int LinearInverseDynamicSolver::GetTauThreadSafeVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                                        const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                        KDL::JntArray& tau) const {
    if (m_mech_unit_type != MechUnitType::Velmo7) return -1;
    return _totalReentrant(_familyVelmo(false), load_params, q, qd, qdd, tau);
}

// Friction-free like the Velmo7 variant: its counterpart is GetTauNoFrictionVelMo_6.
int LinearInverseDynamicSolver::GetTauThreadSafeVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                                        const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                        KDL::JntArray& tau) const {
    if (m_mech_unit_type != MechUnitType::Velmo6) return -1;
    return _totalReentrant(_familyVelmo(false), load_params, q, qd, qdd, tau);
}

// Const torque for the 6-axis family. It does not go through _totalReentrant, because its
// parameters come from GetBetaWithLoad and are then copied into a local set. It uses the same
// _family6Axis as GetTauWithFriction6Axis, unlike the VelMo variants, which take the friction-free
// family.
int LinearInverseDynamicSolver::GetTauThreadSafe6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                                      const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                      KDL::JntArray& tau) const {
    const Family f = _family6Axis();
    // The length of tau is compared first, so a wrongly sized output is refused before _valid
    // runs.
    if (tau.rows() != m_joint_num || !_valid(f, load_params, {&q, &qd, &qdd}, {&tau})) return -1;
    // The record map: the serial map serves types 1 and 10, the UR map type 2.
    LinearDynParam param{};
    // Fills the local record for this load; param was value-initialised just above and belongs to
    // this call.
    GetBetaWithLoad(load_params, param);
    Parameters params;
    // Copies entries 0 to 53 to the same indices, so the layout of the record and that of
    // Parameters::beta must agree over this range.
    std::copy(param.beta, param.beta + 54, params.beta);
    // link_parameters is called through the family and is handed the beta just copied, so this
    // line cannot move above the copy. It must also precede _product, which receives the finished
    // set.
    f.link_parameters(params.link, params.beta, m_kin_param);
    double result[kMaxJoints];
    _product(f, Joints(q).v, Joints(qd).v, Joints(qdd).v, params, result);
    Write(tau, result, m_joint_num);
    return 0;
}

// Gravity and friction depend on position and velocity here, so no acceleration is taken or
// checked. The three results are formed in t first and written afterwards.
int LinearInverseDynamicSolver::_gravityAndFrictionChecked(const Family& f, const LoadInertia& load,
                                                           const KDL::JntArray& q, const KDL::JntArray& qd,
                                                           KDL::JntArray& gravity, KDL::JntArray& coulomb_plus_offset,
                                                           KDL::JntArray& viscous) {
    if (!_valid(f, load, {&q, &qd}, {&gravity, &coulomb_plus_offset, &viscous})) return -1;
    Torques t;
    // Just the three fields written below are read from t; do not read others here without
    // checking that _gravityAndFriction sets them.
    _gravityAndFriction(f, _prepared(f, load), Joints(q).v, Joints(qd).v, t);
    // Coulomb and offset are delivered as one sum, with viscous torque kept apart, so total
    // friction is the sum of these two outputs.
    Write(coulomb_plus_offset, t.coulomb_plus_offset, m_joint_num);
    Write(viscous, t.viscous, m_joint_num);
    Write(gravity, t.gravity, m_joint_num);
    return 0;
}

// Needs the family with friction, since two of the three outputs are friction terms. The Velmo7
// test is made here because the shared helper does not compare unit types.
int LinearInverseDynamicSolver::GetDynamicsGravityAndFriction7Axis(const LoadInertia& load_params,
                                                                   const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                   KDL::JntArray& gravity,
                                                                   KDL::JntArray& coulomb_plus_offset,
                                                                   KDL::JntArray& viscous) {
    if (m_mech_unit_type != MechUnitType::Velmo7) return -1;
    return _gravityAndFrictionChecked(_familyVelmo(true), load_params, q, qd, gravity, coulomb_plus_offset, viscous);
}

// Same helper with the 6-axis family, so outputs have the same meaning and write order as in the
// 7-axis method.
int LinearInverseDynamicSolver::GetDynamicsGravityAndFriction6Axis(const LoadInertia& load_params,
                                                                   const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                   KDL::JntArray& gravity,
                                                                   KDL::JntArray& coulomb_plus_offset,
                                                                   KDL::JntArray& viscous) {
    return _gravityAndFrictionChecked(_family6Axis(), load_params, q, qd, gravity, coulomb_plus_offset, viscous);
}

// Gets gravity plus Coriolis without decomposing them: it evaluates the whole product at zero
// acceleration, then subtracts the friction computed from the same coefficients. It makes no
// checks, so the caller must have validated the load and array lengths, and q must be zero-padded.
int LinearInverseDynamicSolver::_inverseDynamics6Axis(const LoadInertia& load, const double* q, const KDL::JntArray& qd,
                                                      KDL::JntArray& gravity_plus_coriolis, KDL::JntArray& viscous,
                                                      KDL::JntArray& coulomb_plus_offset) {
    // Stands in for the acceleration. With every entry zero the inertial torque vanishes, leaving
    // gravity, Coriolis and friction in the product.
    static const double kZero[kMaxJoints] = {};
    const Family f = _family6Axis();
    const Parameters& params = _prepared(f, load);
    // Points into the same parameter set that the product uses. Taking the coefficients from
    // elsewhere would leave a friction remainder in the subtraction below.
    const double* beta = params.beta;
    const Joints vel(qd);
    double p[kMaxJoints], gc[kMaxJoints], visc[kMaxJoints], cpo[kMaxJoints];
    _product(f, q, vel.v, kZero, params, p);
    for (int i = 0; i < f.joints; ++i) {
        // Each joint's friction coefficients sit 10 columns apart: fr[0] is viscous, fr[1] Coulomb
        // and fr[2] the constant offset. For joint 2 they are at friction_base + 20, + 21 and +
        // 22.
        const double* fr = beta + f.friction_base + 10 * i;
        // The sign must match the regressor's. At a velocity of 1e-11 it is 0 in both places; a
        // plain sign of 1 here would subtract a Coulomb torque that the product never contained.
        const double s = SignWithDeadBand(vel.v[i]);
        // Example: p = 12, velocity -0.5 and coefficients 2, 3 and 0.4 give s = -1 and friction -3
        // - 1 + 0.4 = -3.6, so gravity plus Coriolis is 15.6.
        gc[i] = p[i] - (s * fr[1] + fr[0] * vel.v[i] + fr[2]);
        // In the same example this is -3 + 0.4 = -2.6. For a joint at rest s is 0 and the offset
        // alone remains.
        cpo[i] = s * fr[1] + fr[2];
        // Continuing the example, -1. The three outputs add up to the product again: 15.6 - 2.6 -
        // 1 = 12, apart from rounding.
        visc[i] = fr[0] * vel.v[i];
    }
    // The loop filled f.joints entries while the writes copy m_joint_num, so the joint count must
    // not exceed that of the family.
    Write(gravity_plus_coriolis, gc, m_joint_num);
    Write(coulomb_plus_offset, cpo, m_joint_num);
    Write(viscous, visc, m_joint_num);
    return 0;
}

// Supplies the validation and the padded copy of q that _inverseDynamics6Axis expects.
// Acceleration is not a parameter because the result is defined at zero acceleration.
int LinearInverseDynamicSolver::GetInverseDynamicsWithFriciton6Axis(const LoadInertia& load_params,
                                                                    const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                    KDL::JntArray& gravity_plus_coriolis,
                                                                    KDL::JntArray& viscous,
                                                                    KDL::JntArray& coulomb_plus_offset) {
    if (!_valid(_family6Axis(), load_params, {&q, &qd}, {&gravity_plus_coriolis, &viscous, &coulomb_plus_offset})) {
        return -1;
    }
    return _inverseDynamics6Axis(load_params, Joints(q).v, qd, gravity_plus_coriolis, viscous, coulomb_plus_offset);
}

// Shared by the collision and constraint methods. qdd must have a valid length, or the call is
// refused, but its values do not enter the result: _prediction receives position and velocity
// alone.
int LinearInverseDynamicSolver::_predictionChecked(const Family& f, const LoadInertia& load, const KDL::JntArray& q,
                                                   const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                   KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                   KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                   KDL::JntArray& offset) {
    if (!_valid(f, load, {&q, &qd, &qdd}, {&coriolis, &gravity, &coulomb_coef, &viscous, &offset})) return -1;
    Torques t;
    _prediction(f, _prepared(f, load), Joints(q).v, Joints(qd).v, t);
    // Write order differs from parameter order, which matters if a caller passes one array twice:
    // with coriolis and gravity the same, the array ends up holding Coriolis.
    Write(gravity, t.gravity, m_joint_num);
    Write(coriolis, t.coriolis, m_joint_num);
    Write(viscous, t.viscous, m_joint_num);
    Write(coulomb_coef, t.coulomb_coef, m_joint_num);
    Write(offset, t.offset, m_joint_num);
    return 0;
}

// Thin wrapper that selects the 6-axis family. Changing qdd while keeping its length does not
// change the five results.
int LinearInverseDynamicSolver::GetCollisionTrqPrediction6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                                               const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                               KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                               KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                               KDL::JntArray& offset) {
    return _predictionChecked(_family6Axis(), load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                              offset);
}

// Gives the same five results as GetCollisionTrqPrediction6Axis. The two unnamed arrays are
// neither checked nor written, so they keep whatever the caller stored in them.
int LinearInverseDynamicSolver::GetDynamicConstrainsWithFriction6Axis(
    const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd, const KDL::JntArray& qdd,
    KDL::JntArray&, KDL::JntArray&, KDL::JntArray& coriolis, KDL::JntArray& gravity, KDL::JntArray& coulomb_coef,
    KDL::JntArray& viscous, KDL::JntArray& offset) {
    return _predictionChecked(_family6Axis(), load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                              offset);
}

// The Velmo constraint computations say why they refuse; the records carry
// the public function's name, hence the checks in each of them.
#define MODEL_VELMO_CONSTRAINT_CHECKS()                                                \
    do {                                                                               \
        const unsigned int n = m_joint_num;                                            \
        if (q.rows() != n || qd.rows() != n || qdd.rows() != n) {                      \
            MODEL_LOG_ERROR("数据长度不符合");                                         \
            return -1;                                                                 \
        }                                                                              \
        if (!_massValid(load_params)) {                                                \
            MODEL_LOG_ERROR("load_params.m < 0.0 or load_params.m > m_max_load_mass"); \
            MODEL_LOG_ERROR("load_params.m = " << load_params.m);                      \
            MODEL_LOG_ERROR("m_max_load_mass = " << m_max_load_mass);                  \
            return -1;                                                                 \
        }                                                                              \
    } while (false)

// Refusals come in three stages: a wrong unit type returns -1 without a log record from this
// method, a bad input length or load mass is logged, and _predictionChecked then runs _valid,
// which also receives the outputs.
int LinearInverseDynamicSolver::GetDynamicConstrainsWithFrictionVelMo_7(const LoadInertia& load_params,
                                                                        const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                        const KDL::JntArray& qdd,
                                                                        KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                                        KDL::JntArray& coulomb_coef,
                                                                        KDL::JntArray& viscous, KDL::JntArray& offset) {
    if (m_mech_unit_type != MechUnitType::Velmo7) return -1;
    // Expands to code that returns from this method and needs q, qd, qdd and load_params in scope
    // under these names. Lengths are tested before mass, so with 7 joints and a 6-row qd the
    // length message appears and the mass is not examined.
    MODEL_VELMO_CONSTRAINT_CHECKS();
    return _predictionChecked(_familyVelmo(true), load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                              offset);
}

// Velmo6 counterpart with the same stages and the same family; results reach the caller through
// _predictionChecked.
int LinearInverseDynamicSolver::GetDynamicConstrainsWithFrictionVelMo_6(const LoadInertia& load_params,
                                                                        const KDL::JntArray& q, const KDL::JntArray& qd,
                                                                        const KDL::JntArray& qdd,
                                                                        KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                                        KDL::JntArray& coulomb_coef,
                                                                        KDL::JntArray& viscous, KDL::JntArray& offset) {
    if (m_mech_unit_type != MechUnitType::Velmo6) return -1;
    // Has to stay ahead of _predictionChecked: once that call has refused a bad length or mass,
    // the reason would no longer be logged from here.
    MODEL_VELMO_CONSTRAINT_CHECKS();
    return _predictionChecked(_familyVelmo(true), load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                              offset);
}

}  // namespace Model
