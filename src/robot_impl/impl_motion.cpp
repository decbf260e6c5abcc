// The implementation object's gates into the motion queue.

#include "reply/error_codes.h"
#include "robot_impl/append_forms.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

// Takes the whole batch through two steps that share ec: the controller must accept the commands
// before the request to continue goes out. With no nrtControl_ the call ends in kUninitialized and
// sends nothing.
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

template void BaseRobot::Impl::appendCommand(const std::vector<MoveWaitCommand>&, std::string&, std::error_code&);

// The template's body is in this source file alone, so other files can link only to the command
// types instantiated here. A new command type needs its own line, or its callers compile and then
// fail to link.
template void BaseRobot::Impl::executeCommand(const std::vector<MoveAbsJCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveJCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveLCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveCCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveCFCommand>&, std::error_code&);
template void BaseRobot::Impl::executeCommand(const std::vector<MoveSPCommand>&, std::error_code&);

}  // namespace qorvex
