// The implementation object's gates into the motion queue.

#include "reply/error_codes.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

template <class T>
void BaseRobot::Impl::appendCommand(const std::vector<T>& cmds, std::string& cmdID, std::error_code& ec) {
    // The pointer and the mode change only while connecting, disconnecting
    // and switching modes, so they are read without a lock.
    if (!nrtControl_) {
        ec = internal::makeError(kUninitialized);
    } else if (motionControlMode_ != MotionControlMode::Idle &&
               motionControlMode_ != MotionControlMode::NrtCommandMode) {
        ec = internal::makeError(kMotionControlModeError);
    } else {
        nrtControl_->appendCommand(cmds, cmdID, ec);
    }
    logInfo("appendCommand end, ec: ({})", ec);
}

template <class T>
void BaseRobot::Impl::executeCommand(const std::vector<T>& cmds, std::error_code& ec) {
    if (!nrtControl_) {
        ec = internal::makeError(kUninitialized);
        return;
    }
    nrtControl_->executeCommand(cmds, ec);
    // A motion the controller did not take must not be set going.
    if (ec) return;
    nrtControl_->requestContinue(ec);
    logInfo("executeCommand ({})", ec);
}

template void BaseRobot::Impl::appendCommand(const std::vector<MoveAbsJCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveJCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveLCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveCCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveCFCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveSPCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<PulseLCommand>&, std::string&, std::error_code&);
template void BaseRobot::Impl::appendCommand(const std::vector<MoveWaitCommand>&, std::string&, std::error_code&);

template void BaseRobot::Impl::executeCommand(const std::vector<MoveAbsJCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveJCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveLCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveCCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveCFCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveSPCommand>&, std::error_code&);

}  // namespace qorvex
