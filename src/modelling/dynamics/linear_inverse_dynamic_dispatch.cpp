// The public operations: each reads the arm family and runs the computation
// that serves it. A family an operation does not serve gets -1 with every
// output untouched; so does any failed check of the computation.
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"
#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"

namespace Model {

using namespace dynamics_detail;

namespace {
// The 6-axis Velmo arm's third joint is counted from a different zero in the
// 6-axis family's operations.
constexpr double kVelmo6Joint3Shift = 1.5707963267948966;
}  // namespace

// Runs the shared KV computation, telling it by a flag whether the arm is VelmoKVNew. Any other
// type gives false, not an error, so callers must have picked one of the two KV cases first, as
// the switches below do. After a nonzero return the result must not be copied out.
int LinearInverseDynamicSolver::_kvDispatch(const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
                                            const KDL::JntArray& qdd, bool with_friction,
                                            LinearInverseDynamicResult& result) {
    return _kv(m_mech_unit_type == MechUnitType::VelmoKVNew, load, q, qd, qdd, with_friction, result);
}

// Covers Velmo7, Velmo6 and the two KV types; the overload with viscous_plus_offset covers
// Serial6s and UR6, and Velmo6 is in both. The Velmo routines are handed the caller's arrays,
// while the KV path computes into a local result and copies five of its arrays.
int LinearInverseDynamicSolver::GetAllDynamicsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                           const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                           KDL::JntArray& total, KDL::JntArray& inertia,
                                                           KDL::JntArray& coriolis, KDL::JntArray& friction,
                                                           KDL::JntArray& gravity) {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return GetAllDynamicsWithFrictionVelMo_7(load_params, q, qd, qdd, total, inertia, coriolis, friction,
                                                     gravity);
        case MechUnitType::Velmo6:
            return GetAllDynamicsWithFrictionVelMo_6(load_params, q, qd, qdd, total, inertia, coriolis, friction,
                                                     gravity);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            // Leaving before the first assignment keeps every output as it was when the
            // computation fails.
            if (_kvDispatch(load_params, q, qd, qdd, true, r) != 0) return -1;
            // Each assignment takes on the result's size, so the outputs need no sizing beforehand
            // on this path. The inputs have been used by now, so an output may even be the same
            // object as q, qd or qdd.
            total = r.tau_total;
            inertia = r.tau_inertia;
            coriolis = r.tau_coriolis;
            friction = r.tau_friction;
            gravity = r.tau_gravity;
            return 0;
        }
        default:
            return -1;
    }
}

// Adds the viscous-plus-offset torque as a sixth output. Velmo7 and the KV types have no branch
// and get -1 here although the shorter overload serves them. Velmo6 runs through the 6-axis
// family's computation, not through its own routine as in the shorter overload.
int LinearInverseDynamicSolver::GetAllDynamicsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                           const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                           KDL::JntArray& total, KDL::JntArray& inertia,
                                                           KDL::JntArray& coriolis, KDL::JntArray& friction,
                                                           KDL::JntArray& gravity, KDL::JntArray& viscous_plus_offset) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
            return GetAllDynamicsWithFriction6Axis(load_params, q, qd, qdd, total, inertia, coriolis, friction, gravity,
                                                   viscous_plus_offset);
        case MechUnitType::Velmo6: {
            const Family f = _family6Axis();
            // Checked before the angles are copied and index 2 is touched. The outputs are listed
            // too: this path hands them to the computation, where the KV path assigns whole
            // arrays.
            if (!_valid(f, load_params, {&q, &qd, &qdd},
                        {&total, &inertia, &coriolis, &friction, &gravity, &viscous_plus_offset})) {
                return -1;
            }
            Joints shifted(q);
            // The shift goes into a local object, so the caller's q keeps its own zero: an angle
            // of 2.0 rad becomes about 0.4292, and pi/2 becomes 0. Velocities and accelerations
            // pass unchanged because a constant offset has no derivative.
            shifted.v[2] -= kVelmo6Joint3Shift;
            KDL::JntArray* out[] = {&total, &inertia, &coriolis, &friction, &gravity, &viscous_plus_offset};
            return _allDynamics(f, load_params, shifted.v, qd, qdd, out, 6);
        }
        default:
            return -1;
    }
}

