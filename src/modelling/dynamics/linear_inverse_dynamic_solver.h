#pragma once
// Joint torques from a model linear in its dynamic parameters: tau = Y(q, qd, qdd) * beta,
// with Y a generated base regressor of the arm family and beta the arm's
// identified base-parameter set with the payload folded in. The product is
// evaluated without forming Y: beta maps (once per payload) to link
// parameters with which generated Newton-Euler gives exactly Y * beta, and
// friction is added per joint from its three coefficients in beta.
//
// Status results: 0 success, -1 failure (input length differing from the joint
// count, an output shorter than the joint count, a payload mass outside
// [0, max] or NaN, an arm family the operation does not serve, or a joint
// count or set length that does not fit the family's regressor). On failure
// no output is written. Outputs are KDL::JntArray of at least the joint count;
// only their first joint-count entries are written, except where an operation
// says it sizes its outputs.
//
// One solver serves one thread at a time. GetTauThreadSafe (all its branches)
// and the payload maps work on their stack and read only what construction
// fixed, so they may also run concurrently with any call.
//
// The other operations keep the parameter set with the payload folded in
// that their last call used, and rebuild it only when the payload differs
// (bit for bit): a caller whose payload stays set pays for the map once.
#include <Eigen/Core>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <initializer_list>
#include <vector>

#include "modelling/mechanical_unit.h"

// Payload on the flange: mass, centre of mass, first moments (m times the
// centre of mass; read as given, never derived), inertia (Ixx, Iyy, Izz, then
// the products Ixy, Ixz, Iyz).
struct LoadInertia {
    double m;
    double cx, cy, cz;
    double mcx, mcy, mcz;
    double ixx, iyy, izz;
    double ixy, ixz, iyz;
};

namespace Model {

// A 54-entry base-parameter set (6-axis arms with friction).
struct LinearDynParam {
    double beta[54];
};

// Torque parts of the KV-series computations.
struct LinearInverseDynamicResult {
    explicit LinearInverseDynamicResult(unsigned int joints);
    KDL::JntArray tau_gravity;
    KDL::JntArray tau_coriolis;
    KDL::JntArray tau_inertia;
    KDL::JntArray tau_total;
    KDL::JntArray tau_friction;
    KDL::JntArray tau_viscous;
    KDL::JntArray coulomb_coef;
    KDL::JntArray friction_offset;
};

class LinearInverseDynamicSolver {
public:
    // wf / nf: the identified base-parameter sets with and without friction;
    // kin: at least 2 * joints DH values (joints at most 7); load_coefs: the
    // coefficients of the payload maps (a term whose coefficient the list
    // lacks weighs 0; the newer KV map reads a 27th, the upper arm's sideways
    // offset).
    LinearInverseDynamicSolver(unsigned int joints, const std::vector<double>& wf, const std::vector<double>& nf,
                               const std::vector<double>& kin, const std::vector<double>& load_coefs,
                               double max_load_mass, const KDL::Vector gravity, MechUnitType type);
    virtual ~LinearInverseDynamicSolver();
    LinearInverseDynamicSolver(const LinearInverseDynamicSolver&) = delete;
    LinearInverseDynamicSolver& operator=(const LinearInverseDynamicSolver&) = delete;

