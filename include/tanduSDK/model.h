#pragma once

// The robot models a robot hands out: robot.model().
//
//   qorvex::VelmoRobot robot("192.168.0.160", "192.168.0.100");
//   auto controllerModel = robot.Robot_T<qorvex::WorkType::collaborative, 6>::model();
//   std::error_code ec;
//   qorvex::CartesianPosition pose = controllerModel.calcFk({0, 0.3, 1.2, 0, 1.6, 0}, ec);
//
//   qorvex::VelmoModel<6> local = robot.model();  // ExecutionException when refused
//   std::array<double, 16> flange = local.getCartPose(q, qorvex::SegmentFrame::flange);
//
// Every model asks the controller for forward kinematics, inverse kinematics
// and all inverse kinematics solutions (calcFk, calcIk, calcAllIkSolutions):
// those calls block the calling thread until the reply or the time-out (10 s)
// and never throw. A collaborative robot's VelmoModel also computes locally,
// from the arm's parameters read once when it was built: poses, velocities,
// accelerations, inverse kinematics, Jacobians and joint torques, with no
// request and no log line.
//
// Values: the controller's calls refuse numbers that are not finite and
// send nothing then; every other value goes to the controller, which judges
// it (a pose out of reach is its answer). The local computations check their
// inputs as each call states.
//
// A model holds its own share of the robot's command channel, so it keeps
// working after the robot object is gone (its controller requests then go
// over the connection the robot left open). Models are moved, never copied.
//
// Threads: a model takes no lock. On one VelmoModel, getCartPose, getCartVel
// and getCartAcc may run on several threads at once; jacobian, getJointPos,
// getJointVel, getJointAcc and the torque queries keep working data in the
// model and must not overlap with each other, nor with setLoad or
// setTcpCoor. Separate models share nothing.

#include <array>
#include <memory>
#include <system_error>
#include <vector>

#include "tanduSDK/base.h"
#include "tanduSDK/data_types.h"
#include "tanduSDK/export.h"

namespace qorvex {

class XService;
namespace internal::testing {
struct ModelProbe;  // the tests' view of a local model's tables
}
namespace internal {
struct VelmoModelAccess;  // the library's own reach into a local model's arm
}

/// Frame of the local model's pose and Jacobian queries. A model with N axes
/// answers joint frames from N on, value 7 and unlisted values with the flange.
enum class SegmentFrame : int32_t {
    joint1 = 0,
    joint2 = 1,
    joint3 = 2,
    joint4 = 3,
    joint5 = 4,
    joint6 = 5,
    joint7 = 6,
    flange = 8,       ///< end of the arm
    endEffector = 9,  ///< flange times the end-effector frame (setTcpCoor)
    stiffness = 10,   ///< end effector times the further frame (setTcpCoor)
};

/// Steps `frame` to the next value (no wrap, no clamp) and returns the old one.
TANDU_API SegmentFrame operator++(SegmentFrame& frame, int);

/// The part of the joint torque getTorque returns; other values give `full`.
enum class TorqueType : int32_t {
    full = 0,      ///< total torque of the model with friction
    inertia = 1,   ///< its inertial part
    coriolis = 2,  ///< its Coriolis and centrifugal part
    friction = 3,  ///< its friction part
    gravity = 4,   ///< torque of the model without friction at rest
};

/// What every model offers: the controller's list of inverse kinematics
/// solutions of a pose.
class TANDU_API BaseModel : public Base<BaseModel> {
public:
    class TANDU_HIDDEN Impl;

    /// Shares `service`, the robot's command channel; sends nothing.
    explicit BaseModel(std::shared_ptr<XService> service);
    /// Releases its share of the command channel.
    virtual ~BaseModel();
    /// Takes the source's channel.
    BaseModel(BaseModel&&) noexcept;
    /// Takes the source's channel.
    BaseModel& operator=(BaseModel&&) noexcept;
    BaseModel(const BaseModel&) = delete;
    BaseModel& operator=(const BaseModel&) = delete;

    /// Every joint solution of `posture` (its arm angle sent as "elb"), in the
    /// controller's order, with their axis configurations in `confs`. On
    /// failure the result is empty and `confs` untouched, except on 261 (an
    /// unreadable solution), which keeps the configurations read before it.
    /// Codes: the channel's, the controller's integer, 257 no solution list,
    /// 261 a solution without its joints (or fewer than the axis count) or
    /// configuration.
    std::vector<std::vector<double>> calcAllIkSolutions(const CartesianPosition& posture,
                                                        std::vector<std::vector<int>>& confs,
                                                        std::error_code& ec) noexcept;

protected:
    BaseModel(std::shared_ptr<XService> service, unsigned short axes);

