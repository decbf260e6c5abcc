#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tanduSDK/base.h"
#include "tanduSDK/export.h"

namespace qorvex {

/// Base of the non-real-time motion commands. A `speed` or `zone` of -1, and
/// a rate below 0, mean that the command gives no value of its own and the
/// robot's defaults apply. The records check no values; the motion queue
/// does when a command is appended, against the ranges given here (259 for
/// a value outside them, see BaseRobot::moveAppend). Beyond those ranges,
/// non-finite numbers and enums, every value (a speed's size, a zone's size,
/// a spiral's radius, a target's reach) goes to the controller as given.
class TANDU_API NrtCommand {
public:
    NrtCommand() = default;
    /// `speed` mm/s and `zone` mm, -1 for the robot's defaults.
    NrtCommand(int speed, int zone);
    /// A command may be held through its base.
    virtual ~NrtCommand();

    NrtCommand(const NrtCommand&) = default;
    NrtCommand(NrtCommand&&) = default;
    NrtCommand& operator=(const NrtCommand&) = default;
    NrtCommand& operator=(NrtCommand&&) = default;

    int speed = -1;          ///< end linear speed, mm/s
    int zone = -1;           ///< blending radius, mm
    std::string customInfo;  ///< returned with the execution feedback of this command
};

/// Move to a joint target.
class TANDU_API MoveAbsJCommand : public NrtCommand {
public:
    /// A move to the joint positions `target`, rad; speed and zone as NrtCommand's.
    MoveAbsJCommand(JointPosition target, int speed = -1, int zone = -1);

    JointPosition target;      ///< at least as many joints as the robot has axes
    double jointSpeed = -1.0;  ///< fraction [0, 1] of the maximum joint speed when >= 0
};

/// Joint-interpolated move to a Cartesian target.
class TANDU_API MoveJCommand : public NrtCommand {
public:
    /// A joint-interpolated move to `target`; speed and zone as NrtCommand's.
    MoveJCommand(CartesianPosition target, int speed = -1, int zone = -1);

    CartesianPosition target;          ///< in the reference frame of the tool set in effect
    CartesianPosition::Offset offset;  ///< offset of `target`; none by default
    double jointSpeed = -1.0;          ///< fraction [0, 1] of the maximum joint speed when >= 0
};

/// Straight-line move of the end.
class TANDU_API MoveLCommand : public NrtCommand {
public:
    /// A straight-line move to `target`; speed and zone as NrtCommand's.
    MoveLCommand(CartesianPosition target, int speed = -1, int zone = -1);

    CartesianPosition target;          ///< in the reference frame of the tool set in effect
    CartesianPosition::Offset offset;  ///< offset of `target`; none by default
    double rotSpeed = -1.0;            ///< rad/s when >= 0, else 200 deg/s
};

/// Circular arc from the current point through `aux` to `target`.
class TANDU_API MoveCCommand : public NrtCommand {
public:
    /// An arc through `aux` to `target`; speed and zone as NrtCommand's.
    MoveCCommand(CartesianPosition target, CartesianPosition aux, int speed = -1, int zone = -1);

    CartesianPosition target;                ///< end of the arc
    CartesianPosition::Offset targetOffset;  ///< offset of `target`; none by default
    CartesianPosition aux;                   ///< the point the arc passes through
    CartesianPosition::Offset auxOffset;     ///< offset of `aux`; none by default
    double rotSpeed = -1.0;                  ///< rad/s when >= 0, else 200 deg/s
};

/// Full circle through the current point, `aux` and `target`, executed
/// through `angle`.
class TANDU_API MoveCFCommand : public MoveCCommand {
public:
    /// How the orientation behaves along the circle.
    enum RotType : uint32_t {
        constPose = 0,  ///< kept unchanged
        rotAxis = 1,    ///< rotates about the moving axis
        fixedAxis = 2   ///< rotates about a fixed axis
    };

    /// A circle through `aux` and `target` executed through `angle`, rad.
    MoveCFCommand(const CartesianPosition& target, const CartesianPosition& aux, double angle, int speed = -1,
                  int zone = -1);
    /// Leaves `angle` 0.
    MoveCFCommand(CartesianPosition target, CartesianPosition aux, int speed = -1, int zone = -1);

    double angle = 0.0;           ///< execution angle, rad
    RotType rotType = constPose;  ///< how the orientation behaves
};

/// Spiral; only the target's orientation is used, as the end orientation.
class TANDU_API MoveSPCommand : public NrtCommand {
public:
    /// `zone` is 0.
    MoveSPCommand(const CartesianPosition& target, double radius, double radius_step, double angle, bool direction,
                  int speed = -1);

    CartesianPosition target;                ///< gives the end orientation only
    CartesianPosition::Offset targetOffset;  ///< offset of `target`; none by default
    double radius = 0.0;                     ///< initial radius, m
    double radius_step = 0.0;                ///< radius change per radian, m/rad
    double angle = 0.0;                      ///< total rotation angle, rad
    bool direction = false;                  ///< true clockwise
    double rotSpeed = -1.0;                  ///< rad/s when >= 0
};

/// Stay after the previous motion has reached its target. The shortest
/// effective wait is 1 ms (the duration is sent in whole milliseconds, cut
/// towards zero); a negative duration is refused with 259 and nothing is
/// sent. A wait produces no execution feedback.
class TANDU_API MoveWaitCommand : public NrtCommand {
public:
    /// A wait of `duration`.
    MoveWaitCommand(std::chrono::steady_clock::duration duration);

    std::chrono::steady_clock::duration duration_;  ///< how long to stay
};

/// Linear move during which a digital output is pulsed periodically.
class TANDU_API PulseLCommand : public MoveLCommand {
public:
    /// A straight-line move to `target` pulsing `signalName` every `periodWidth` mm for `pulseTime` s.
    PulseLCommand(const CartesianPosition& target, const std::string& signalName, double periodWidth, double pulseTime,
                  int speed = -1, int zone = -1);

    std::string signalName;  ///< DO signal, such as "DO0_0"
    /// Path length between two rising edges, mm; [0.01, 10000]. That it is
    /// not below the speed in mm/s times 0.004 s the controller judges.
    double periodWidth = 0.0;
    double pulseTime = 0.0;  ///< high time, s; [0.002, 10]
};

}  // namespace qorvex
