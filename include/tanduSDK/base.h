#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tanduSDK/export.h"

namespace qorvex {

/// Empty first base of the library's main classes, named after the class that
/// derives from it (`class XService : public Base<XService>`). It keeps the
/// classes' base lists uniform and adds no members.
template <class T>
class Base {};

// ---------------------------------------------------------------------------
// Enumerations. Scoped enumerations are 32-bit signed unless stated; the
// plain enumerations nested in option records are 32-bit unsigned, fixed so
// that any value read from the wire is a valid value of the type.
// ---------------------------------------------------------------------------

/// The kind of arm: industrial or collaborative.
enum class TANDU_ENUM_API WorkType : int32_t { industrial = 0, collaborative = 1 };

/// How the robot is moved: not at all, by the library's queued commands, by robot-language projects, or by real-
/// time control.
enum class TANDU_ENUM_API MotionControlMode : uint32_t { Idle = 0, NrtCommandMode = 1, NrtQLTask = 2, RtCommand = 3 };

/// What a real-time control loop commands: joint or Cartesian positions, either with impedance, or joint torques.
enum class RtControllerMode : int32_t {
    jointPosition = 0,
    cartesianPosition = 1,
    jointImpedance = 2,
    cartesianImpedance = 3,
    torque = 4
};

/// The operating mode; unknown only as a getter's answer.
enum class OperateMode : int32_t { manual = 0, automatic = 1, unknown = -1 };

/// The motors' power: on, off, emergency stop, safeguard stop; unknown only as a getter's answer.
enum class PowerState : int32_t { on = 0, off = 1, estop = 2, gstop = 3, unknown = -1 };

/// What the robot is doing: idle, jogging, real-time control, hand-guiding, running a project, a demo, an
/// identification (dynamics, friction, load), moving; unknown only as a getter's answer.
enum class OperationState : int32_t {
    idle = 0,
    jog = 1,
    rtControlling = 2,
    drag = 3,
    qlProgram = 4,
    demo = 5,
    dynamicIdentify = 6,
    frictionIdentify = 7,
    loadIdentify = 8,
    moving = 9,
    jogging = 10,
    unknown = -1
};

/// Which pose a query reads: the flange in the base frame, or the tool end in the reference (work-object) frame.
enum class CoordinateType : int32_t { flangeInBase = 0, endInRef = 1 };

/// The frames a calibration or force control refers to.
enum class FrameType : int32_t { world = 0, base = 1, flange = 2, tool = 3, wobj = 4, path = 5, rail = 6 };

/// The reaction to a collision (Cobot<N>::enableCollisionDetection): stop1 a stop, stop2 a pause,
/// suppleStop a compliant stop; stop0 is taken as stop1.
enum class StopLevel : int32_t { stop0 = 0, stop1 = 1, stop2 = 2, suppleStop = 3 };

/// Ways of keeping away from singularities: locking axis 4, a wrist tolerance, or through joint space (industrial
/// robots).
enum class AvoidSingularityMethod : int32_t { lockAxis4 = 0, wrist = 1, jointWay = 2 };

/// The notifications a robot can watch (setEventWatcher): motion feedback, safety, arc-welding state, project
/// execution, controller log, laser tracking, anti-collision, scheduler state and operator-panel disconnection.
enum class Event : int32_t {
    moveExecution = 0,
    safety = 1,
    arcWeldState = 2,
    qlExecution = 3,
    logReporter = 4,
    lasertrackState = 5,
    anticollisionState = 6,
    schedState = 7,
    disconnectionBehaviour = 8
};

/// Jog options.
struct JogOpt {
    /// The space a jog moves in: world, flange, base, tool or work-object frame, joint space, or the singularity-
    /// avoiding and base-parallel modes.
    enum Space : uint32_t {
        world = 0,
        flange = 1,
        baseFrame = 2,
        toolFrame = 3,
        wobjFrame = 4,
        jointSpace = 5,
        singularityAvoidMode = 6,
        baseParallelMode = 7
    };
};

/// Hand-guiding (drag) options.
struct DragParameter {
    /// Whether hand-guiding moves the joints or the end in Cartesian space.
    enum Space : uint32_t { jointSpace = 0, cartesianSpace = 1 };
    /// What hand-guiding lets move: translation, rotation or both.
    enum Type : uint32_t { translationOnly = 0, rotationOnly = 1, freely = 2 };
};

/// I/O panel options.
struct TabroOpt {
    /// Supply voltage offered to external devices.
    enum Vout : uint32_t { off = 0, reserve = 1, supply12v = 2, supply24v = 3 };
};

// ---------------------------------------------------------------------------
// Pose and joint values
// ---------------------------------------------------------------------------

/// A pose in two independent forms: translation with XYZ Euler angles, and a
/// row-major 4x4 homogeneous matrix. Nothing converts one form into the
/// other; each consumer reads the form it needs.
struct TANDU_API Frame {
    Frame() = default;
    /// Translation `trans` (m) and Euler angles `rpy` (rad); the matrix stays zero.
    Frame(const std::array<double, 3>& trans, const std::array<double, 3>& rpy);
    /// [X, Y, Z, Rx, Ry, Rz]
    Frame(const std::array<double, 6>& frame);
    /// Row-major 4x4 matrix.
    Frame(const std::array<double, 16>& matrix);
    /// 6 values as [X, Y, Z, Rx, Ry, Rz] or 16 as a matrix; any other count
    /// throws ArgumentException.
    Frame(std::initializer_list<double> values);