// The KV branch passes false for friction and copies four arrays; the result's friction fields are
// not read. Serial6s and UR6 have no branch and get -1.
int LinearInverseDynamicSolver::GetAllDynamicsNoFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                         const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                         KDL::JntArray& total, KDL::JntArray& inertia,
                                                         KDL::JntArray& coriolis, KDL::JntArray& gravity) {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return GetAllDynamicsNoFrictionVelMo_7(load_params, q, qd, qdd, total, inertia, coriolis, gravity);
        case MechUnitType::Velmo6:
            return GetAllDynamicsNoFrictionVelMo_6(load_params, q, qd, qdd, total, inertia, coriolis, gravity);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            if (_kvDispatch(load_params, q, qd, qdd, false, r) != 0) return -1;
            total = r.tau_total;
            inertia = r.tau_inertia;
            coriolis = r.tau_coriolis;
            gravity = r.tau_gravity;
            return 0;
        }
        default:
            return -1;
    }
}

// Gives the total alone. For the KV arms this makes the same call as GetAllDynamicsNoFriction and
// keeps only tau_total, so both report the same total for the same input.
int LinearInverseDynamicSolver::GetTauNoFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                 const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                 KDL::JntArray& tau) {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return GetTauNoFrictionVelMo_7(load_params, q, qd, qdd, tau);
        case MechUnitType::Velmo6:
            return GetTauNoFrictionVelMo_6(load_params, q, qd, qdd, tau);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            if (_kvDispatch(load_params, q, qd, qdd, false, r) != 0) return -1;
            tau = r.tau_total;
            return 0;
        }
        default:
            return -1;
    }
}

// Also serves Serial6s and UR6, which GetTauNoFriction refuses. Velmo6 goes to its own routine
// with q as given; the shift of joint 3 belongs to the branches that use the 6-axis family
// directly.
int LinearInverseDynamicSolver::GetTauWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                   const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                   KDL::JntArray& tau) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
            return GetTauWithFriction6Axis(load_params, q, qd, qdd, tau);
        case MechUnitType::Velmo7:
            return GetTauWithFrictionVelMo_7(load_params, q, qd, qdd, tau);
        case MechUnitType::Velmo6:
            return GetTauWithFrictionVelMo_6(load_params, q, qd, qdd, tau);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            if (_kvDispatch(load_params, q, qd, qdd, true, r) != 0) return -1;
            tau = r.tau_total;
            return 0;
        }
        default:
            return -1;
    }
}

// Takes no acceleration. The KV computation needs one, so that branch supplies a zero array and
// drops the total and inertia torques. Coulomb friction and offset come back as one sum, the
// viscous part apart from it, and the Coriolis torque is not among the outputs.
int LinearInverseDynamicSolver::GetDynamicsGravityAndFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                              const KDL::JntArray& qd, KDL::JntArray& gravity,
                                                              KDL::JntArray& coulomb_plus_offset,
                                                              KDL::JntArray& viscous) {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return GetDynamicsGravityAndFriction7Axis(load_params, q, qd, gravity, coulomb_plus_offset, viscous);
        case MechUnitType::Velmo6:
            return GetDynamicsGravityAndFriction6Axis(load_params, q, qd, gravity, coulomb_plus_offset, viscous);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            const KDL::JntArray zero(m_joint_num);
            if (_kvDispatch(load_params, q, qd, zero, true, r) != 0) return -1;
            KDL::JntArray cpo(m_joint_num);
            for (unsigned int i = 0; i < m_joint_num; ++i) {
                // The coefficient carries no direction, so the velocity's sign supplies it, while
                // the offset is added whichever way the joint moves. With coefficient 2 and offset
                // 0.5, sign 1 gives 2.5 and sign -1 gives -1.5.
                cpo(i) = SignWithDeadBand(qd(i)) * r.coulomb_coef(i) + r.friction_offset(i);
            }
            coulomb_plus_offset = cpo;
            viscous = r.tau_viscous;
            gravity = r.tau_gravity;
            return 0;
        }
        default:
            return -1;
    }
}

// With no acceleration argument there is no inertia torque to report, and gravity and Coriolis
// come back as one sum. Only Serial6s, UR6 and Velmo6 have a branch.
int LinearInverseDynamicSolver::GetInverseDynamicsWithFriciton(const LoadInertia& load_params, const KDL::JntArray& q,
                                                               const KDL::JntArray& qd,
                                                               KDL::JntArray& gravity_plus_coriolis,
                                                               KDL::JntArray& viscous,
                                                               KDL::JntArray& coulomb_plus_offset) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
            return GetInverseDynamicsWithFriciton6Axis(load_params, q, qd, gravity_plus_coriolis, viscous,
                                                       coulomb_plus_offset);
        case MechUnitType::Velmo6: {
            if (!_valid(_family6Axis(), load_params, {&q, &qd},
                        {&gravity_plus_coriolis, &viscous, &coulomb_plus_offset})) {
                return -1;
            }
            Joints shifted(q);
            // Same conversion as in the ten-argument GetAllDynamicsWithFriction, again after the
            // check. Passing q on unshifted would evaluate the arm with joint 3 a quarter turn
            // off.
            shifted.v[2] -= kVelmo6Joint3Shift;
            return _inverseDynamics6Axis(load_params, shifted.v, qd, gravity_plus_coriolis, viscous,
                                         coulomb_plus_offset);
        }
        default:
            return -1;
    }
}

