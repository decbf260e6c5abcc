#pragma once

// Force control of the collaborative robots: the controller's impedance
// control with stiffness, desired forces and torques, search-motion
// overlays, stop conditions, monitor limits and end-torque readings.
//
//   qorvex::VelmoRobot robot("192.168.0.160", "192.168.0.100");
//   auto fc = robot.forceControl();
//   std::error_code ec;
//   fc.fcInit(qorvex::FrameType::world, ec);
//   fc.setControlType(1, ec);                          // Cartesian impedance
//   fc.setCartesianStiffness({1000, 1000, 500, 50, 50, 50}, ec);
//   fc.fcStart(ec);
//   fc.setCartesianDesiredForce({0, 0, -10, 0, 0, 0}, ec);
//   fc.setForceCondition({-20, 20, -20, 20, -15, 15}, true, 30, ec);
//   fc.waitCondition(ec);                              // blocks until met
//   fc.fcStop(ec);
//
// Every operation is one request to the controller, made on the calling
// thread, which it blocks until the answer arrives or the time-out passes
// (10 s; waitCondition up to the wait time-out below). No operation throws
// and none starts a thread. The controller expects fcInit, then fcStart,
// then the forces and the load; the library does not check that order.
//
// Errors reported in `ec`: 256 (not connected, or the object was moved
// from), 257 (answer without the expected key), 263 (no answer in time),
// 258 (a finite argument outside a range marked "else 258" below, and any
// value of the monitor limits that is not a finite number from 0 up; nothing
// sent), 259 (any other argument that is not a finite number, NaN and
// infinities alike, or an enum value the enum does not name; nothing sent),
// -260 (an answer the
// library cannot read), and the controller's own codes, passed on unchanged.
// A refused argument (258, 259) also writes one error line to the process-wide
// and the robot's log: "<call> refused, <field>: <reason> (<code>)".
//
// Values: the library checks the enums, that every number is finite and the
// ranges marked "else 258" below; every other value (a stiffness, a mass, a
// desired force or torque, a sine overlay's amplitude and frequency) goes to
// the controller as given, which judges it.
//
// One object is used from one thread at a time; separate objects, even of
// the same robot, are independent. An object keeps the robot's command
// channel alive and may outlive the robot.

#include <array>
#include <chrono>
#include <memory>
#include <system_error>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

class XService;
namespace internal::testing {
struct ForceControlProbe;  // the tests' view of the time-outs
}

/// What force control offers whatever the axis count.
class TANDU_API BaseForceControl {
public:
    class TANDU_HIDDEN Impl;

    /// Shares `service` and tells the controller to answer force control on
    /// this channel; the outcome of that request is not reported.
    explicit BaseForceControl(std::shared_ptr<XService> service);
    /// Releases its share of the command channel; sends nothing, ends no force control.
    virtual ~BaseForceControl();

    BaseForceControl(const BaseForceControl&) = delete;
    BaseForceControl& operator=(const BaseForceControl&) = delete;
    /// The source is left without a channel: its operations report 256.
    BaseForceControl(BaseForceControl&& other) noexcept;
    /// Takes `other`'s channel; `other` reports 256 afterwards.
    BaseForceControl& operator=(BaseForceControl&& other) noexcept;

    // --- lifecycle ------------------------------------------------------------------
    /// Initialises force control in `frame_type` (world, base, flange, tool,
    /// wobj or path; rail is taken as world; a value FrameType does not name:
    /// 259). Stiffness settings take effect after it.
    void fcInit(FrameType frame_type, std::error_code& ec);
    /// Starts force control (after fcInit); queued motion commands not yet started run after it.
    void fcStart(std::error_code& ec);
    /// Ends force control.
    void fcStop(std::error_code& ec);
    /// Activates the stop conditions set since the previous wait and blocks
    /// until the controller reports them met or timed out. The wait lasts at
    /// most the smallest condition time-out rounded up to whole seconds plus
    /// 5 s, or 600 s when no condition was set; each wait is computed afresh.
    /// 263 when the controller did not answer in that time.
    void waitCondition(std::error_code& ec);

    // --- impedance settings ---------------------------------------------------------
    /// 0 joint impedance, 1 Cartesian impedance (else 258).
    void setControlType(int type, std::error_code& ec);
    /// The load force control accounts for; set it after fcStart.
    void setLoad(const Load& load, std::error_code& ec);
    /// Nm/rad; the controller takes [0, 4] and judges the range itself (the
    /// library checks only that it is finite).
    void setCartesianNullspaceStiffness(double stiffness, std::error_code& ec);
    /// Along X, Y, Z in N/m, then about X, Y, Z in Nm/rad.
    void setCartesianStiffness(const std::array<double, 6>& stiffness, std::error_code& ec);
    /// Force along X, Y, Z in N, torque about X, Y, Z in Nm; set after
    /// fcStart. The controller takes forces in [-60, 60] N and torques in
    /// [-10, 10] Nm and judges the range itself: the library checks only that
    /// each value is finite (else 259).
    void setCartesianDesiredForce(const std::array<double, 6>& value, std::error_code& ec);

