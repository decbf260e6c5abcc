#pragma once

// The robot as the state publisher copies it into each packet: joints,
// velocities, torques and the flange pose of the robot's state
// (robot_state.h), the pose both as a matrix and as X, Y, Z, Rx, Ry, Rz (m,
// and the roll, pitch and yaw angles the poses of the requests carry, rad).
// Owned and used by the publisher's thread alone. take() allocates nothing
// and computes forward kinematics only when the joints have moved since the
// last call, so that a moving robot costs the 1 kHz publisher little.

#include <array>
#include <chrono>
#include <cstddef>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/jntarray.hpp>

namespace tandu::sim {

class ArmKinematics;
class RobotState;
class StateLayout;

class RobotReading {
public:
    static constexpr std::size_t kMaxJoints = 7;

    // Built before the publisher's loop: it takes its storage here.
    RobotReading(RobotState& state, ArmKinematics& kinematics);

    // Copies the robot's present state; returns when it was copied, read
    // under the state's lock, so that no motion lies between the two.
    std::chrono::steady_clock::time_point take();
    // Writes it into the layout's robot fields that no test pinned.
    void writeInto(StateLayout& layout) const;

private:
    RobotState& state_;
    KDL::ChainFkSolverPos_recursive fk_;
    KDL::JntArray q_;
    std::size_t count_ = 0;
    std::array<double, kMaxJoints> joints_{};
    std::array<double, kMaxJoints> velocities_{};
    std::array<double, kMaxJoints> torques_{};
    std::array<double, kMaxJoints> commandedTorques_{};
    std::array<double, 16> flange_{};  // row-major
    std::array<double, 6> flangeAbc_{};
    bool posed_ = false;
};

}  // namespace tandu::sim