// Serves the 6-axis types only. For Velmo7 and the KV types, the nine-argument
// GetDynamicConstrainsWithFriction gives outputs of the same five names.
int LinearInverseDynamicSolver::GetCollisionTrqPrediction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                          const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                          KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                          KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                          KDL::JntArray& offset) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
        case MechUnitType::Velmo6:
            return GetCollisionTrqPrediction6Axis(load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                                                  offset);
        default:
            return -1;
    }
}

// Longer form with two extra arrays. Velmo7 has no branch here, so a caller with that type must
// use the nine-argument overload; for the KV types both forms give the same five outputs.
int LinearInverseDynamicSolver::GetDynamicConstrainsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                                 const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                                 KDL::JntArray& unused1, KDL::JntArray& unused2,
                                                                 KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                                 KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                                 KDL::JntArray& offset) {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
        case MechUnitType::Velmo6:
            return GetDynamicConstrainsWithFriction6Axis(load_params, q, qd, qdd, unused1, unused2, coriolis, gravity,
                                                         coulomb_coef, viscous, offset);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV:
            // Nine arguments select the overload below, so this is no recursion; unused1 and
            // unused2 are not passed on and keep their contents.
            return GetDynamicConstrainsWithFriction(load_params, q, qd, qdd, coriolis, gravity, coulomb_coef, viscous,
                                                    offset);
        default:
            return -1;
    }
}

int LinearInverseDynamicSolver::GetDynamicConstrainsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                                                 const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                                 KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                                 KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                                 KDL::JntArray& offset) {
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return GetDynamicConstrainsWithFrictionVelMo_7(load_params, q, qd, qdd, coriolis, gravity, coulomb_coef,
                                                           viscous, offset);
        case MechUnitType::Velmo6:
            return GetDynamicConstrainsWithFrictionVelMo_6(load_params, q, qd, qdd, coriolis, gravity, coulomb_coef,
                                                           viscous, offset);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            LinearInverseDynamicResult r(m_joint_num);
            if (_kvDispatch(load_params, q, qd, qdd, true, r) != 0) return -1;
            coriolis = r.tau_coriolis;
            gravity = r.tau_gravity;
            // A coefficient, not a torque: the caller still has to multiply it by the direction of
            // motion, as GetDynamicsGravityAndFriction does, before adding the viscous torque and
            // the offset.
            coulomb_coef = r.coulomb_coef;
            viscous = r.tau_viscous;
            offset = r.friction_offset;
            return 0;
        }
        default:
            return -1;
    }
}

// Const counterpart of GetTauWithFriction for the same six types. A const method cannot call
// _kvDispatch, which is not const, so the KV case sets up the family, checks the input and calls
// the reentrant routine itself.
int LinearInverseDynamicSolver::GetTauThreadSafe(const LoadInertia& load_params, const KDL::JntArray& q,
                                                 const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                 KDL::JntArray& tau) const {
    switch (m_mech_unit_type) {
        case MechUnitType::Serial6s:
        case MechUnitType::UR6:
            return GetTauThreadSafe6Axis(load_params, q, qd, qdd, tau);
        case MechUnitType::Velmo7:
            return GetTauThreadSafeVelMo_7(load_params, q, qd, qdd, tau);
        case MechUnitType::Velmo6:
            return GetTauThreadSafeVelMo_6(load_params, q, qd, qdd, tau);
        case MechUnitType::VelmoKVNew:
        case MechUnitType::VelmoKV: {
            // The total torque with friction, sized to the arm, on this call's stack.
            const Family f = _familyKV(m_mech_unit_type == MechUnitType::VelmoKVNew, true);
            // The output list is empty because a wrong size of tau is corrected on the next line
            // rather than rejected. Resizing only after the check has passed leaves tau untouched
            // on failure.
            if (!_valid(f, load_params, {&q, &qd, &qdd}, {})) return -1;
            // Changing the size allocates memory; a caller that passes tau already sized to the
            // arm avoids that.
            if (tau.rows() != m_joint_num) tau.resize(m_joint_num);
            return _totalReentrant(f, load_params, q, qd, qdd, tau);
        }
        default:
            return -1;
    }
}

}  // namespace Model
