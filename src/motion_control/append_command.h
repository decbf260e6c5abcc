#pragma once

// The queue's append of one list of commands, for every command family:
// CommandTraits<T> gives the request key, the id prefix, the body builder and
// the check of the values. Each family instantiates it beside its payloads.

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "motion_control/motion_payloads.h"
#include "motion_control/motion_queue.h"
#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace internal::motion {
inline constexpr std::size_t kMostCommands = 100;
}  // namespace internal::motion

// The one check of every list the queue sends, appended, executed at once or
// added to the sample path: 259 with an error line naming the call, the
// field and the reason, and false, for an empty list, one of more than
// kMostCommands, or a command the controller must not receive.
template <class T>
bool MotionControl<MotionControlMode::NrtCommandMode>::_acceptable(const std::vector<T>& cmds, const char* call,
                                                                   std::error_code& ec) const {
    internal::Refusal why;
    if (why.require(!cmds.empty(), "commands", "none given") &&
        why.require(cmds.size() <= internal::motion::kMostCommands, "commands",
                    fmt::format("{} given, at most {}", cmds.size(), internal::motion::kMostCommands).c_str()) &&
        internal::motion::CommandTraits<T>::sendable(cmds, why) && internal::motion::fitsAxes(cmds, axisCount_, why)) {
        return true;
    }
    _refuse(call, why, ec);
    return false;
}

template <class T>
void MotionControl<MotionControlMode::NrtCommandMode>::appendCommand(const std::vector<T>& cmds, std::string& cmdID,
                                                                     std::error_code& ec) {
    using Traits = internal::motion::CommandTraits<T>;
    if (!_acceptable(cmds, "moveAppend", ec)) return;
    // Sent now, the command would be dropped unheard by the reset that
    // brings the queue up.
    if (startRefused_) {
        ec = internal::makeError(internal::error_codes::kUninitialized);
        return;
    }
    ec = internal::makeError(internal::error_codes::kSuccess);
    Json::Value body = Traits::body(cmds, _service());

    CommandNode node;
    node.id = Traits::value.prefix;
    _makeID(node.id);
    node.count = static_cast<int>(cmds.size());
    node.payload[std::string(Traits::value.keyPrefix) + Traits::value.kind] = std::move(body);
    node.counted = Traits::value.counted;
    const std::string id = node.id;
    // Waits are never acknowledged by the controller, so their immediate
    // send must not wait for an answer.
    _pushToCmdQueue(std::move(node), Traits::value.reportsSend || (Traits::value.counted && waitReply_), ec);
    cmdID = id;
    internal::motion::logBoth(_service(), spdlog::level::info, "uid: {} | Append cmd {}", internal::GlobalLogger::uid,
                              id);
}

}  // namespace qorvex
