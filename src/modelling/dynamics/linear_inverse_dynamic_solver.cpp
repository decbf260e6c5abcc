/*
 * Selects the generated dynamics for an arm and turns a motion and a payload-adjusted parameter
 * set into joint torques, whole or split into parts. The choice travels as a Family, which ties
 * together the link-parameter map, the dynamics functions, the joint count, the set length and the
 * place of the friction coefficients. _valid has to accept a Family before it is used, because an
 * unserved arm type yields null function pointers. The torque methods then check nothing
 * themselves: they read the Family, the Parameters and the lengths and gravity fixed at
 * construction, and write to the caller's buffers.
 */
#include "modelling/dynamics/linear_inverse_dynamic_solver.h"

#include <algorithm>
#include <cmath>

#include "modelling/dynamics/linear_inverse_dynamic_solver_detail.h"
#include "modelling/dynamics/regressors/arm_dynamics.h"
#include "modelling/dynamics/regressors/base_regressors.h"

namespace Model {

using namespace dynamics_detail;

// KDL starts each array at zero, so the friction arrays of a fresh result read 0 after a
// frictionless call.
LinearInverseDynamicResult::LinearInverseDynamicResult(unsigned int joints)
    : tau_gravity(joints),
      tau_coriolis(joints),
      tau_inertia(joints),
      tau_total(joints),
      tau_friction(joints),
      tau_viscous(joints),
      coulomb_coef(joints),
      friction_offset(joints) {}

// Reports no error for sets of the wrong length: their sizes are only recorded, and _valid
// compares them with the family on later calls.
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
      m_mech_unit_type(type) {
    // The smallest of three limits keeps the copy inside both kin and the 14-entry member. Six
    // joints with 20 values given copy 12; the entries not copied stay 0 from the initializer.
    const std::size_t count = std::min<std::size_t>({kin.size(), 2u * joints, 14u});
    std::copy(kin.begin(), kin.begin() + static_cast<std::ptrdiff_t>(count), m_kin_param);
}

LinearInverseDynamicSolver::~LinearInverseDynamicSolver() = default;

// Works with the kin argument and not with m_kin_param, so the result matches the solver's own
// torques only if the caller passes the same lengths.
void LinearInverseDynamicSolver::base_regressor_compute(double* Y, const double* q, const double* qd, const double* qdd,
                                                        const double* kin) const {
    // Zero gravity counts as floor mounted. _family6Axis uses the same threshold, and the two must
    // stay equal or the regressor and the torques would disagree about the mounting.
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

namespace {

using Dynamics = LinearInverseDynamicSolver::Dynamics;
// Each pair holds the total and the split torque of the same arm. _product uses the first and
// _decompose the second, so mixing arms within a pair would make their totals differ.
constexpr Dynamics kVelmo7Dynamics{arm_dynamics::torques_velmo7, arm_dynamics::torque_parts_velmo7};
constexpr Dynamics kVelmo6Dynamics{arm_dynamics::torques_velmo6, arm_dynamics::torque_parts_velmo6};
constexpr Dynamics kSerial6Dynamics{arm_dynamics::torques_serial6, arm_dynamics::torque_parts_serial6};
constexpr Dynamics kSerial6SuspendedDynamics{arm_dynamics::torques_serial6_suspended,
                                             arm_dynamics::torque_parts_serial6_suspended};
constexpr Dynamics kUr6Dynamics{arm_dynamics::torques_ur6, arm_dynamics::torque_parts_ur6};
constexpr Dynamics kUr6SuspendedDynamics{arm_dynamics::torques_ur6_suspended, arm_dynamics::torque_parts_ur6_suspended};
constexpr Dynamics kKvDynamics{arm_dynamics::torques_kv, arm_dynamics::torque_parts_kv};

}  // namespace

LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_family6Axis() const {
    using namespace arm_dynamics;
    const bool suspended = m_gravity.z() > 1e-10;
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo6:
            return {link_parameters_velmo6_wf, kVelmo6Dynamics, 6, 54, true, 1, Map::Velmo6};
        case MechUnitType::Serial6s:
            return {link_parameters_serial6_wf,
                    suspended ? kSerial6SuspendedDynamics : kSerial6Dynamics,
                    6,
                    54,
                    true,
                    1,
                    Map::Serial};
        case MechUnitType::UR6:
            return {link_parameters_ur6_wf, suspended ? kUr6SuspendedDynamics : kUr6Dynamics, 6, 54, true, 1, Map::UR};
        // The null total is the mark by which _valid rejects an arm type this family does not
        // serve.
        default:
            return {nullptr, {nullptr, nullptr}, 0, 0, true, 1, Map::None};
    }
}

// The set with friction is longer by three coefficients per joint: 66 = 45 + 3 * 7 for seven
// joints and 54 = 36 + 3 * 6 for six.
LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_familyVelmo(bool with_friction) const {
    using namespace arm_dynamics;
    switch (m_mech_unit_type) {
        case MechUnitType::Velmo7:
            return with_friction
                       ? Family{link_parameters_velmo7_general_wf, kVelmo7Dynamics, 7, 66, true, 3, Map::Velmo7}
                       : Family{link_parameters_velmo7_general_nf, kVelmo7Dynamics, 7, 45, false, 0, Map::Velmo7};
        case MechUnitType::Velmo6:
            return with_friction ? Family{link_parameters_velmo6_wf, kVelmo6Dynamics, 6, 54, true, 1, Map::Velmo6}
                                 : Family{link_parameters_velmo6_nf, kVelmo6Dynamics, 6, 36, false, 0, Map::Velmo6};
        default:
            return {nullptr, {nullptr, nullptr}, 0, 0, with_friction, 0, Map::None};
    }
}

// Both KV parameter sets run on the arm's own lengths (kin, from its
// dimensions); they differ in how a payload enters the parameters. The newer
// set's regressors with one arm's lengths built in gave every other arm of the
// series that arm's torques.
LinearInverseDynamicSolver::Family LinearInverseDynamicSolver::_familyKV(bool newer, bool with_friction) const {
    using namespace arm_dynamics;
    const Map map = newer ? Map::KVNew : Map::KV;
    return with_friction ? Family{link_parameters_kv_general_wf, kKvDynamics, 6, 56, true, 3, map}
                         : Family{link_parameters_kv_general_nf, kKvDynamics, 6, 38, false, 0, map};
}

// Both ends are allowed: with a maximum of 5, masses 0 and 5 pass and 5.1 fails. The other payload
// fields are not examined.
bool LinearInverseDynamicSolver::_massValid(const LoadInertia& load) const {
    // Written so that a NaN mass fails too.
    return load.m >= 0.0 && load.m <= m_max_load_mass;
}

bool LinearInverseDynamicSolver::_valid(const Family& family, const LoadInertia& load,
                                        std::initializer_list<const KDL::JntArray*> inputs,
                                        std::initializer_list<const KDL::JntArray*> outputs) const {
    // The length must match exactly, since the friction coefficients are found by fixed positions
    // within the set.
    const int set_length = family.with_friction ? m_wf_num : m_nf_num;
    if (family.dynamics.total == nullptr || static_cast<int>(m_joint_num) != family.joints ||
        set_length != family.columns) {
        return false;
    }
    for (const KDL::JntArray* in : inputs) {
        if (in->rows() != m_joint_num) return false;
    }
    for (const KDL::JntArray* out : outputs) {
        if (out->rows() < m_joint_num) return false;
    }
    return _massValid(load);
}

namespace {

// Friction of joint i from its three coefficients (viscous, Coulomb, offset).
struct JointFriction {
    double viscous, coulomb, offset;
    // Coefficients 2, 3 and 0.5 at speed 1.5 with a sign of 1 give 3 viscous, 3 Coulomb and 0.5
    // offset, 6.5 in total. The offset does not depend on speed, so it remains at standstill.
    JointFriction(const double* coefs, double qd) {
        viscous = coefs[0] * qd;
        coulomb = SignWithDeadBand(qd) * coefs[1];
        offset = coefs[2];
    }
    double Total() const { return coulomb + viscous + offset; }
};

}  // namespace

// The dynamics call has to come first because friction is added onto what it leaves in tau, which
// needs room for family.joints values.
void LinearInverseDynamicSolver::_product(const Family& family, const double* q, const double* qd, const double* qdd,
                                          const Parameters& params, double* tau) const {
    family.dynamics.total(tau, params.link, q, qd, qdd, m_kin_param, m_gravity);
    if (!family.with_friction) return;
    for (int i = 0; i < family.joints; ++i) {
        // Coefficient triples lie 10 entries apart. With base 1 and six joints the last triple is
        // 51 to 53, the end of a 54-entry set; with base 3 and seven joints it is 63 to 65, the
        // end of 66.
        tau[i] += JointFriction(params.beta + family.friction_base + 10 * i, qd[i]).Total();
    }
}

void LinearInverseDynamicSolver::_decompose(const Family& family, const Parameters& params, const double* q,
                                            const double* qd, const double* qdd, Torques& out) const {
    // The parts of the arm's own torque: the same total as _product's, so a
    // caller comparing the two sees the same value.
    family.dynamics.parts(out.total, out.coriolis, out.gravity, params.link, q, qd, qdd, m_kin_param, m_gravity);
    for (int i = 0; i < family.joints; ++i) {
        // Inertia is what remains of the arm's own torque, so this must precede the addition of
        // friction below. A total of 10 with 2 Coriolis and 5 gravity leaves 3; friction of 1.5
        // then raises the total to 11.5.
        out.inertia[i] = out.total[i] - out.coriolis[i] - out.gravity[i];
        double f = 0.0;
        // Without friction only the friction sum is set, to 0, and the separate friction outputs
        // stay unwritten.
        if (family.with_friction) {
            const double* coefs = params.beta + family.friction_base + 10 * i;
            const JointFriction fr(coefs, qd[i]);
            f = fr.Total();
            out.viscous_plus_offset[i] = fr.viscous + fr.offset;
            out.viscous[i] = fr.viscous;
            out.coulomb_coef[i] = coefs[1];
            out.offset[i] = fr.offset;
        }
        out.friction[i] = f;
        out.total[i] += f;
    }
}

// Evaluates at zero acceleration, so out.total holds velocity and gravity torque without inertia
// or friction. It does not test with_friction and needs a family that has it: otherwise
// friction_base is 0 and other parameters would be read as friction.
void LinearInverseDynamicSolver::_prediction(const Family& family, const Parameters& params, const double* q,
                                             const double* qd, Torques& out) const {
    // Sized for the largest joint count so one array serves six and seven joints; being constant,
    // it can be shared between calls.
    static const double kZero[kMaxJoints] = {};
    family.dynamics.parts(out.total, out.coriolis, out.gravity, params.link, q, qd, kZero, m_kin_param, m_gravity);
    for (int i = 0; i < family.joints; ++i) {
        const double* coefs = params.beta + family.friction_base + 10 * i;
        out.viscous[i] = JointFriction(coefs, qd[i]).viscous;
        // The bare coefficient is handed out without the sign of the speed, unlike the Coulomb
        // torque in _gravityAndFriction.
        out.coulomb_coef[i] = coefs[1];
        out.offset[i] = coefs[2];
    }
}

// Like _prediction, it needs a family with friction.
void LinearInverseDynamicSolver::_gravityAndFriction(const Family& family, const Parameters& params, const double* q,
                                                     const double* qd, Torques& out) const {
    static const double kZero[kMaxJoints] = {};
    // With speed and acceleration both zero, gravity is all that is left in the total, so no split
    // is needed. Friction below still uses the real speed.
    family.dynamics.total(out.gravity, params.link, q, kZero, kZero, m_kin_param, m_gravity);
    for (int i = 0; i < family.joints; ++i) {
        const JointFriction fr(params.beta + family.friction_base + 10 * i, qd[i]);
        // The offset is grouped with Coulomb friction here but with viscous friction in
        // _decompose; adding those two grouped outputs together would count it twice.
        out.coulomb_plus_offset[i] = fr.coulomb + fr.offset;
        out.viscous[i] = fr.viscous;
    }
}

}  // namespace Model
