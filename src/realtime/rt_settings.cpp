// Start of motion and the settings every robot's real-time controller offers.

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "errors/exception_texts.h"
#include "logging/formatters.h"
#include "realtime/rt_core.h"
#include "realtime/rt_modes.h"
#include "realtime/rt_requests.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// Leaves an industrial robot jointPosition and cartesianPosition, the two modes that MoveJ, MoveL
// and MoveC start, so the ready-made moves pass this check on either robot type.
bool industrialRefuses(RtControllerMode mode) {
    return mode == RtControllerMode::jointImpedance || mode == RtControllerMode::cartesianImpedance ||
           mode == RtControllerMode::torque;
}

}  // namespace

// The base is built first, so d_ can be written in the body.
template <WorkType W, unsigned short N>
RtMotionControl<W, N>::RtMotionControl(std::shared_ptr<XService> service, XService* rtConnection,
                                       DataReceiver* receiver, const std::string& localIP)
    : MotionControl<MotionControlMode::RtCommand>(std::move(service), rtConnection, receiver, localIP) {
    internal::rtAxisCount = N;
    this->d_->axisCount_ = N;
}

template <WorkType W, unsigned short N>
RtMotionControl<W, N>::~RtMotionControl() = default;

// Checks the connection, a motion already started, the mode and the robot type before it sends the
// field list and opens the socket. Each of these failures throws before startMotion, so a refused
// start begins no motion. The control lock is a plain mutex held until the return: a caller must
// not already hold it, and runMove takes it only after startMove is done.
template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::startMove(RtControllerMode mode) {
    XService& service = this->_service();
    // No stop falls between the check and the start, and two starts are one
    // after the other.
    const std::unique_lock<std::mutex> control = this->d_->lockControl();
    const std::lock_guard<std::recursive_mutex> motion(this->d_->motionMutex_);
    {
        // Cut off from its robot, it raises as every operation then does,
        // before it asks anything of the robot's closed channel.
        std::shared_lock<std::shared_mutex> link(this->d_->linkMutex_);
        // Called only for the exception it may raise. The shared link lock ends with this block,
        // so it is not held while the requests below wait for the robot.
        static_cast<void>(this->d_->rt());
    }
    if (this->d_->motionStarted_) {
        internal::rt::logError(service, "startMove already start");
        throw RealtimeStateException(internal::getExceptionStr(18));
    }
    // Throws for a value outside the table, which the industrial check below would let through.
    const internal::rt::ModeEntry& entry = internal::rt::modeEntry(mode);
    if (W == WorkType::industrial && industrialRefuses(mode)) {
        internal::rt::logError(service, "startMove industrial robot not support impedance mode");
        throw RealtimeParameterException(internal::getExceptionStr(23));
    }
    Json::Value fields(Json::arrayValue);
    // Null slots pad the fixed array of four and are left out: torque announces "ts" and "tau_c",
    // cartesianPosition all four of its names.
    for (const char* field : entry.fields) {
        if (field != nullptr) fields.append(field);
    }
    std::error_code ec;
    internal::rt::set(service, "eci.fields.in", fields, ec);
    if (ec) {
        internal::rt::logError(service, "startMove set out cmd");
        throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(4), ec.message()));
    }
    RtMotionUdpService& sender = this->d_->sender_;
    ec = internal::makeError(0);
    sender.start(ec, false);
    // An open without an error code still counts as failed unless the sender reports that it is
    // connected.
    if (ec || !sender.isConnected()) {
        internal::rt::logError(service, "startMove open udp ({})", ec);
        throw RealtimeControlException(sender.openFailure(ec));
    }
    // Comes last, once the field list has been accepted and the sender is connected.
    this->d_->startMotion(mode);
    internal::rt::logInfo(service, "RtControlT startMove {}", mode);
}

// Takes cut-offs above 0 up to and including 1000: 1000 is stored, while 1000.5 returns false and
// keeps the previous cut-off. Nothing is sent to the robot here.
template <WorkType W, unsigned short N>
bool RtMotionControl<W, N>::setFilterLimit(bool limit_rate, double cutoff_frequency) {
    this->d_->filterLimit_ = limit_rate;
    // A cut-off of 0 would make every command fail in the loop; one that is
    // not a number would poison the filter.
    if (!std::isfinite(cutoff_frequency) || cutoff_frequency <= 0 || cutoff_frequency > 1000) return false;
    this->d_->cutoffFrequency_ = cutoff_frequency;
    internal::rt::logInfo(this->_service(), "setFilterLimit {} {}", limit_rate, cutoff_frequency);
    return true;
}

