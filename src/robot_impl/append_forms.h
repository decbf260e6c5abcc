#pragma once

// The road of every append, from the robot's three forms through the state
// checks into the queue. The definitions live here so that each command
// family instantiates them beside its own payloads.

#include <string>
#include <system_error>
#include <vector>

#include "reply/error_codes.h"
#include "robot_impl/robot_impl.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/robot.h"

namespace qorvex {

template <class T>
void BaseRobot::Impl::appendCommand(const std::vector<T>& cmds, std::string& cmdID, std::error_code& ec) {
    // The pointer and the mode change only while connecting, disconnecting
    // and switching modes, so they are read without a lock.
    if (!nrtControl_) {
        ec = internal::makeError(internal::error_codes::kUninitialized);
    } else if (motionControlMode_ != MotionControlMode::Idle &&
               motionControlMode_ != MotionControlMode::NrtCommandMode) {
        ec = internal::makeError(internal::error_codes::kMotionControlModeError);
    } else {
        nrtControl_->appendCommand(cmds, cmdID, ec);
    }
    logInfo("appendCommand end, ec: ({})", ec);
}

template <class Command>
void BaseRobot::moveAppend(const std::vector<Command>& cmds, std::string& cmdID, std::error_code& ec) {
    impl_->appendCommand(cmds, cmdID, ec);
}

template <class Command>
void BaseRobot::moveAppend(std::initializer_list<Command> cmds, std::string& cmdID, std::error_code& ec) {
    impl_->appendCommand(std::vector<Command>(cmds), cmdID, ec);
}

template <class Command>
void BaseRobot::moveAppend(const Command& cmd, std::string& cmdID, std::error_code& ec) {
    impl_->appendCommand(std::vector<Command>{cmd}, cmdID, ec);
}

#define TANDU_MOVE_APPEND_FORMS(Command)                                                                           \
    template void BaseRobot::Impl::appendCommand(const std::vector<Command>&, std::string&, std::error_code&);     \
    template TANDU_API void BaseRobot::moveAppend(const std::vector<Command>&, std::string&, std::error_code&);    \
    template TANDU_API void BaseRobot::moveAppend(std::initializer_list<Command>, std::string&, std::error_code&); \
    template TANDU_API void BaseRobot::moveAppend(const Command&, std::string&, std::error_code&);

}  // namespace qorvex
