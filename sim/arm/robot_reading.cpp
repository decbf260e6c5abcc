/*
 * Turns one locked copy of the robot's state into the joint, torque and flange fields of a state
 * packet. take() fills the member arrays and writeInto() hands those same arrays to the layout, so
 * take() has to run first; before it the joint count is 0 and the flange all zeros.
 */
#include "sim/arm/robot_reading.h"

#include <algorithm>

#include "sim/arm/model_sim.h"
#include "sim/arm/robot_state.h"
#include "sim/server/udp_state_layout.h"

namespace tandu::sim {

RobotReading::RobotReading(RobotState& state, ArmKinematics& kinematics)
    : state_(state), fk_(kinematics.chain()), q_(kinematics.joints()) {}

std::chrono::steady_clock::time_point RobotReading::take() {
    // Forces the first pose: joints that all stand at 0 equal the initial joints_ and would
    // otherwise count as unmoved.
    bool moved = !posed_;
    std::chrono::steady_clock::time_point taken;
    state_.read([&](const RobotStateValues& v) {
        taken = std::chrono::steady_clock::now();
        // The shortest vector sets the count, so no index below runs past any of them or the
        // arrays.
        count_ = std::min(
            {v.jointPos.size(), v.jointVel.size(), v.jointTorque.size(), v.commandedTorque.size(), kMaxJoints});
        for (std::size_t i = 0; i < count_; ++i) {
            // Compare before the next line overwrites the old value.
            moved = moved || joints_[i] != v.jointPos[i];
            joints_[i] = v.jointPos[i];
            velocities_[i] = v.jointVel[i];
            torques_[i] = v.jointTorque[i];
            commandedTorques_[i] = v.commandedTorque[i];
        }
    });
    // Velocities and torques are already fresh here; the flange of the last computed pose still
    // holds.
    if (!moved) return taken;
    // Chain joints the state has no value for are posed at 0.
    for (unsigned i = 0; i < q_.rows(); ++i) q_(i) = i < count_ ? joints_[i] : 0.0;
    KDL::Frame flange;
    fk_.JntToCart(q_, flange);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) flange_[static_cast<std::size_t>(4 * r + c)] = flange.M(r, c);
        // The fourth column takes the position: y (r = 1) lands at index 7.
        flange_[static_cast<std::size_t>(4 * r + 3)] = flange.p(r);
    }
    flange_[12] = flange_[13] = flange_[14] = 0.0;
    flange_[15] = 1.0;
    for (int k = 0; k < 3; ++k) flangeAbc_[static_cast<std::size_t>(k)] = flange.p(k);
    flange.M.GetRPY(flangeAbc_[3], flangeAbc_[4], flangeAbc_[5]);
    posed_ = true;
    return taken;
}

void RobotReading::writeInto(StateLayout& layout) const {
    // Measured and commanded alike: the simulated arm follows exactly.
    for (const char* name : {"q_m", "q_c", "theta_m"}) layout.setSimulated(name, joints_.data(), count_);
    for (const char* name : {"dq_m", "dq_c"}) layout.setSimulated(name, velocities_.data(), count_);
    for (const char* name : {"tau_m", "tau_filtered_m"}) layout.setSimulated(name, torques_.data(), count_);
    layout.setSimulated("tau_c", commandedTorques_.data(), count_);
    for (const char* name : {"pos_m", "pos_c"}) layout.setSimulated(name, flange_.data(), flange_.size());
    layout.setSimulated("pos_abc_m", flangeAbc_.data(), flangeAbc_.size());
}

}  // namespace tandu::sim
