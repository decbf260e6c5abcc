// The robot's non-real-time motion: queue control, jogging, appending,
// immediate execution and the sample path.

#include <cmath>

#include "checks/enum_checks.h"
#include "motion_control/sample_path.h"
#include "reply/error_codes.h"
#include "robot/robot_api_common.h"
#include "robot_impl/append_forms.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

// Like moveStart and stop, this needs the motion queue object, whose pointer is null until it is
// made. Without it the helper has set 255 and logged, so the method leaves before the pointer is
// used and writes no end line.
void BaseRobot::moveReset(std::error_code& ec) {
    impl_->logDebug("moveReset");
    if (!internal::api::motionQueueReady(*impl_, "moveReset uninitialized({})", ec)) return;
    impl_->nrtControl_->reset(true, ec);
    impl_->logInfo("moveReset end ({})", ec);
}

void BaseRobot::moveStart(std::error_code& ec) {
    impl_->logDebug("moveStart");
    if (!internal::api::motionQueueReady(*impl_, "moveStart uninitialized ({})", ec)) return;
    impl_->nrtControl_->start(ec);
    impl_->logInfo("moveStart end ({})", ec);
}

void BaseRobot::stop(std::error_code& ec) {
    impl_->logDebug("stop");
    if (!internal::api::motionQueueReady(*impl_, "stop uninitialized ({})", ec)) return;
    impl_->nrtControl_->stop(StopLevel::stop2, ec);
    impl_->logInfo("stop end ({})", ec);
}

void BaseRobot::startJog(JogOpt::Space space, double rate, double step, unsigned int index, bool direction,
                         std::error_code& ec) {
    // `rate` is a fraction: 0.25 is logged as 25%, while the queue's startJog receives 0.25
    // itself.
    impl_->logDebug("startJog {}, {}%, {}, {}, {}", space, rate * 100, step, index, direction);
    // Checked ahead of `space`, so a call with neither a queue nor a named space gets 255. The
    // line goes out at debug level, where motionQueueReady would log an error.
    if (!impl_->nrtControl_) {
        ec = internal::makeError(kUninitialized);
        impl_->logDebug("startJog end ({})", ec);
        return;
    }
    if (!internal::namedValue(space)) {
        return impl_->refuse("startJog", "space", fmt::format("{} names no space", static_cast<unsigned>(space)),
                             kArgumentInvalid, ec);
    }
    // A refusal has written its own line.
    if (!impl_->nrtControl_->startJog(space, rate, step, index, direction, ec)) return;
    impl_->logInfo("startJog end, space: {}, rate: {}%, step: {}, index: {}, direction: {} ({})", space, rate * 100,
                   step, index, direction, ec);
}

void BaseRobot::resetMoveInfoWatch(std::error_code& ec) {
    // Cleared first, so that a code left from the caller's previous request cannot outlive a
    // successful one.
    ec = internal::makeError(kSuccess);
    impl_->connection_.service()->watch("move.last_error_with_setting", true, ec);
}

template <class Command>
void BaseRobot::executeCommand(const std::vector<Command>& cmds, std::error_code& ec) {
    impl_->executeCommand(cmds, ec);
}

// A braced list is copied into a vector, so both public forms end in the same
// Impl::executeCommand.
template <class Command>
void BaseRobot::executeCommand(std::initializer_list<Command> cmds, std::error_code& ec) {
    impl_->executeCommand(std::vector<Command>(cmds), ec);
}

template <class Command>
void BaseRobot::addSamplePathCommand(const Command& cmd, std::error_code& ec) {
    // Without a queue the answer here is the motion control mode error (262), not the 255 of
    // moveStart, and this method logs nothing.
    if (!impl_->nrtControl_) {
        ec = internal::makeError(kMotionControlModeError);
        return;
    }
    impl_->nrtControl_->addSamplePoint(cmd, ec);
}

// Does not need the motion queue: the request goes through the connection's service. Only NaN and
// infinities are stopped here, with an empty result; a finite value such as 150 is passed on.
std::vector<std::vector<double>> BaseRobot::getSamplePathResult(double percent, std::error_code& ec) {
    if (!std::isfinite(percent)) {
        impl_->refuse("getSamplePathResult", "percent", fmt::format("{} not finite", percent), kArgumentInvalid, ec);
        return {};
    }
    return internal::motion::sampleResult(*impl_->connection_.service(), percent, ec);
}

TANDU_MOVE_APPEND_FORMS(MoveAbsJCommand)
TANDU_MOVE_APPEND_FORMS(MoveJCommand)
TANDU_MOVE_APPEND_FORMS(MoveLCommand)
TANDU_MOVE_APPEND_FORMS(MoveCCommand)
TANDU_MOVE_APPEND_FORMS(MoveCFCommand)
TANDU_MOVE_APPEND_FORMS(MoveSPCommand)
TANDU_MOVE_APPEND_FORMS(PulseLCommand)
#undef TANDU_MOVE_APPEND_FORMS
template TANDU_API void BaseRobot::moveAppend(const MoveWaitCommand&, std::string&, std::error_code&);

// Makes both container forms for one command type. The template bodies stand in this source file,
// so a type missing from the list below, such as PulseLCommand, fails at link time in a caller.
#define TANDU_EXECUTE_FORMS(Command)                                                                  \
    template TANDU_API void BaseRobot::executeCommand(const std::vector<Command>&, std::error_code&); \
    template TANDU_API void BaseRobot::executeCommand(std::initializer_list<Command>, std::error_code&);
TANDU_EXECUTE_FORMS(MoveAbsJCommand)
TANDU_EXECUTE_FORMS(MoveJCommand)
TANDU_EXECUTE_FORMS(MoveLCommand)
TANDU_EXECUTE_FORMS(MoveCCommand)
TANDU_EXECUTE_FORMS(MoveCFCommand)
TANDU_EXECUTE_FORMS(MoveSPCommand)
#undef TANDU_EXECUTE_FORMS

template TANDU_API void BaseRobot::addSamplePathCommand(const MoveAbsJCommand&, std::error_code&);
template TANDU_API void BaseRobot::addSamplePathCommand(const MoveJCommand&, std::error_code&);
template TANDU_API void BaseRobot::addSamplePathCommand(const MoveLCommand&, std::error_code&);
template TANDU_API void BaseRobot::addSamplePathCommand(const MoveCCommand&, std::error_code&);
// Sample points take these five types; MoveSPCommand can be executed but has no instance here.
template TANDU_API void BaseRobot::addSamplePathCommand(const MoveCFCommand&, std::error_code&);

}  // namespace qorvex