    std::array<double, 3> trans{};  ///< metres
    std::array<double, 3> rpy{};    ///< radians
    std::array<double, 16> pos{};   ///< row-major homogeneous matrix
};

/// Lets a real-time callback mark the command it returns as the last one.
class TANDU_API Finishable {
public:
    /// 0 until setFinished(); any non-zero value means finished.
    uint8_t isFinished() const { return finished_; }
    /// Marks the command as the last one.
    void setFinished() { finished_ = kFinished; }

private:
    // A distinctive byte rather than 1, so that stray memory is unlikely to
    // read as a finished command.
    static constexpr uint8_t kFinished = 0xAA;
    uint8_t finished_ = 0;
};

/// A Cartesian target with the extra data a robot needs to reach it.
struct TANDU_API CartesianPosition : public Frame, public Finishable {
    /// Offset applied to a Cartesian target.
    struct TANDU_API Offset {
        /// Where the offset is applied.
        enum Type : uint32_t {
            none = 0,
            offs = 1,    ///< relative to the work-object frame
            relTool = 2  ///< relative to the tool frame
        };

        Offset() = default;
        /// An offset of `type` by `frame`.
        Offset(Type type, const Frame& frame);

        Type type = none;  ///< none: no offset
        Frame frame;       ///< its trans and rpy are used
    };

    CartesianPosition() = default;
    /// As Frame's: translation (m) and Euler angles (rad).
    CartesianPosition(const std::array<double, 3>& trans, const std::array<double, 3>& rpy);
    /// As Frame's: [X, Y, Z, Rx, Ry, Rz].
    CartesianPosition(const std::array<double, 6>& frame);
    /// As Frame's: a row-major 4x4 matrix.
    CartesianPosition(const std::array<double, 16>& matrix);
    /// As the Frame list constructor; throws ArgumentException for a count
    /// other than 6 or 16.
    CartesianPosition(std::initializer_list<double> values);

    double elbow = 0.0;            ///< arm angle in radians (7-axis arms)
    bool hasElbow = false;         ///< whether `elbow` is given
    std::vector<int> confData;     ///< cf1..cf7, cfx when given
    std::vector<double> external;  ///< external axes: radians, metres for a rail
};

/// Joint positions in radians.
struct TANDU_API JointPosition : public Finishable {
    JointPosition() = default;
    /// The joints `values`, rad.
    JointPosition(std::vector<double> values);
    /// The joints `values`, rad.
    JointPosition(std::initializer_list<double> values);
    /// `n` joints of value `v`. Explicit: a number is no joint list, and
    /// `MoveAbsJCommand({a, b, c})` names three joints, not a count, a speed and a zone.
    explicit JointPosition(std::size_t n, double v = 0.0);

    std::vector<double> joints;    ///< radians, axis 1 first
    std::vector<double> external;  ///< radians, metres for a rail
};

/// Desired joint torques in Nm, without the gravity and friction parts.
struct TANDU_API Torque : public Finishable {
    Torque() = default;
    /// The torques `values`, Nm.
    Torque(std::vector<double> values);
    /// The torques `values`, Nm.
    Torque(std::initializer_list<double> values);
    /// `n` torques of value `v`; explicit as JointPosition's.
    explicit Torque(std::size_t n, double v = 0.0);

    std::vector<double> tau;  ///< Nm, axis 1 first
};

/// A payload.
struct TANDU_API Load {
    Load() = default;
    /// Mass (kg), centre of mass (m) and moments of inertia (kg m^2).
    Load(double mass, const std::array<double, 3>& cog, const std::array<double, 3>& inertia);

    double mass = 0.0;                ///< kg
    std::array<double, 3> cog{};      ///< centre of mass, m
    std::array<double, 3> inertia{};  ///< moments of inertia ix, iy, iz, kg m^2
};

/// The tool and work-object pair in effect.
struct TANDU_API Toolset {
    Toolset() = default;
    /// Every field.
    Toolset(const Load& load, const Frame& end, const Frame& ref);

    Load load;  ///< load held at the robot's end
    Frame end;  ///< end (tool) frame relative to the flange
    Frame ref;  ///< reference (work-object) frame relative to the world
};

}  // namespace qorvex
