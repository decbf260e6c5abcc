#pragma once
// Column layouts of the base regressors. The generated cores write the inertial
// columns by their index without friction; a layout places them and, when it
// has friction columns, the three columns (q̇, sign(q̇), 1) of every joint: link 1
// owns the first `LinkOne` inertial columns followed by joint 1's friction
// columns, every further link seven inertial columns followed by its joint's.
namespace regressor_detail {

// Coulomb sign that ignores velocities within 1e-10 of zero (and NaN).
struct SignWithDeadBand {
  static double of(double v) { return v > 1e-10 ? 1.0 : (v < -1e-10 ? -1.0 : 0.0); }
};

// Coulomb sign without dead band; zero of either sign and NaN give 0.
struct StrictSign {
  static double of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }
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