    std::unique_ptr<Impl> impl_;
};

/// The model of a robot with N axes: kinematics computed by the controller.
template <unsigned short N>
class TANDU_API Model_T : public BaseModel {
public:
    /// Shares `service`, the robot's command channel; sends nothing. Robot_T::model makes it.
    explicit Model_T(std::shared_ptr<XService> service);

    /// Joint angles (rad) that reach `posture` (arm angle, configuration cut
    /// or padded to N). All zeros on failure: the channel's code, the
    /// controller's integer (0 included: no solution came), -32 the controller
    /// found none, 261 no N joint values in the reply.
    std::array<double, N> calcIk(CartesianPosition posture, std::error_code& ec) noexcept;
    /// As above with the pose in `toolset`'s reference frame for its tool.
    std::array<double, N> calcIk(CartesianPosition posture, const Toolset& toolset, std::error_code& ec) noexcept;

    /// The flange pose in the base frame at `joints` (rad): translation, Euler
    /// angles, configuration, arm angle; its 16 matrix values stay 0. The
    /// all-zero pose on failure: the channel's code, the controller's integer
    /// (0 included), 261 a reply without a readable pose.
    CartesianPosition calcFk(const std::array<double, N>& joints, std::error_code& ec) noexcept;
    /// As above for `toolset`'s tool in its reference frame.
    CartesianPosition calcFk(const std::array<double, N>& joints, const Toolset& toolset, std::error_code& ec) noexcept;

protected:
    Model_T(std::shared_ptr<XService> service, unsigned short axes) : BaseModel(std::move(service), axes) {}
};

/// The local model of a collaborative arm with N axes (6, 7). There is none
/// of the 5-axis arms: the library holds no joint limits, payload
/// coefficients or dynamic model for them, so VelmoModel<5> (the local model
/// of a VelmoKv5Robot) refuses to be built with ExecutionException
/// ("unsupported robot type"). Their controller-computed kinematics (Model_T)
/// work as for every robot.
///
/// Array forms: a pose is a 4x4 homogeneous matrix row by row (metres); a
/// Cartesian velocity or acceleration is linear x, y, z then angular x, y, z,
/// in the base frame; a Jacobian is the 6xN matrix row by row (rows 0-2
/// linear, 3-5 angular); joint values are N values, joint 1 first.
template <unsigned short N>
class TANDU_API VelmoModel : public Model_T<N> {
public:
    class TANDU_HIDDEN Impld;

    /// Reads the arm's parameters from the controller ("eci.robot_model") and
    /// builds the model for `info.type`. Throws ExecutionException when they
    /// cannot be read or hold a non-finite value, or when the type is not a
    /// collaborative arm type with N axes.
    VelmoModel(std::shared_ptr<XService> service, const Info& info);
    /// Frees the local model.
    ~VelmoModel() override;
    /// Takes the source's local model.
    VelmoModel(VelmoModel&&) noexcept;
    /// Takes the source's local model.
    VelmoModel& operator=(VelmoModel&&) noexcept;

    /// The payload of the torque queries: mass (kg), centre of mass (m, in
    /// the flange frame), inertia (kg m^2): the moments of inertia Ixx, Iyy,
    /// Izz about the flange origin along the flange axes, not about the
    /// centre of mass (from those add m (cy^2 + cz^2), m (cx^2 + cz^2) and
    /// m (cx^2 + cy^2)); products of inertia are taken as zero. A mass below 0
    /// or above the arm's rated payload makes every torque query answer zeros.
    void setLoad(double mass, const std::array<double, 3>& cog, const std::array<double, 3>& inertia);
    /// End-effector frame relative to the flange, and a further frame relative
    /// to the end effector, for SegmentFrame::endEffector and ::stiffness.
    void setTcpCoor(const std::array<double, 16>& f_t_ee, const std::array<double, 16>& ee_t_k);

    /// Pose of `frame` in the base frame.
    std::array<double, 16> getCartPose(const std::array<double, N>& jntPos, SegmentFrame frame = SegmentFrame::flange);
    /// Velocity of `frame`'s origin; endEffector and stiffness give the flange's.
    std::array<double, 6> getCartVel(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                     SegmentFrame frame = SegmentFrame::flange);
    /// Acceleration of `frame`'s origin; endEffector and stiffness give the flange's.
    std::array<double, 6> getCartAcc(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                     const std::array<double, N>& jntAcc, SegmentFrame frame = SegmentFrame::flange);

