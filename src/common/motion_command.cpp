/*
 * Constructors of the motion commands. Each hands speed and zone to NrtCommand, directly or
 * through the command it extends, and stores its own target and parameters; MoveWaitCommand takes
 * only a duration. No number is checked here, so a command can hold values that are refused later.
 */
#include "tanduSDK/motion_command.h"

#include <utility>

namespace qorvex {

NrtCommand::NrtCommand(int speed, int zone) : speed(speed), zone(zone) {}

// Out of line so that the vtable has one home.
NrtCommand::~NrtCommand() = default;

MoveAbsJCommand::MoveAbsJCommand(JointPosition target, int speed, int zone)
    : NrtCommand(speed, zone), target(std::move(target)) {}

MoveJCommand::MoveJCommand(CartesianPosition target, int speed, int zone)
    : NrtCommand(speed, zone), target(std::move(target)) {}

MoveLCommand::MoveLCommand(CartesianPosition target, int speed, int zone)
    : NrtCommand(speed, zone), target(std::move(target)) {}

// `target` comes before `aux`; both have the same type, so a swapped call compiles and describes
// another arc.
MoveCCommand::MoveCCommand(CartesianPosition target, CartesianPosition aux, int speed, int zone)
    : NrtCommand(speed, zone), target(std::move(target)), aux(std::move(aux)) {}

MoveCFCommand::MoveCFCommand(const CartesianPosition& target, const CartesianPosition& aux, double angle, int speed,
                             int zone)
    : MoveCCommand(target, aux, speed, zone), angle(angle) {}

// Sets no angle, which keeps the default from its declaration.
MoveCFCommand::MoveCFCommand(CartesianPosition target, CartesianPosition aux, int speed, int zone)
    : MoveCCommand(std::move(target), std::move(aux), speed, zone) {}

// Takes no zone: the base always gets 0.
MoveSPCommand::MoveSPCommand(const CartesianPosition& target, double radius, double radius_step, double angle,
                             bool direction, int speed)
    : NrtCommand(speed, 0),
      target(target),
      radius(radius),
      radius_step(radius_step),
      angle(angle),
      direction(direction) {}

MoveWaitCommand::MoveWaitCommand(std::chrono::steady_clock::duration duration) : duration_(duration) {}

// `periodWidth` is in millimetres of path and `pulseTime` in seconds; kPulsePeriodWidth and
// kPulseTime in command_ranges.h give their ranges, 0.01 to 10000 and 0.002 to 10.
PulseLCommand::PulseLCommand(const CartesianPosition& target, const std::string& signalName, double periodWidth,
                             double pulseTime, int speed, int zone)
    : MoveLCommand(target, speed, zone), signalName(signalName), periodWidth(periodWidth), pulseTime(pulseTime) {}

}  // namespace qorvex
