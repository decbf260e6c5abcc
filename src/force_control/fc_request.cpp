/*
 * Carries a filled-in request to the controller and leaves one log line, either the refusal or the
 * outcome. run looks up the operation's row in kCommands for its key and names, sends through
 * Impl::command and, for an accepted stop condition, records the time-out in the object's
 * ConditionWait. That record is the state shared between calls: waitCondition reads it through
 * next and then clears it, so conditions must be set before the wait they are to bound.
 */
#include "force_control/fc_request.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/ranges.h>

#include "checks/command_ranges.h"
#include "common/json_conversions.h"
#include "force_control/fc_reply.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

// The reply starts as null, which carries no code of its own, so when no answer is filled in a
// failure can be told only from what the channel put in ec.
void BaseForceControl::Impl::command(const std::string& key, const Json::Value& body, std::chrono::nanoseconds timeout,
                                     std::error_code& ec) const {
    Json::Value reply;
    service_->command(key, body, reply, ec, timeout);
    internal::fc::replyToError(reply, ec);
}

// Clears the caller's value first, so that an earlier answer cannot pass for this one. Unlike
// command, it does not look for a result code in the reply; that is left to the caller.
void BaseForceControl::Impl::get(const std::string& key, Json::Value& reply, std::error_code& ec) const {
    reply = Json::Value();
    service_->get(key, reply, ec);
}

namespace internal::fc {

namespace {

// Operations share a few verbs, and `cmd` in the body tells them apart: pausing and stopping an
// overlay both go to the verb "overlay", with "pause" and "stop".
struct Command {
    Op op;
    const char* verb;  // the key is "eci.fc." and the verb
    const char* cmd;
    const char* name;  // the operation's name in its info line
    // The method a program calls, which its refusal names, where the info
    // line names it otherwise.
    const char* method = nullptr;