    // --- search-motion overlays ------------------------------------------------------
    /// A sine rotation about `line_dir` (0 X, 1 Y, 2 Z): `amplify` Nm,
    /// `frequency` Hz, `phase` rad in [0, pi], `bias` Nm in [0, 10] (else 258).
    void setSineOverlay(int line_dir, double amplify, double frequency, double phase, double bias, std::error_code& ec);
    /// A Lissajous motion in `plane` (0 XY, 1 XZ, 2 YZ): amplitudes Nm in
    /// [0, 20], frequencies Hz in [0, 5], `phase_diff` rad in [0, pi] (else 258).
    void setLissajousOverlay(int plane, double amplify_one, double frequency_one, double amplify_two,
                             double frequency_two, double phase_diff, std::error_code& ec);
    /// Starts the overlay set last, after fcStart.
    void startOverlay(std::error_code& ec);
    /// Continues a paused overlay.
    void restartOverlay(std::error_code& ec);
    /// Pauses a running overlay.
    void pauseOverlay(std::error_code& ec);
    /// Ends the overlay.
    void stopOverlay(std::error_code& ec);

    // --- stop conditions ---------------------------------------------------------------
    /// `range`: X_min, X_max, Y_min, Y_max, Z_min, Z_max in N. `isInside`:
    /// true ends the wait when the force leaves the range, false when it
    /// enters it. `timeout`: seconds in [1, 600] (else 258).
    void setForceCondition(const std::array<double, 6>& range, bool isInside, double timeout, std::error_code& ec);
    /// As setForceCondition, in Nm.
    void setTorqueCondition(const std::array<double, 6>& range, bool isInside, double timeout, std::error_code& ec);
    /// `box`: X_start, X_end, Y_start, Y_end, Z_start, Z_end in metres, in
    /// `supervising_frame`, which is given relative to the work object.
    /// `timeout`: seconds in [1, 600] (else 258), as for setForceCondition.
    void setPoseBoxCondition(const Frame& supervising_frame, const std::array<double, 6>& box, bool isInside,
                             double timeout, std::error_code& ec);

    // --- monitor -------------------------------------------------------------------------
    /// true applies the limits set before; false returns to the controller's
    /// default limits.
    void fcMonitor(bool enable, std::error_code& ec);
    /// X, Y, Z in m/s, A, B, C in rad/s; each finite and at least 0 (else
    /// 258, NaN and infinity included).
    void setCartesianMaxVel(const std::array<double, 6>& velocity, std::error_code& ec);

protected:
    // Null once moved from.
    Impl* _impl() const { return impl_.get(); }

private:
    friend struct internal::testing::ForceControlProbe;
    std::unique_ptr<Impl> impl_;
};

/// Force control of a collaborative robot with N axes; handed out by
/// Cobot<N>::forceControl().
template <unsigned short N>
class TANDU_API ForceControl_T : public BaseForceControl {
public:
    /// As BaseForceControl's constructor; Cobot<N>::forceControl makes it.
    explicit ForceControl_T(std::shared_ptr<XService> service) : BaseForceControl(std::move(service)) {}
    ~ForceControl_T() override = default;
    ForceControl_T(ForceControl_T&&) noexcept = default;
    ForceControl_T& operator=(ForceControl_T&&) noexcept = default;

    /// Stiffness of each axis; effective after fcInit.
    void setJointStiffness(const std::array<double, N>& stiffness, std::error_code& ec);
    /// Nm per axis (the controller takes [-30, 30] and judges the range
    /// itself; 259 for a value that is not finite); set after fcStart.
    void setJointDesiredTorque(const std::array<double, N>& torque, std::error_code& ec);
    /// Limits applied by the monitor, each finite and at least 0 (else 258,
    /// NaN and infinity included): rad/s, N s, N rad/s.
    void setJointMaxVel(const std::array<double, N>& velocity, std::error_code& ec);
    /// Momentum limit of each axis, N s; checked as setJointMaxVel's.
    void setJointMaxMomentum(const std::array<double, N>& momentum, std::error_code& ec);
    /// Energy limit of each axis, N rad/s; checked as setJointMaxVel's.
    void setJointMaxEnergy(const std::array<double, N>& energy, std::error_code& ec);

    /// Torques measured by the joint sensors and the external torques the
    /// controller derives from them (Nm per axis), and the torque (Nm) and
    /// force (N) at the end, all relative to `ref_type`: world, flange or
    /// tool (else 259, nothing asked). 261 when the answer lacks a reading
    /// or holds too few values; readings decoded before it are written, the
    /// others keep their contents. Writes nothing when the controller
    /// answers with a code.
    void getEndTorque(FrameType ref_type, std::array<double, N>& joint_torque_measured,
                      std::array<double, N>& external_torque_measured, std::array<double, 3>& cart_torque,
                      std::array<double, 3>& cart_force, std::error_code& ec);
};

extern template class ForceControl_T<5>;
extern template class ForceControl_T<6>;
extern template class ForceControl_T<7>;

}  // namespace qorvex