    // ---- dispatch by arm family ----
    int GetAllDynamicsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                   const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                   KDL::JntArray& coriolis, KDL::JntArray& friction, KDL::JntArray& gravity);
    int GetAllDynamicsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                   const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                   KDL::JntArray& coriolis, KDL::JntArray& friction, KDL::JntArray& gravity,
                                   KDL::JntArray& viscous_plus_offset);
    int GetAllDynamicsNoFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                 const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                 KDL::JntArray& coriolis, KDL::JntArray& gravity);
    int GetTauNoFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                         const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauWithFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                           const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetDynamicsGravityAndFriction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                      KDL::JntArray& gravity, KDL::JntArray& coulomb_plus_offset,
                                      KDL::JntArray& viscous);
    int GetInverseDynamicsWithFriciton(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                       KDL::JntArray& gravity_plus_coriolis, KDL::JntArray& viscous,
                                       KDL::JntArray& coulomb_plus_offset);
    int GetCollisionTrqPrediction(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                  const KDL::JntArray& qdd, KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                  KDL::JntArray& coulomb_coef, KDL::JntArray& viscous, KDL::JntArray& offset);
    // The first two outputs are never written.
    int GetDynamicConstrainsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                         const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& unused1,
                                         KDL::JntArray& unused2, KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                         KDL::JntArray& coulomb_coef, KDL::JntArray& viscous, KDL::JntArray& offset);
    int GetDynamicConstrainsWithFriction(const LoadInertia& load_params, const KDL::JntArray& q,
                                         const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& coriolis,
                                         KDL::JntArray& gravity, KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                         KDL::JntArray& offset);
    int GetTauThreadSafe(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                         const KDL::JntArray& qdd, KDL::JntArray& tau) const;

    // ---- computations of the 6-axis family (types 1, 2, 10; six joints, 54 entries) ----
    int GetAllDynamicsWithFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                        const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                        KDL::JntArray& coriolis, KDL::JntArray& friction, KDL::JntArray& gravity,
                                        KDL::JntArray& viscous_plus_offset);
    int GetTauWithFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauThreadSafe6Axis(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                              const KDL::JntArray& qdd, KDL::JntArray& tau) const;
    int GetDynamicsGravityAndFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                           const KDL::JntArray& qd, KDL::JntArray& gravity,
                                           KDL::JntArray& coulomb_plus_offset, KDL::JntArray& viscous);
    int GetInverseDynamicsWithFriciton6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                            const KDL::JntArray& qd, KDL::JntArray& gravity_plus_coriolis,
                                            KDL::JntArray& viscous, KDL::JntArray& coulomb_plus_offset);
    int GetCollisionTrqPrediction6Axis(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                       const KDL::JntArray& qdd, KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                       KDL::JntArray& coulomb_coef, KDL::JntArray& viscous, KDL::JntArray& offset);
    int GetDynamicConstrainsWithFriction6Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                              const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& unused1,
                                              KDL::JntArray& unused2, KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                              KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                              KDL::JntArray& offset);

    // ---- computations of the Velmo arms (type 9: _7, type 10: _6) ----
    int GetAllDynamicsWithFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                          const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& total,
                                          KDL::JntArray& inertia, KDL::JntArray& coriolis, KDL::JntArray& friction,
                                          KDL::JntArray& gravity);
    int GetAllDynamicsWithFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                          const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& total,
                                          KDL::JntArray& inertia, KDL::JntArray& coriolis, KDL::JntArray& friction,
                                          KDL::JntArray& gravity);
    int GetAllDynamicsNoFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                        const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                        KDL::JntArray& coriolis, KDL::JntArray& gravity);
    int GetAllDynamicsNoFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                        const KDL::JntArray& qdd, KDL::JntArray& total, KDL::JntArray& inertia,
                                        KDL::JntArray& coriolis, KDL::JntArray& gravity);
    int GetTauWithFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                  const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauWithFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                  const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauNoFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauNoFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                const KDL::JntArray& qdd, KDL::JntArray& tau);
    int GetTauThreadSafeVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                const KDL::JntArray& qdd, KDL::JntArray& tau) const;
    int GetTauThreadSafeVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                                const KDL::JntArray& qdd, KDL::JntArray& tau) const;
    int GetDynamicsGravityAndFriction7Axis(const LoadInertia& load_params, const KDL::JntArray& q,
                                           const KDL::JntArray& qd, KDL::JntArray& gravity,
                                           KDL::JntArray& coulomb_plus_offset, KDL::JntArray& viscous);
    int GetDynamicConstrainsWithFrictionVelMo_7(const LoadInertia& load_params, const KDL::JntArray& q,
                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                KDL::JntArray& offset);
    int GetDynamicConstrainsWithFrictionVelMo_6(const LoadInertia& load_params, const KDL::JntArray& q,
                                                const KDL::JntArray& qd, const KDL::JntArray& qdd,
                                                KDL::JntArray& coriolis, KDL::JntArray& gravity,
                                                KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                                                KDL::JntArray& offset);

    // ---- KV series (type 16: _new, type 17) ----
    int GetDynamicsVelMoKV_new(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                               const KDL::JntArray& qdd, bool with_friction, LinearInverseDynamicResult& result);
    int GetDynamicsVelMoKV(const LoadInertia& load_params, const KDL::JntArray& q, const KDL::JntArray& qd,
                           const KDL::JntArray& qdd, bool with_friction, LinearInverseDynamicResult& result);

    // ---- payload maps: write only their output ----
    void GetBetaWithLoad(const LoadInertia& load_params, LinearDynParam& beta) const;
    void GetBetaWithLoad(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadSerial(const LoadInertia& load_params, LinearDynParam& beta) const;
    void GetBetaWithLoadSerial(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadUR(const LoadInertia& load_params, LinearDynParam& beta) const;
    void GetBetaWithLoadUR(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadWithFrictionVelMo_7(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadNoFrictionVelMo_7(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadWithFrictionVelMo_6(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadNoFrictionVelMo_6(const LoadInertia& load_params, Eigen::VectorXd& beta) const;
    void GetBetaWithLoadVelMoKV(const LoadInertia& load_params, Eigen::VectorXd& beta, bool with_friction) const;
    void GetBetaWithLoadVelMoKV_new(const LoadInertia& load_params, Eigen::VectorXd& beta, bool with_friction) const;

    // Fills the 6 x 54 regressor of the 6-axis families (type 10, 1 or 2, the
    // latter two floor or ceiling mounted by the sign of gravity's z); any other
    // type leaves Y untouched.
    void base_regressor_compute(double* Y, const double* q, const double* qd, const double* qdd,
                                const double* kin) const;

    // ---- internal types, public for the solver's helper functions ----
    static constexpr int kMaxJoints = 7;
    static constexpr int kMaxColumns = 66;
    // A parameter set with the payload folded in, and the link parameters
    // with which Newton-Euler gives the regressor times that set.
    struct Parameters {
        double beta[kMaxColumns];
        double link[kMaxColumns];
    };
    using LinkParameters = void (*)(double* lp, const double* beta, const double* kin);
    using TotalTorque = void (*)(double* tau, const double* lp, const double* q, const double* qd, const double* qdd,
                                 const double* kin, const KDL::Vector& gravity);
    // The total with its velocity and gravity parts, in one evaluation.
    using TorqueParts = void (*)(double* tau, double* velocity, double* gravity_torque, const double* lp,
                                 const double* q, const double* qd, const double* qdd, const double* kin,
                                 const KDL::Vector& gravity);
    // One arm's generated dynamics.
    struct Dynamics {
        TotalTorque total;
        TorqueParts parts;
    };
    enum class Map { None, Serial, UR, Velmo7, Velmo6, KV, KVNew };

private:
    struct Torques;
    struct Family;

    Family _family6Axis() const;
    Family _familyVelmo(bool with_friction) const;
    Family _familyKV(bool newer, bool with_friction) const;
    bool _massValid(const LoadInertia& load) const;
    bool _valid(const Family& family, const LoadInertia& load, std::initializer_list<const KDL::JntArray*> inputs,
                std::initializer_list<const KDL::JntArray*> outputs) const;
    void _loadBeta(Map map, bool with_friction, const LoadInertia& load, double* beta) const;
    // The family's set with load folded in and its link parameters.
    void _loadParameters(const Family& family, const LoadInertia& load, Parameters& out) const;
    // The same, from the last call's when the payload and the set are the same.
    const Parameters& _prepared(const Family& family, const LoadInertia& load);
    // Total torque: Newton-Euler on the link parameters plus friction.
    void _product(const Family& family, const double* q, const double* qd, const double* qdd, const Parameters& params,
                  double* tau) const;
    // Every part of the torque from one evaluation of the arm's dynamics.
    void _decompose(const Family& family, const Parameters& params, const double* q, const double* qd,
                    const double* qdd, Torques& out) const;
    void _prediction(const Family& family, const Parameters& params, const double* q, const double* qd,
                     Torques& out) const;
    void _gravityAndFriction(const Family& family, const Parameters& params, const double* q, const double* qd,
                             Torques& out) const;
    int _allDynamics(const Family& family, const LoadInertia& load, const double* q, const KDL::JntArray& qd,
                     const KDL::JntArray& qdd, KDL::JntArray* const* outputs, int output_count);
    // Total torque with the prepared set and the solver's scratch; the
    // re-entrant variant builds the set and keeps the regressor on its stack.
    int _total(const Family& family, const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
               const KDL::JntArray& qdd, KDL::JntArray& tau);
    int _totalReentrant(const Family& family, const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
                        const KDL::JntArray& qdd, KDL::JntArray& tau) const;
    int _gravityAndFrictionChecked(const Family& family, const LoadInertia& load, const KDL::JntArray& q,
                                   const KDL::JntArray& qd, KDL::JntArray& gravity, KDL::JntArray& coulomb_plus_offset,
                                   KDL::JntArray& viscous);
    int _inverseDynamics6Axis(const LoadInertia& load, const double* q, const KDL::JntArray& qd,
                              KDL::JntArray& gravity_plus_coriolis, KDL::JntArray& viscous,
                              KDL::JntArray& coulomb_plus_offset);
    int _predictionChecked(const Family& family, const LoadInertia& load, const KDL::JntArray& q,
                           const KDL::JntArray& qd, const KDL::JntArray& qdd, KDL::JntArray& coriolis,
                           KDL::JntArray& gravity, KDL::JntArray& coulomb_coef, KDL::JntArray& viscous,
                           KDL::JntArray& offset);
    int _kv(bool newer, const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd,
            const KDL::JntArray& qdd, bool with_friction, LinearInverseDynamicResult& result);
    int _kvDispatch(const LoadInertia& load, const KDL::JntArray& q, const KDL::JntArray& qd, const KDL::JntArray& qdd,
                    bool with_friction, LinearInverseDynamicResult& result);

    unsigned int m_joint_num;
    int m_nf_num;
    int m_wf_num;
    double m_max_load_mass;
    KDL::Vector m_gravity;
    double m_kin_param[14];
    std::vector<double> m_load_coefs;
    std::vector<double> m_beta_wf;
    std::vector<double> m_beta_nf;
    MechUnitType m_mech_unit_type;
    // The set with a payload folded in, per set (without, with friction).
    struct PreparedSet {
        bool valid = false;
        Map map = Map::None;
        LoadInertia load{};
        Parameters params{};
    };
    PreparedSet m_prepared[2];
};

}  // namespace Model
