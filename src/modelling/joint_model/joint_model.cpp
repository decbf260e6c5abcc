/*
 * Converts motor and transmission data into torque and speed limits at the joint, and checks
 * working points and soft position limits. The JointEffort constructor does the conversion once,
 * describing a continuous and a peak curve by straight lines. JointModel keeps that result, and
 * its two torque tests only evaluate the lines.
 */
#include "modelling/joint_model/joint_model.h"

#include <cmath>

#include "modelling/model_log.h"

namespace Model {
namespace {

constexpr double kPi = 3.141592653589793;

// rpm at the motor to rad/s at the joint.
double RpmToJoint(double rpm, double abs_ratio) { return rpm / 60.0 * 2.0 * kPi / abs_ratio; }

// Slope of a torque line over a speed span given in rpm; the span divides by
// the signed ratio on both sides, so the sign of the ratio cancels.
double Slope(double torque_drop, double ratio, double span_rpm) {
    // A drop of 3 over 3000 rpm at ratio 100 or -100 gives 300 / 3.14, about 95.5. A falling line
    // has a positive slope, which the torque tests subtract.
    return torque_drop * ratio / (span_rpm / 60.0 * 2.0 * kPi / ratio);
}

}  // namespace

JointEffort::JointEffort(const MotorEffort& motor, const TransEffort& trans) : m_motor(motor), m_trans(trans) {
    // The fraction is dropped, so 100.5 counts as 100. The ratio needs a magnitude of at least 1,
    // because speeds are divided by it.
    const auto n = static_cast<std::int32_t>(trans.gear_ratio);
    const double f = static_cast<double>(n);
    const double g = std::fabs(f);

    m_gear_ratio = n;
    m_direction = n > 0 ? 1.0 : -1.0;

    m_rated_trq = motor.rated_trq * g;
    m_peak_trq = motor.peak_trq * g;
    m_stall_trq = motor.stall_trq * g;

    m_cont_slope_low = motor.rated_trq == motor.stall_trq
                           ? 0.0
                           : Slope(motor.stall_trq - motor.rated_trq, f, static_cast<double>(motor.rated_speed));
    // The speed spans are whole rpm differences.
    m_cont_slope_high =
        motor.rated_speed == motor.max_speed
            ? 0.0
            : Slope(motor.rated_trq - motor.max_speed_trq, f, static_cast<double>(motor.max_speed - motor.rated_speed));
    // Equal speeds leave no span to divide by, so the slope is set to 0.
    m_peak_slope = motor.max_speed == motor.peak_trq_knee_speed
                       ? 0.0
                       : Slope(motor.peak_trq - motor.max_speed_peak_trq, f,
                               static_cast<double>(motor.max_speed - motor.peak_trq_knee_speed));

    // Whole revolutions per second, truncated.
    m_rated_speed = 2.0 * static_cast<double>(motor.rated_speed / 60) * kPi / g;
    m_peak_knee_speed = RpmToJoint(motor.peak_trq_knee_speed, g);
    m_limit_speed = RpmToJoint(motor.limit_speed, g);

    // With peak torque 300 from knee speed 10 at slope 20, and 1.5 times the continuous line at
    // 150 from speed 10 at slope 5, the lines meet at (200 + 300 - 50 - 150) / 15 = 20, where both
    // give 100.
    const double r = 1.5 * m_cont_slope_high;
    if (r > m_peak_slope + 0.001 || motor.max_speed_peak_trq > 1.5 * motor.max_speed_trq) {
        m_max_speed = 2.0 * static_cast<double>(motor.max_speed / 60) * kPi / g;
    } else {
        // Where the peak line meets 1.5 times the continuous line.
        m_max_speed = (m_peak_knee_speed * m_peak_slope + m_peak_trq - m_rated_speed * r - 1.5 * m_rated_trq) /
                      (m_peak_slope - r);
    }

    if (m_peak_trq - 0.001 > trans.max_out_trq) {
        // With stall torque 190 and a transmission limit of 200, the peak becomes 209, as 1.1
        // times stall is larger.
        m_peak_trq = 1.1 * m_stall_trq > trans.max_out_trq ? 1.1 * m_stall_trq : trans.max_out_trq;
        if (0.001 + motor.max_speed_peak_trq * g > m_peak_trq) {
            m_peak_slope = 0.0;
        } else if (m_peak_slope != 0.0) {
            // Keeps the sloped line in place and moves the knee to where it reaches the lowered
            // peak: from 300 to 209 at slope 13, the knee moves up by 7.
            m_peak_knee_speed += (motor.peak_trq * g - m_peak_trq) / m_peak_slope;
        }
    }

    m_trans_max_speed = RpmToJoint(trans.max_in_speed, g);
}

JointModel::JointModel(const std::string& name, const JointEffort& effort, const JointStiff& stiff,
                       const JointKinematicLimits& limits)
    : m_limits(limits), m_effort(effort), m_name(name), m_has_effort(true), m_stiff(stiff) {}

// The torque tests do not check m_has_effort, so they are meaningful only for a joint built with
// effort data.
JointModel::JointModel(const std::string& name, const JointKinematicLimits& limits) : m_limits(limits), m_name(name) {}

// The sign of torque is ignored but that of speed is not, so pass speed as a magnitude. Torque
// equal to the reduced limit fails.
bool JointModel::IsTrqWithinLimitsCont(double speed, double torque, double margin) const {
    const JointEffort& e = m_effort;
    const double limit = speed > e.m_rated_speed ? e.m_rated_trq - e.m_cont_slope_high * (speed - e.m_rated_speed)
                                                 : e.m_stall_trq - e.m_cont_slope_low * speed;
    return limit - margin > std::fabs(torque);
}

bool JointModel::IsTrqWithinLimitsInt(double speed, double torque, double margin) const {
    const JointEffort& e = m_effort;
    const double limit =
        speed > e.m_peak_knee_speed ? e.m_peak_trq - (speed - e.m_peak_knee_speed) * e.m_peak_slope : e.m_peak_trq;
    return limit - margin > std::fabs(torque);
}

// A refused value leaves the old limit in place. The lower soft limit is not compared, so keeping
// the two in order is up to the caller.
bool JointModel::SetSoftUpperPos(double value) {
    if (value > m_limits.max_pos_allowed) {
        MODEL_LOG_ERROR("SetValue = " << value << ", max_pos_allowed = " << m_limits.max_pos_allowed << '\n');
        return false;
    }
    m_limits.soft_upper_pos = value;
    return true;
}

bool JointModel::SetSoftLowerPos(double value) {
    if (value < m_limits.min_pos_allowed) {
        MODEL_LOG_ERROR("SetValue = " << value << ", min_pos_allowed = " << m_limits.min_pos_allowed << '\n');
        return false;
    }
    m_limits.soft_lower_pos = value;
    return true;
}

}  // namespace Model
