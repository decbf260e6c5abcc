// Singularity tests by arm type, and gravity torques with a payload.
#include "modelling/robot_model/robot_model.h"

#include "modelling/model_log.h"

#include <kdl/utilities/utility.h>
#include <kdl/rigidbodyinertia.hpp>

#include <cmath>

namespace Model {

namespace {

// Pi / 2 in radians.
constexpr double kHalfPi = 1.5707963267948966;
// Tolerances of the fixed-tolerance test.
const double kTight = KDL::PI / 10000.0;
// The tight tolerance is about 0.018 degrees, the loose one 0.09 degrees.
const double kLoose = KDL::PI / 2000.0;
// Distance of the wrist centre from the base z axis counted as on it (m).
constexpr double kOnAxis = 1e-4;

// x - c lies strictly within (-e, e).
bool Near(double x, double c, double e) {
    // The difference is not wrapped, so an angle of 2 pi is not near 0; callers that want both -pi
    // and pi pass the absolute value. With e at zero or below nothing is near.
    const double d = x - c;
    return -e < d && d < e;
}

KDL::RigidBodyInertia PayloadOf(const LoadInertia& load) {
    // KDL takes the inertia about the centre of mass here and shifts it to the reference point
    // itself, so the load's ixx to iyz must not already include that shift. The products follow in
    // the order xy, xz, yz.
    return KDL::RigidBodyInertia(load.m, KDL::Vector(load.cx, load.cy, load.cz),
                                 KDL::RotationalInertia(load.ixx, load.iyy, load.izz, load.ixy, load.ixz, load.iyz));
}

}  // namespace

bool RobotModel::WristCentreOnBaseAxis(const KDL::JntArray& q, int segments, bool log) {
    // Starting from identity means that a call the forward solver rejects leaves the origin, which
    // lies on the axis, and so reads as singular.
    KDL::Frame pose = KDL::Frame::Identity();
    m_fk_pos_solver->JntToCart(q, pose, segments);
    const double x = pose.p.x(), y = pose.p.y();
    // The test is a square, not a circle: x and y are each compared with 1e-4, so a point at
    // (0.00009, 0.00009) still counts.
    const bool on_axis = -kOnAxis < x && x < kOnAxis && -kOnAxis < y && y < kOnAxis;
    if (on_axis && log) MODEL_LOG_ERROR("腕心点在基坐标系的Z轴上,x=" << x << " y=" << y);
    return on_axis;
}

bool RobotModel::IsSingular(const KDL::JntArray& q) {
    // This check also comes before the indexed reads of q below.
    if (!HasOneValuePerJoint(q)) return true;
    const int type = static_cast<int>(m_mech_unit_type);
    switch (type) {
        case 1:
            return Near(q(4), 0.0, kTight) || Near(q(2), -kHalfPi, kTight) || WristCentreOnBaseAxis(q, 5, false);
        case 2:
            return Near(q(4), 0.0, kLoose) || Near(q(2), 0.0, kLoose);
        case 4:
            return Near(q(1), 0.0, kLoose) || Near(q(1), KDL::PI, kLoose);
        case 9:
            return Near(q(1), 0.0, kLoose) || Near(q(3), 0.0, kLoose) || Near(q(5), 0.0, kLoose) ||
                   WristCentreOnBaseAxis(q, 6, false);
        case 10:
            return Near(q(4), 0.0, kTight) || Near(q(2), 0.0, kTight) || WristCentreOnBaseAxis(q, 5, false);
        case 11:
            return Near(q(2), 0.0, kLoose) || Near(std::fabs(q(2)), KDL::PI, kLoose);
        case 13:
            return Near(q(1), 0.0, kLoose) || Near(std::fabs(q(1)), KDL::PI, kLoose);
        case 14:
        case 15:
            // The centre comes from ComputeSingularAngles, -atan2(d[6], d[8]) for these two types.
            // With d[6] = 0.1 and d[8] = 0.4 the second joint is tested around -0.245 rad.
            return Near(q(1), m_singular_angle_1, kLoose);
        default:
            return false;
    }
}

bool RobotModel::IsNearSingularity(const KDL::JntArray& q, double angle_eps) {
    if (!HasOneValuePerJoint(q)) return true;
    const double e = angle_eps;
    const int type = static_cast<int>(m_mech_unit_type);
    switch (type) {
        case 1:
            if (Near(q(4), 0.0, e)) {
                MODEL_LOG_ERROR("5轴Singular,q5=" << q(4) << " angle_eps=" << e);
                return true;
            }
            // The centre depends on the dimensions here, unlike the fixed -pi/2 in IsSingular:
            // with d[9] + d[12] = 0.4 and d[11] = 0.02 the angle is atan2(0.4, 0.02) = 1.521, so
            // q(2) is tested around -1.521.
            if (Near(q(2), -m_singular_angle_1, e)) {
                MODEL_LOG_ERROR("3轴Singular,q3=" << q(2) << " angle_eps=" << e);
                return true;
            }
            return WristCentreOnBaseAxis(q, 5, true);
        case 2:
            return Near(q(4), 0.0, e) || Near(q(2), 0.0, e);
        case 4:
            return Near(q(1), 0.0, e) || Near(q(1), KDL::PI, e);
        case 9:
            // Joints 2 and 6 near zero count only in combination, with each other or with a
            // neighbouring joint near a quarter turn, whereas IsSingular accepts either alone. For
            // the cosine tests angle_eps bounds the cosine, not the angle.
            return (Near(q(1), 0.0, e) && Near(std::cos(q(2)), 0.0, e)) || Near(q(3), 0.0, e) ||
                   (Near(q(5), 0.0, e) && Near(std::cos(q(4)), 0.0, e)) || (Near(q(1), 0.0, e) && Near(q(5), 0.0, e)) ||
                   WristCentreOnBaseAxis(q, 6, false);
        case 10:
            // When d[9] is about zero, m_singular_angle_2 is pi/2 and the centre is 0. With d[9] =
            // 0.05 and d[11] + d[12] = 0.4 it moves to about -0.124 rad.
            return Near(q(4), 0.0, e) || Near(q(2), kHalfPi - m_singular_angle_2, e) ||
                   WristCentreOnBaseAxis(q, 5, false);
        case 11:
            return Near(q(2), 0.0, e) || Near(q(2), KDL::PI, e);
        case 13:
            return Near(q(1), 0.0, e) || Near(std::fabs(q(1)), KDL::PI, e);
        case 14:
        case 15:
            return Near(q(1), m_singular_angle_1, e);
        default:
            return false;
    }
}

int RobotModel::GetGravityTrq(const KDL::JntArray& q, KDL::JntArray& grav_ffw, const LoadInertia& load) {
    const std::size_t joints = m_robot_joints.size();
    if (q.rows() != joints || grav_ffw.rows() != joints || !m_consistent) {
        MODEL_LOG_ERROR("GetGravityTrq,ERROR!!!"
                        << " q.rows()=" << q.rows() << " grav_ffw.size()=" << grav_ffw.rows()
                        << " m_robot_joints=" << joints);
        return -1;
    }
    // A sized KDL::JntArray starts at zero. Passing it for both velocity and acceleration leaves
    // gravity on the arm and payload as the only source of torque.
    const KDL::JntArray zero(q.rows());
    KDL::JntArray torques(q.rows());
    if (m_id_solver->CartToJnt(q, zero, zero, PayloadOf(load), torques) != 0) return -1;
    // Copied only after the solver succeeds, so a failure leaves the caller's array as it was.
    grav_ffw = torques;
    return 0;
}

int RobotModel::GetGravityTrq(const KDL::JntArray& q, std::vector<double>& grav_ffw, const LoadInertia& load) {
    const std::size_t joints = m_robot_joints.size();
    if (q.rows() != joints || grav_ffw.size() != joints) {
        MODEL_LOG_ERROR("GetGravityTrq,ERROR!!!"
                        << " q.rows()=" << q.rows() << " grav_ffw.size()=" << grav_ffw.size()
                        << " m_robot_joints=" << joints);
        return -1;
    }
    KDL::JntArray torques(q.rows());
    // The temporary already has the right size, so only an inconsistent model or a solver failure
    // can return -1 from here.
    const int status = GetGravityTrq(q, torques, load);
    if (status != 0) return status;
    for (unsigned i = 0; i < q.rows(); ++i) grav_ffw[i] = torques(i);
    return 0;
}

}  // namespace Model
