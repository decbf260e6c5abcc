// The real-time controller's own subscription to the state stream, through
// the robot's state receiver.

#include <set>

#include "errors/exception_texts.h"
#include "logging/formatters.h"
#include "network/xservice.h"
#include "realtime/rt_core.h"
#include "realtime/rt_requests.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

using namespace internal::error_codes;

// Brings the stream up in a fixed order: the controller accepts the field list, the receiver takes
// the same fields as its recipe, its socket opens, the port is reported, and only then is
// publishing requested. A conflict with a stream already running throws RealtimeStateException; a
// refused field list, a receiver that does not start or a refused publish request throws
// RealtimeControlException.
void MotionControl<MotionControlMode::RtCommand>::startReceiveRobotState(const std::vector<std::string>& fields) {
    XService& service = _service();
    // An empty list is logged and the call returns normally, so the caller gets no exception
    // although no stream was started.
    if (fields.empty()) {
        internal::rt::logErrorRobotOnly(service, "startReceiveRobotState empty fields");
        return;
    }
    // As a set, order and duplicates stop mattering: {"b", "a", "b"} and {"a", "b"} compare equal
    // below and count as the same subscription.
    const std::set<std::string> names(fields.begin(), fields.end());
    DataReceiver& receiver = d_->receiver();
    // A renewal on the command channel's thread waits for this start.
    const auto held = receiver.lockSubscription();
    // Repeating a start with the same fields is harmless and leaves the stream as it is. Other
    // fields are refused, since the running stream was agreed for the old set;
    // stopReceiveRobotState has to come first.
    if (receiver.isReceiving()) {
        if (receiver.getRecipesSet() == names) {
            internal::rt::logErrorRobotOnly(service, "startReceiveRobotState already start receiving");
            return;
        }
        internal::rt::logErrorRobotOnly(service, "startReceiveRobotState already start receive");
        throw RealtimeStateException(internal::getExceptionStr(2));
    }

    // "ts" and "errors" head every packet whether named or not; named again
    // they would be repeated there and shift every later field.
    const std::vector<std::string> requested = DataReceiver::requestedFields(names);
    // Typed as an array from the start, so that with nothing to append the controller is sent []
    // and not null.
    Json::Value list(Json::arrayValue);
    for (const std::string& name : requested) list.append(name);
    std::error_code ec = internal::makeError(0);
    const int refusal = service._set("eci.fields.out", list, ec);
    // A failure already in ec is kept, as it says more; a nonzero return without one becomes
    // kRtFieldsUnsupported.
    if (!ec && refusal != 0) ec = internal::makeError(kRtFieldsUnsupported);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(3), ec.message()));

    // Set only after the controller has accepted the fields, and before start, so that the
    // receiver knows the layout when packets arrive. The axis count is read at this moment.
    if (receiver.setRecipe(names, internal::rtAxisCount.load()) != 0) {
        ec = internal::makeError(kRtFieldsUnsupported);
        internal::rt::logErrorRobotOnly(service,
                                        fmt::format("startReceiveRobotState receiver set recipe failed {}", ec));
        throw RealtimeControlException(ec.message());
    }

    ec = internal::makeError(0);
    receiver.start(ec, true);
    // Both are checked: a start that reports no error still counts as failed while the receiver is
    // not connected.
    if (ec || !receiver.isConnected()) {
        internal::rt::logErrorRobotOnly(service,
                                        fmt::format("startReceiveRobotState start receiver failed: {}", ec.message()));
        throw RealtimeControlException(receiver.openFailure(ec));
    }

    // The port is asked of the receiver after its start and passed on before eci.pub.start, so
    // that the controller knows where to send before it begins.
    const int port = receiver.localPort();
    Json::Value portValue(Json::objectValue);
    portValue["broadcast_in"] = port;
    internal::rt::set(service, "eci.port", portValue, ec);
    if (ec) {
        internal::rt::logErrorRobotOnly(service, fmt::format("set state data local port {} failed {}", port, ec));
    } else {
        internal::rt::logInfo(service, "set state data port to {}", port);
    }

    constexpr std::int32_t kIntervalMs = 1;
    Json::Value reply;
    internal::rt::command(service, "eci.pub.start", Json::Value(kIntervalMs), reply, ec);
    // Reply 0 is success, any other integer is a failure, and a reply that is no integer becomes
    // kResponseUnresolved. A channel failure already in ec stays.
    internal::applyReplyCode(reply, ec, kResponseUnresolved);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(6), ec.message()));

    receiver.waitForReceiver();
    // Noted last, so a start that threw at an earlier step leaves no subscription recorded here.
    // It holds the requested list, without the fields that head every packet.
    receiver.subscribed({requested, kIntervalMs});
    internal::rt::logInfo(service, "RtControl::startReceiveRobotState {}",
                          std::vector<std::string>(names.begin(), names.end()));
}

// Takes the same lock as the start, so the two cannot interleave. It may be called with no stream
// running: the controller is then not contacted.
void MotionControl<MotionControlMode::RtCommand>::stopReceiveRobotState() {
    DataReceiver& receiver = d_->receiver();
    const auto held = receiver.lockSubscription();
    if (receiver.isReceiving()) {
        Json::Value reply;
        std::error_code ignored;
        // Reply and error are dropped on purpose: the local stream ends below whether or not the
        // controller answered.
        internal::rt::command(_service(), "eci.pub.stop", Json::Value(), reply, ignored);
    }
    // An interrupted stream is not asked for again either.
    receiver.endStream();
}

// Defined in this source file, so callers elsewhere can link only against the instantiations
// listed at the end; a new field type needs a line there.
template <class T>
int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string& name, T& value) {
    DataReceiver& receiver = d_->receiver();
    // Asks for a connection, not for a running stream as updateRobotState does. Problems with the
    // name or type come back as readField's return value.
    if (!receiver.isConnected()) throw RealtimeStateException(internal::apiErrorCategory().message(256));
    return receiver.readField(name, value);
}

void MotionControl<MotionControlMode::RtCommand>::updateRobotState() {
    DataReceiver& receiver = d_->receiver();
    if (!receiver.isReceiving()) throw RealtimeStateException(receiver.notReceivingText());
    receiver.flush();
    // Waits at most for a budget of 3 ms, three of the 1 ms intervals requested at the start.
    receiver.updateOnce(std::chrono::milliseconds(3));
}

// The nine field types a caller may read.
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&, unsigned char&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&, std::uint64_t&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&, double&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<double, 5>&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<double, 6>&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<double, 7>&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<double, 16>&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<bool, 7>&);
template TANDU_API int MotionControl<MotionControlMode::RtCommand>::getStateData(const std::string&,
                                                                                 std::array<bool, 3>&);

}  // namespace qorvex
