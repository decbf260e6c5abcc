// The controller commands that drive execution of the queued motion: start,
// pause or stop, reset, jogging, default speed and zone.

#include <cmath>

#include "checks/axis_checks.h"
#include "checks/command_ranges.h"
#include "common/json_conversions.h"
#include "errors/refusal.h"
#include "motion_control/motion_queue.h"
#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using NrtQueue = MotionControl<MotionControlMode::NrtCommandMode>;
using internal::makeError;
using internal::motion::logBoth;

namespace {

// The reply of a control command as an error code: the integer itself, with
// -1 meaning `minusOne`; any other type is a reply the library cannot read.
std::error_code controlResult(const Json::Value& reply, int minusOne = kGeneralFailure) {
    std::error_code ec;
    internal::applyReplyCode(reply, ec, kResponseUnresolved, internal::PositiveReply::isCode, minusOne);
    return ec;
}

}  // namespace

void NrtQueue::start(std::error_code& ec) {
    if (state_ == kOff) {
        // Continuing the controller would set motion going that no thread of
        // an off queue follows.
        _init(ec);
        if (ec) return;
    }
    Json::Value reply;
    _service().command("move.continue", Json::Value(0), reply, ec, _requestTimeout());
    if (ec) return;
    ec = controlResult(reply, kMoveEmptyCache);
    if (!ec) _enterUnlessOff(kRunning);
}

void NrtQueue::stop(StopLevel, std::error_code& ec) {
    const bool wasJogging = jogging_;
    Json::Value parameters;
    if (wasJogging) parameters["task_space"] = 1;
    Json::Value reply;
    _service().command(wasJogging ? "move.stop" : "move.pause", parameters, reply, ec, _requestTimeout());
    if (ec) return;
    ec = controlResult(reply, kRobotStopping);
    // Only a stop the controller took changes what the queue believes: a
    // refused one leaves the jog to be stopped again, and a running queue
    // running.
    if (ec) return;
    if (wasJogging) {
        jogging_ = false;
        logBoth(_service(), spdlog::level::info, "uid: {} | stop jogging", internal::GlobalLogger::uid);
    } else {
        int running = kRunning;
        state_.compare_exchange_strong(running, kPaused);
    }
}

void NrtQueue::reset(bool remainTraj, std::error_code& ec) { _resetRequest(remainTraj, false, ec); }

void NrtQueue::_resetRequest(bool remainTraj, bool bringUp, std::error_code& ec) {
    _sendReset(remainTraj, ec);
    if (ec) return;
    {
        // The controller's queue is empty now, whatever a lost connection
        // left behind: there is nothing left to recover.
        std::lock_guard<std::mutex> lock(cmdMutex_);
        cmdQueue_.clear();
        lost_ = false;
        recovering_ = false;
        staleNodes_ = 0;
    }
    _clearInfo();
    inFlight_.clear();
    if (bringUp) {
        state_ = kReset;
    } else {
        _enterUnlessOff(kReset);
    }
    _wakeSender();
}

void NrtQueue::_sendReset(bool remainTraj, std::error_code& ec) {
    ec = makeError(kSuccess);
    Json::Value parameters;
    parameters["remain_traj"] = remainTraj;
    Json::Value reply;
    _service().command("move.reset", parameters, reply, ec, _requestTimeout());
    internal::applyReplyCode(reply, ec, kSuccess);
}

bool NrtQueue::startJog(JogOpt::Space space, double rate, double step, unsigned int index, bool direction,
                        std::error_code& ec) {
    internal::Refusal why;
    if (!why.finite(rate, "rate") || !why.finite(step, "step")) return _refuse("startJog", why, ec), false;
    // In joint space `index` is the axis that moves.
    if (!why.within(rate, internal::kRunRate, "rate") ||
        !why.require(internal::within(step, internal::kJogStep), "step", "not above 0") ||
        !why.require(space != JogOpt::jointSpace || internal::namesAxis(index, axisCount_), "index",
                     fmt::format("{} names no axis of {}", index, axisCount_))) {
        return _refuse("startJog", why, ec, kParameterExceedLimit), false;
    }
    Json::Value parameters;
    parameters["space"] = static_cast<int>(space);
    parameters["rate"] = rate;
    parameters["step"] = step;
    parameters["index"] = index;
    parameters["direction"] = direction;
    Json::Value reply;
    _service().command("move.jog", parameters, reply, ec, _requestTimeout());
    if (ec) return true;
    ec = controlResult(reply);
    if (!ec) jogging_ = true;
    return true;
}

// Defaults stand for the commands that give none (-1): a default below 0 is
// no speed or zone, as a queued command's own is not.
void NrtQueue::setDefaultSpeed(int speed, std::error_code& ec) {
    internal::Refusal why;
    if (!why.require(internal::within(speed, internal::kDefaultSpeedZone), "speed", "below 0"))
        return _refuse("setDefaultSpeed", why, ec);
    _service().set("move.default_speed", speed / internal::sm, ec);
}

void NrtQueue::setDefaultZone(int zone, std::error_code& ec) {
    internal::Refusal why;
    if (!why.require(internal::within(zone, internal::kDefaultSpeedZone), "zone", "below 0"))
        return _refuse("setDefaultZone", why, ec);
    _service().set("move.default_zone", zone / internal::sm, ec);
}

void NrtQueue::_refuse(const char* call, const internal::Refusal& why, std::error_code& ec, int code) const {
    internal::refuse(_service().logger_.load(), call, why, code, ec);
}

void NrtQueue::requestContinue(std::error_code& ec) {
    Json::Value reply;
    _service().command("move.continue", Json::Value(), reply, ec, _requestTimeout());
    if (ec) return;
    // Read as the start's answer is: the controller's refusal is the caller's
    // result, never a success.
    ec = controlResult(reply, kMoveEmptyCache);
    // The queue counts as running only once the controller said so.
    if (!ec) {
        _enterUnlessOff(kRunning);
        return;
    }
    // A refusing controller keeps the motion it was sent; left there, the
    // next moveStart, whatever it was meant for, would set it going. Its
    // queue is emptied as moveReset empties it. Only the controller's own
    // answer says the motion is held and not running: after a time-out or a
    // lost connection nothing is known, and nothing is sent.
    if (!reply.isInt()) return;
    std::error_code dropped;
    reset(true, dropped);
    if (dropped) {
        logBoth(_service(), spdlog::level::err,
                "uid: {} | continue refused ({}); the reset that drops the refused motion failed ({}): the "
                "controller may still hold it",
                internal::GlobalLogger::uid, ec, dropped);
    }
}

void NrtQueue::_enterUnlessOff(int state) {
    // A queue that is off stays off: its threads are not running, and only
    // init, which acts on an off queue, may start them again.
    int current = state_.load();
    while (current != kOff && !state_.compare_exchange_weak(current, state)) {
    }
}

}  // namespace qorvex