// Checks the lengths, then the frame, and sends both in one "cartesian_limit" value only when all
// of them pass, so a refused call sends nothing.
template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::setCartesianLimit(const std::array<double, 3>& lengths, const std::array<double, 16>& frame,
                                              std::error_code& ec) {
    XService& service = this->_service();
    // A length not above 0 keeps its own line; one that is not finite, which
    // no bound names, is refused in the common form, naming the length.
    internal::Refusal finite;
    // Stops at the first length that is not finite, so the refusal names that one: for 0.4, NaN,
    // infinity it is lengths[1].
    for (std::size_t i = 0; i < lengths.size() && !finite.refused(); ++i) {
        finite.finite(lengths[i], fmt::format("lengths[{}]", i).c_str());
    }
    if (finite.refused()) return internal::rt::refuse(service, "setCartesianLimit", finite, kParameterExceedLimit, ec);
    // Infinity would pass this test, hence the finite check before it. With 0.4, 0, 0.3 the second
    // length refuses the call, and the log line shows all three.
    for (double length : lengths) {
        if (!(length > 0)) {
            return internal::refuseWithOwnLine(internal::rt::robotLogger(service), spdlog::level::err,
                                               fmt::format("setCartesianLimit invalid length {}", lengths),
                                               kParameterExceedLimit, ec);
        }
    }
    // Covers frame entries that are not finite as well, so the frame needs no separate check like
    // the one for the lengths.
    if (!internal::rt::isHomogeneousMatrix(frame)) {
        return internal::refuseWithOwnLine(internal::rt::robotLogger(service), spdlog::level::err,
                                           fmt::format("setCartesianLimit invalid matrix {}", frame), kInvalidMatrix,
                                           ec);
    }
    Json::Value value(Json::objectValue);
    value["length"] = internal::rt::arrayToJson(lengths);
    value["centre"] = internal::rt::arrayToJson(frame);
    this->d_->setOnRt("cartesian_limit", value, ec);
    // Written whether or not the request succeeded; ec in the line tells which.
    internal::rt::logInfo(service, "setCartesianLimit {} {} ({})", lengths, frame, ec);
}

// The frame is row-major, with the translation in elements 3, 7 and 11, and is sent as a flat
// array of 16 in that same order.
template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::setEndEffectorFrame(const std::array<double, 16>& frame, std::error_code& ec) {
    XService& service = this->_service();
    if (!internal::rt::isHomogeneousMatrix(frame)) {
        return internal::refuseWithOwnLine(internal::rt::robotLogger(service), spdlog::level::err,
                                           fmt::format("setEndEffectorFrame invalid frame {}", frame), kInvalidMatrix,
                                           ec);
    }
    this->d_->setOnRt("coor", internal::rt::arrayToJson(frame), ec);
    this->d_->endEffectorFrame_ = frame;
    internal::rt::logInfo(service, "setEndEffectorFrame {} ({})", frame, ec);
}

// Needs two exchanges: it first asks the robot for its payload, then sends the load if the mass
// fits. The finite check comes before both, so a bad number costs no request.
template <WorkType W, unsigned short N>
void RtMotionControl<W, N>::setLoad(const Load& load, std::error_code& ec) {
    XService& service = this->_service();
    internal::Refusal why;
    // The tests short-circuit in the order mass, cog, inertia, so the refusal names the first bad
    // field only.
    if (!why.finite(load.mass, "load.mass") || !why.allFinite(load.cog, "load.cog") ||
        !why.allFinite(load.inertia, "load.inertia")) {
        return internal::rt::refuse(service, "setLoad", why, kArgumentInvalid, ec);
    }
    Json::Value info;
    internal::rt::get(service, "sys.info", info, ec);
    // Without the robot's answer the mass cannot be judged, so the load is not sent and the caller
    // gets the error of the query.
    if (ec) return;
    // Looking up a key in a JSON value that is neither an object nor null is an error in JsonCpp,
    // hence the isObject test. A payload that is missing or not numeric reads as 0.
    const Json::Value& payloadValue = info.isObject() ? info["payload"] : Json::Value::nullSingleton();
    const double payload = payloadValue.isNumeric() ? payloadValue.asDouble() : 0.0;
    // A payload of 0 means no upper bound is applied; a negative mass is refused in either case.
    // With a payload of 5, a mass of 5 passes and 5.1 is refused.
    if (load.mass < 0 || (payload > 0 && load.mass > payload)) {
        return internal::refuseWithOwnLine(internal::rt::robotLogger(service), spdlog::level::err,
                                           fmt::format("RtMotion setLoad overload {}", load), kLoadMassExceedLimit, ec);
    }
    Json::Value value(Json::objectValue);
    value["mass"] = load.mass;
    value["cog"] = internal::rt::arrayToJson(load.cog);
    value["inertia"] = internal::rt::arrayToJson(load.inertia);
    this->d_->setOnRt("load", value, ec);
    internal::rt::logInfo(service, "RtMotion setLoad {} ({})", load, ec);
}

template <unsigned short N>
RtMotionControlIndustrial<N>::~RtMotionControlIndustrial() = default;

// The member bodies stand in this source file, so a further robot type or axis count needs its own
// line here to link. These lines cover only the members defined above them; MoveJ, MoveL and MoveC
// are instantiated beside their own definitions and need the matching entries there.
template class RtMotionControl<WorkType::collaborative, 5>;
template class RtMotionControl<WorkType::collaborative, 6>;
template class RtMotionControl<WorkType::collaborative, 7>;
template class RtMotionControl<WorkType::industrial, 6>;
template class RtMotionControlIndustrial<6>;

}  // namespace qorvex
