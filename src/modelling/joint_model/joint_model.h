#pragma once
// Per-joint description: kinematic limits, torque capability derived from
// motor and transmission data, and stiffness data carried for the caller.
#include <cstdint>
#include <string>

namespace Model {

struct JointKinematicLimits {
    double min_pos_allowed = 0.0;  // lowest value a soft lower limit may take
    double max_pos_allowed = 0.0;  // highest value a soft upper limit may take
    double soft_lower_pos = 0.0;
    double soft_upper_pos = 0.0;
    double max_vel = 0.0;
    double max_acc = 0.0;
    double max_jerk = 0.0;
};

// Motor-side data; speeds in rpm, torques in N m.
struct MotorEffort {
    double peak_trq = 0.0;
    double rated_trq = 0.0;
    double stall_trq = 0.0;
    std::int32_t rated_speed = 0;
    std::int32_t max_speed = 0;
    double max_speed_trq = 0.0;
    double max_speed_peak_trq = 0.0;
    std::int32_t peak_trq_knee_speed = 0;
    std::int32_t limit_speed = 0;
};

struct TransEffort {
    double gear_ratio = 0.0;  // negative for a reversing transmission
    double max_out_trq = 0.0;
    double spare_1 = 0.0;
    double max_in_speed = 0.0;  // rpm at the transmission input
    double spare_2 = 0.0;
};

// Joint-side torque capability: continuous torque falls linearly with speed
// below and above rated speed, peak torque falls above its knee speed.
class JointEffort {
public:
    JointEffort() = default;
    JointEffort(const MotorEffort& motor, const TransEffort& trans);
    virtual ~JointEffort() = default;
    JointEffort(const JointEffort&) = default;
    JointEffort& operator=(const JointEffort&) = default;

    MotorEffort m_motor;
    TransEffort m_trans;
    double m_stall_trq = 0.0;
    double m_rated_trq = 0.0;
    double m_peak_trq = 0.0;
    double m_cont_slope_low = 0.0;
    double m_cont_slope_high = 0.0;
    double m_peak_slope = 0.0;
    double m_rated_speed = 0.0;
    double m_peak_knee_speed = 0.0;
    double m_direction = 0.0;
    std::int32_t m_gear_ratio = 0;
    double m_max_speed = 0.0;
    double m_limit_speed = 0.0;
    double m_trans_max_speed = 0.0;
};

// Two opaque 8-byte values, copied but not interpreted by the library.
struct JointStiff {
    double value_1 = 0.0;
    double value_2 = 0.0;
};

class JointModel {
public:
    JointModel(const std::string& name, const JointEffort& effort, const JointStiff& stiff,
               const JointKinematicLimits& limits);
    // Without motor data: the effort model is all zero.
    JointModel(const std::string& name, const JointKinematicLimits& limits);
    virtual ~JointModel() = default;
    JointModel(const JointModel&) = default;
    JointModel& operator=(const JointModel&) = default;

    // Speed with its sign (rad/s), torque by magnitude (N m).
    bool IsTrqWithinLimitsCont(double speed, double torque, double margin) const;
    bool IsTrqWithinLimitsInt(double speed, double torque, double margin) const;

    // Refused (false, logged) beyond the allowed range; the bound itself is
    // accepted.
    bool SetSoftUpperPos(double value);
    bool SetSoftLowerPos(double value);

    JointKinematicLimits m_limits;
    JointEffort m_effort;
    std::string m_name;
    bool m_has_effort = false;
    JointStiff m_stiff;
};

}  // namespace Model
