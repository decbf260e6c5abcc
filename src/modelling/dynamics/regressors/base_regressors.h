#pragma once
// Closed-form base regressors of the arm types. Each fills Y (joints x columns,
// row-major, every element written) so that Y * beta gives the joint torques for
// the arm's base-parameter vector beta. They keep no state, allocate nothing
// and may run concurrently on distinct outputs. Lengths come from kin, the
// first 2N entries of the arm's DH vector; gravity is the acceleration of
// gravity in the base frame (floor mounting: (0, 0, -9.81)).
#include <kdl/frames.hpp>

// 7-axis Velmo arm: 7 x 64 / 7 x 43 (gravity along z), 7 x 66 / 7 x 45 (any gravity).
void base_regressor_velmo_7(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                            double gravity_z);
void base_regressor_velmo_7_nf(double* Y, const double* q, const double* qd, const double* qdd,
                               const double* kin, double gravity_z);
void base_regressor_velmo_7_general_wf(double* Y, const double* q, const double* qd, const double* qdd,
                                       const double* kin, KDL::Vector gravity);
void base_regressor_velmo_7_general_nf(double* Y, const double* q, const double* qd, const double* qdd,
                                       const double* kin, KDL::Vector gravity);

// 6-axis Velmo arm: 6 x 54 / 6 x 36.
void base_regressor_velmo_6(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                            double gravity_z);
void base_regressor_velmo_6_nf(double* Y, const double* q, const double* qd, const double* qdd,
                               const double* kin, double gravity_z);

// Standard 6-axis industrial arm, floor and ceiling mounting (9.81 built in): 6 x 54.
void base_regressor(double* Y, const double* q, const double* qd, const double* qdd, const double* kin);
void base_regressor_suspended(double* Y, const double* q, const double* qd, const double* qdd,
                              const double* kin);

// UR-type arm, floor and ceiling mounting (9.81 built in): 6 x 54.
void base_regressor_ur(double* Y, const double* q, const double* qd, const double* qdd, const double* kin);
void base_regressor_ur_suspended(double* Y, const double* q, const double* qd, const double* qdd,
                                 const double* kin);

// KV series, older parameter set (lengths from kin): 6 x 54 / 6 x 36 (gravity along z),
// 6 x 56 / 6 x 38 (any gravity).
void base_regressor_kv(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                       double gravity_z);
void base_regressor_kv_nf(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                          double gravity_z);
void base_regressor_kv_general(double* Y, const double* q, const double* qd, const double* qdd,
                               const double* kin, KDL::Vector gravity);
void base_regressor_kv_general_nf(double* Y, const double* q, const double* qd, const double* qdd,
                                  const double* kin, KDL::Vector gravity);

// KV series, newer parameter set, with the 12 kg arm's dimensions built in
// (kin is never read). The robot model runs both KV sets on the regressors
// above, with the lengths of the arm it was built for.
void base_regressor_kv_new(double* Y, const double* q, const double* qd, const double* qdd, const double* kin,
                           double gravity_z);
void base_regressor_kv_new_nf(double* Y, const double* q, const double* qd, const double* qdd,
                              const double* kin, double gravity_z);
void base_regressor_kv_new_general(double* Y, const double* q, const double* qd, const double* qdd,
                                   const double* kin, KDL::Vector gravity);
void base_regressor_kv_new_general_nf(double* Y, const double* q, const double* qd, const double* qdd,
                                      const double* kin, KDL::Vector gravity);
