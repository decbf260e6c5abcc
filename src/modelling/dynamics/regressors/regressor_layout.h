#pragma once
// Column layouts of the base regressors. The generated cores write the inertial
// columns by their index without friction; a layout places them and, when it
// has friction columns, the three columns (q̇, sign(q̇), 1) of every joint: link 1
// owns the first `LinkOne` inertial columns followed by joint 1's friction
// columns, every further link seven inertial columns followed by its joint's.
namespace regressor_detail {

// The Coulomb sign of every regressor and of the solver's torque
// decomposition: velocities within 1e-10 rad/s of zero (and NaN) give 0.
// One rule for both, so that the friction the decomposition reports is the
// friction inside the total: with a strict sign in the regressor, a joint
// creeping at 1e-12 rad/s carried full Coulomb friction in the total that
// the decomposition, which ignores such a velocity, then reported as
// Coriolis torque. The dead band rather than the strict sign because a
// velocity that small is rounding or sensor noise on a joint at rest, whose
// friction direction is unknown; a sign flipping with that noise would make
// the torque jump by twice the Coulomb coefficient.
struct SignWithDeadBand {
  static double of(double v) { return v > 1e-10 ? 1.0 : (v < -1e-10 ? -1.0 : 0.0); }
};

template <int Joints, int LinkOne, bool Friction, class Sign>
struct Layout {
  static constexpr bool kFriction = Friction;
  static constexpr int kInertial = LinkOne + 7 * (Joints - 1);
  static constexpr int P = kInertial + (Friction ? 3 * Joints : 0);

  // Column of inertial base parameter k (its index in the layout without friction).
  static constexpr int col(int k) {
    if (!Friction) return k;
    return k < LinkOne ? k : k + 3 * (1 + (k - LinkOne) / 7);
  }
  // First of the three friction columns of joint j (0-based).
  static constexpr int friction(int j) { return LinkOne + 10 * j; }
  static double sign(double v) { return Sign::of(v); }
};

}  // namespace regressor_detail
