#pragma once
// Arm families and link dimensions shared by the robot model, the inverse
// kinematics solvers and the dynamics solvers.
#include <array>
#include <cstddef>

namespace Model {

// Values without a name (0, 3, 5-8, 11-15 and anything above 17) are valid
// too: they select models without an inverse kinematics solver.
enum class MechUnitType : int {
    Serial6s = 1,
    UR6 = 2,
    JQ = 4,
    Velmo7 = 9,
    Velmo6 = 10,
    VelmoKVNew = 16,
    VelmoKV = 17,
};

// 24 link dimensions in metres, read by index. Filled from the controller's
// 21 values, d[3k..3k+2] being the tip translation of chain segment k; the
// last three stay 0.
struct RobDimensions {
    static constexpr std::size_t kSize = 24;
    std::array<double, kSize> d{};

    double& operator[](std::size_t i) { return d[i]; }
    const double& operator[](std::size_t i) const { return d[i]; }
};

}  // namespace Model
