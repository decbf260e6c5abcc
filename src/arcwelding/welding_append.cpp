// The welding commands' road into the robot's motion queue: the same append
// as every other move, with the welding bodies and keys.

#include "arcwelding/welding_payloads.h"
#include "motion_control/append_command.h"
#include "robot_impl/append_forms.h"

namespace qorvex {

using NrtQueue = MotionControl<MotionControlMode::NrtCommandMode>;

// The moves come singly or as lists; the process commands singly only.
#define TANDU_WELDING_STEPS(Command)                                                                                \
    template void NrtQueue::appendCommand(const std::vector<ArcWelding::Command>&, std::string&, std::error_code&); \
    template void BaseRobot::Impl::appendCommand(const std::vector<ArcWelding::Command>&, std::string&,             \
                                                 std::error_code&);                                                 \
    template TANDU_API void BaseRobot::moveAppend(const ArcWelding::Command&, std::string&, std::error_code&);
// Added for the four moves on top of TANDU_WELDING_STEPS, which already gives each of them the
// vector forms inside the queue and Impl and the public append of one command. This macro gives
// only the public list forms, so a type named here needs its STEPS line too. The initializer_list
// form stands beside the vector one because a template cannot deduce the command type of a
// std::vector parameter from a braced list.
#define TANDU_WELDING_LISTS(Command)                                                                        \
    template TANDU_API void BaseRobot::moveAppend(const std::vector<ArcWelding::Command>&, std::string&,    \
                                                  std::error_code&);                                        \
    template TANDU_API void BaseRobot::moveAppend(std::initializer_list<ArcWelding::Command>, std::string&, \
                                                  std::error_code&);

// The append templates are instantiated here, so a new command type needs its line in this list,
// or callers in other units fail at link time. It also needs its CommandTraits entry in
// welding_payloads.h. The process commands further down have no LISTS line.
TANDU_WELDING_STEPS(WMoveLCommand)
TANDU_WELDING_STEPS(WMoveCCommand)
TANDU_WELDING_STEPS(WMoveCFCommand)
TANDU_WELDING_STEPS(WMoveLPendulumCommand)
TANDU_WELDING_LISTS(WMoveLCommand)
TANDU_WELDING_LISTS(WMoveCCommand)
TANDU_WELDING_LISTS(WMoveCFCommand)
TANDU_WELDING_LISTS(WMoveLPendulumCommand)
TANDU_WELDING_STEPS(ArcOnCommand)
TANDU_WELDING_STEPS(ArcOffCommand)
TANDU_WELDING_STEPS(FeedOnWireCommand)
TANDU_WELDING_STEPS(FeedBackWireCommand)
TANDU_WELDING_STEPS(WeaveOnCommand)
TANDU_WELDING_STEPS(WeaveOffCommand)
TANDU_WELDING_STEPS(LaserTrackOnCommand)
TANDU_WELDING_STEPS(LaserTrackOffCommand)
TANDU_WELDING_STEPS(SegOnCommand)
TANDU_WELDING_STEPS(SegOffCommand)
#undef TANDU_WELDING_STEPS
#undef TANDU_WELDING_LISTS

}  // namespace qorvex