    /// Joint positions reaching the flange pose `cartPos` (with arm angle
    /// `psi` on 7-axis arms), near `seed`. Returns 0 on success, else the
    /// negative code of the solver of the arm's family (which the robot type
    /// chooses), and `jntPos` is then all zeros:
    ///  - 7-axis arms (VelmoPro3, VelmoPro7): -9 `cartPos` is no pose (a
    ///    position that is not finite, or a block that is no rotation); -8
    ///    `seed` is singular, or the target needs the elbow stretched or
    ///    folded; -7 joint 4 cannot reach the target within its limits; -2
    ///    the seed's arm angle cannot be found; -3 no solution at `psi`;
    ///    -4, -5 a joint would move between a quarter and a half turn from
    ///    the seed (-4 when that seed joint lies beyond +-pi); -6 the solution
    ///    leaves the joint limits.
    ///  - 6-axis Velmo3 and Velmo7: -1 `cartPos` is no pose or cannot be
    ///    reached, `seed` is not finite, or `seed` or the solution is singular
    ///    (joint 3 or 5 near 0); -3, -4, -5 a joint would move 80 degrees or
    ///    more from the seed (-3 when that seed joint lies above pi, -4 below
    ///    -pi); -2 the solution leaves the joint limits.
    ///  - 6-axis KV and WD arms (KV7, KV12, WD3, WD4 and their variants): -12
    ///    `cartPos` is no pose or `seed` is not finite; -8 the solution is
    ///    singular; -2 the solver does not converge to the target; -4, -5 a
    ///    joint would move between a quarter and a half turn from the seed (-4
    ///    when that seed joint lies beyond +-pi); -6 the solution leaves the
    ///    joint limits.
    /// A moved-from model returns -1 and leaves `jntPos` as it was.
    int getJointPos(const std::array<double, 16>& cartPos, double psi, const std::array<double, N>& seed,
                    std::array<double, N>& jntPos);
    /// Joint velocities of a flange twist at `jntPos` (least squares).
    std::array<double, N> getJointVel(const std::array<double, 6>& cartVel, const std::array<double, N>& jntPos);
    /// Joint accelerations of a flange acceleration at `jntPos`, `jntVel`.
    std::array<double, N> getJointAcc(const std::array<double, 6>& cartAcc, const std::array<double, N>& jntPos,
                                      const std::array<double, N>& jntVel);

    /// Jacobian of `frame`'s origin in the base frame, with the given
    /// end-effector and further frames; columns of joints beyond a joint
    /// frame are zero.
    std::array<double, 6 * N> jacobian(const std::array<double, N>& jntPos, const std::array<double, 16>& f_t_ee,
                                       const std::array<double, 16>& ee_t_k, SegmentFrame frame = SegmentFrame::flange);
    /// As above with the frames of setTcpCoor.
    std::array<double, 6 * N> jacobian(const std::array<double, N>& jntPos, SegmentFrame frame = SegmentFrame::flange);

    /// One part of the joint torques (Nm) for the payload of setLoad.
    std::array<double, N> getTorque(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                                    const std::array<double, N>& jntAcc, TorqueType type);
    /// Every part of the torques of the model with friction.
    void getTorqueWithFriction(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                               const std::array<double, N>& jntAcc, std::array<double, N>& trq_full,
                               std::array<double, N>& trq_inertia, std::array<double, N>& trq_coriolis,
                               std::array<double, N>& trq_friction, std::array<double, N>& trq_gravity);
    /// Every part of the torques of the model without friction.
    void getTorqueNoFriction(const std::array<double, N>& jntPos, const std::array<double, N>& jntVel,
                             const std::array<double, N>& jntAcc, std::array<double, N>& trq_full,
                             std::array<double, N>& trq_inertia, std::array<double, N>& trq_coriolis,
                             std::array<double, N>& trq_gravity);

private:
    friend struct internal::testing::ModelProbe;
    friend struct internal::VelmoModelAccess;
    std::unique_ptr<Impld> impld_;
};

extern template class Model_T<3>;
extern template class Model_T<4>;
extern template class Model_T<5>;
extern template class Model_T<6>;
extern template class Model_T<7>;
extern template class VelmoModel<5>;
extern template class VelmoModel<6>;
extern template class VelmoModel<7>;

}  // namespace qorvex
