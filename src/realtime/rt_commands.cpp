// The way of one command from the callback to the wire: checked against the
// started mode, brought to the packet's layout, filtered against the last
// command, numbered and sent. Nothing here allocates once the history holds
// its first command.

#include <algorithm>
#include <cmath>
#include <string>

#include "checks/axis_checks.h"
#include "realtime/rt_core.h"
#include "realtime/rt_requests.h"
#include "tanduSDK/exception.h"

namespace qorvex {

using Impld = MotionControl<MotionControlMode::RtCommand>::Impld;
using internal::MotionGeneratorMode;

namespace {

constexpr double kSampleTime = 0.001;
constexpr double kFilterOff = 1000.0;

// The 7 values of the packet: fewer are padded with 0, more are cut. Only
// axes the robot does not have are padded: a command that leaves out one of
// its axes would send that axis to 0, so it fails the loop as a value that is
// not a number does.
std::array<double, 7> packetValues(const std::vector<double>& values, std::size_t axes) {
    if (!internal::fillsAxes(values.size(), static_cast<long long>(axes))) {
        throw RealtimeMotionException(internal::getExceptionStr(26) + "(" + std::to_string(values.size()) +
                                      " values for a " + std::to_string(axes) + "-axis robot)");
    }
    std::array<double, 7> out{};
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), out.size()), out.begin());
    return out;
}

void requireMode(MotionGeneratorMode actual, MotionGeneratorMode wanted, const char* what) {
    if (actual != wanted) throw RealtimeStateException(internal::getExceptionStr(25) + what);
}

// Nothing that is not a number reaches the arm.
void requireFinite(const double* values, std::size_t count) {
    if (!internal::rt::allFinite(values, count)) {
        throw RealtimeMotionException(internal::getExceptionStr(26) + "(a value is not finite)");
    }
}

// Filters `values` against `history` (the last sent values, replaced by the
// new ones); the first command after a reset seeds the history unfiltered.
void filterJoints(std::array<double, 7>& values, std::vector<double>& history, bool& first, double cutoff) {
    if (first) {
        history.assign(values.begin(), values.end());
        first = false;
    }
    if (cutoff < kFilterOff) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = velmo::lowpassFilter(kSampleTime, values[i], history[i], cutoff);
        }
    }
    history.assign(values.begin(), values.end());
}

template <class Command>
void copyFinished(Finishable& history, const Command& command) {
    history = static_cast<const Finishable&>(command);
}

}  // namespace

// The user's vectors are left as they are: writing 7 values back into a
// shorter one would allocate on every cycle.
void Impld::_convertJointMotion(const JointPosition& command, std::array<double, 7>& values) {
    filterJoints(values, lastJoint_.joints, firstCommand_, cutoffFrequency_.load());
    copyFinished(lastJoint_, command);
    lastJoint_.external = command.external;
}

void Impld::_convertTorqueControl(const Torque& command, std::array<double, 7>& values) {
    filterJoints(values, lastTorque_.tau, firstCommand_, cutoffFrequency_.load());
    copyFinished(lastTorque_, command);
}

void Impld::_convertCartesianMotion(CartesianPosition& command) {
    if (firstCommand_) {
        lastCartesian_ = command;
        firstCommand_ = false;
    }
    const double cutoff = cutoffFrequency_.load();
    if (cutoff < kFilterOff) {
        command.pos = velmo::cartesianLowpassFilter(kSampleTime, command.pos, lastCartesian_.pos, cutoff);
        command.elbow = velmo::lowpassFilter(kSampleTime, command.elbow, lastCartesian_.elbow, cutoff);
    }
    lastCartesian_ = command;
}

template <class Command, class Convert>
void Impld::_sendSeven(const Command& command, const std::vector<double>& given, MotionGeneratorMode mode,
                       const char* modeText, Convert convert) {
    requireMode(generatorMode_, mode, modeText);
    std::array<double, 7> values = packetValues(given, axisCount_);
    requireFinite(values.data(), values.size());
    (this->*convert)(command, values);
    sender_.send(_makeId(), values);
}

void Impld::_do_send(JointPosition& command) {
    _sendSeven(command, command.joints, MotionGeneratorMode::jointPosition, " (jointPosition)",
               &Impld::_convertJointMotion);
}

void Impld::_do_send(Torque& command) {
    _sendSeven(command, command.tau, MotionGeneratorMode::idle, " (torque)", &Impld::_convertTorqueControl);
}

void Impld::_do_send(CartesianPosition& command) {
    requireMode(generatorMode_, MotionGeneratorMode::cartesianPosition, " (cartesianPosition)");
    requireFinite(command.pos.data(), command.pos.size());
    requireFinite(&command.elbow, 1);
    _convertCartesianMotion(command);
    sender_.send(_makeId(), command.pos, command.hasElbow, command.elbow);
}

}  // namespace qorvex