    // A refused setLoad is reported as "setLoad", while its info line says "setFcLoad".
    const char* call() const { return method != nullptr ? method : name; }
};

constexpr Command kCommands[] = {
    {Op::controlType, "set", "control_type", "setControlType"},
    {Op::load, "set", "load", "setFcLoad", "setLoad"},
    {Op::cartNullspaceStiffness, "set", "cart_ns_stiff", "setCartesianNullspaceStiffness"},
    {Op::cartStiffness, "set", "cart_stiff", "setCartesianStiffness"},
    {Op::cartDesiredForce, "set", "cart_force", "setCartesianDesiredForce"},
    {Op::jointStiffness, "set", "joint_stiff", "setJointStiffness"},
    {Op::jointDesiredTorque, "set", "joint_trq", "setJointDesiredTorque"},
    {Op::sineOverlay, "set", "sine_overlay", "setSineOverlay"},
    {Op::lissajousOverlay, "set", "lissajous_overlay", "setLissajousOverlay"},
    {Op::startOverlay, "overlay", "start", "startOverlay"},
    {Op::restartOverlay, "overlay", "restart", "restartOverlay"},
    {Op::pauseOverlay, "overlay", "pause", "pauseOverlay"},
    {Op::stopOverlay, "overlay", "stop", "stopOverlay"},
    {Op::forceCondition, "set", "force_cond", "setForceCondition"},
    {Op::torqueCondition, "set", "torque_cond", "setTorqueCondition"},
    {Op::poseBoxCondition, "set", "posbox_cond", "setPoseBoxCondition"},
    {Op::monitor, "monitor", "monitor", "fcMonitor"},
    {Op::cartMaxVel, "monitor", "cart_vel_max", "setCartesianMaxVel"},
    {Op::jointMaxVel, "monitor", "joint_vel_max", "setJointMaxVel"},
    {Op::jointMaxMomentum, "monitor", "joint_momentum_max", "setJointMaxMomentum"},
    {Op::jointMaxEnergy, "monitor", "joint_energy_max", "setJointMaxEnergy"},
};

// Precondition: `op` has a row in the table, since the search result is dereferenced untested. A
// new Op needs its row in the same change; the order of rows does not matter.
const Command& commandOf(Op op) {
    return *std::find_if(std::begin(kCommands), std::end(kCommands), [op](const Command& c) { return c.op == op; });
}

// " <args>" or nothing: operations without arguments log only their name.
std::string spaced(const std::string& args) { return args.empty() ? args : " " + args; }

}  // namespace

// Rounds up to whole units and adds the margin, so 2.3 s counts as 3 units plus margin. Each kind
// has one slot: setting the force condition again replaces its earlier time-out and leaves the
// others. `seconds` must be finite and fit the integer, which run ensures by refusing bad
// arguments first.
void ConditionWait::accept(ConditionKind kind, double seconds, const Timeouts& timeouts) {
    const auto units = static_cast<long long>(std::ceil(seconds));
    pending_[static_cast<std::size_t>(kind)] = timeouts.conditionUnit * units + timeouts.conditionMargin;
}

// The shortest pending time-out wins, with waitLimit as the ceiling and as the answer when nothing
// is pending. Nothing is cleared here, so run can also call it for its log line.
std::chrono::nanoseconds ConditionWait::next(const Timeouts& timeouts) const {
    std::chrono::nanoseconds wait = timeouts.waitLimit;
    for (const auto& pending : pending_) {
        if (pending && *pending < wait) wait = *pending;
    }
    return wait;
}

BaseForceControl::Impl* ready(BaseForceControl::Impl* impl, std::error_code& ec) {
    if (impl != nullptr && impl->service_) return impl;
    ec = makeError(kNetworkError);
    return nullptr;
}

FcRequest valuesRequest(Op op, const double* values, std::size_t count, bool limits) {
    // The copy gives fmt a range to print, which a bare pointer is not.
    const std::vector<double> list(values, values + count);
    FcRequest request{op};
    request.param["values"] = doublesToJson(values, count);
    request.args = fmt::format("{}", list);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string field = fmt::format("values[{}]", i);
        // With limits a NaN is entered in both refusals, and run looks at overRange first, so it
        // ends as 258; without limits the same value ends as 259.
        if (limits && !internal::within(list[i], internal::kMonitorLimit)) {
            request.overRange.require(false, field.c_str(),
                                      fmt::format("{} is not a finite number from 0 up", list[i]));
        }
        request.notFinite.finite(list[i], field.c_str());
    }
    return request;
}

// The order matters: the channel is checked before the object is dereferenced, and both refusals
// return before the body is built, so a refused request changes neither the controller nor the
// pending time-outs.
void run(BaseForceControl::Impl* target, const FcRequest& request, std::error_code& ec) {
    if (!ready(target, ec)) return;
    BaseForceControl::Impl& impl = *target;
    const Command& command = commandOf(request.op);
    if (request.overRange.refused()) return impl.refuse(command.call(), request.overRange, kParameterExceedLimit, ec);
    if (request.notFinite.refused()) return impl.refuse(command.call(), request.notFinite, kArgumentInvalid, ec);
    Json::Value body(Json::objectValue);
    body["cmd"] = command.cmd;
    if (!request.param.isNull()) body["param"] = request.param;
    impl.command(BaseForceControl::Impl::commandName(command.verb), body, impl.timeouts_.request, ec);

    std::string args = request.args;
    if (request.condition) {
        // A condition that failed leaves the earlier time-out of its kind in place. The wait
        // logged next is the shortest of those pending, not necessarily this condition's own.
        if (!ec) impl.conditions_.accept(*request.condition, request.conditionTimeout, impl.timeouts_);
        args += fmt::format("|{}ns", impl.conditions_.next(impl.timeouts_).count());
    }
    impl.log(spdlog::level::info, "{}{} ({})", command.name, spaced(args), ec);
}

}  // namespace internal::fc
}  // namespace qorvex
