// Subscription to the controller's real-time state stream.

#include <set>

#include <fmt/chrono.h>
#include <thread>

#include "errors/exception_texts.h"
#include "reply/error_codes.h"
#include "robot/robot_class_common.h"
#include "tanduSDK/exception.h"
#include "udp/data_receiver.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// Time the controller takes from accepting the subscription to publishing.
constexpr std::chrono::milliseconds kPublishSettle{200};

// Gives the text of a code for exceptions raised where no error code object holds it.
std::string codeMessage(int code) { return internal::makeError(code).message(); }

}  // namespace

// Starts the stream in a fixed order: the controller accepts the fields, the receiver learns the
// layout and opens its port, the controller is told the port, and only then is publishing started.
// Most failures on the way throw.
template <WorkType W, unsigned short N>
void Robot_T<W, N>::startReceiveRobotState(std::chrono::nanoseconds interval, const std::vector<std::string>& fields) {
    Impl& impl = *impl_;
    impl.logDebug("startReceiveRobotState {} {}", interval, fields);
    // An empty list is logged and ignored; no exception tells the caller.
    if (fields.empty()) {
        impl.logError("startReceiveRobotState field list is empty");
        return;
    }
    // The set drops order and duplicates, so {"b", "a", "a"} counts as the same subscription as
    // {"a", "b"} in the comparison below.
    const std::set<std::string> names(fields.begin(), fields.end());
    DataReceiver& receiver = impl.stream_.receiver();
    // A renewal on the command channel's thread waits for this start.
    const auto held = receiver.lockSubscription();
    if (receiver.isReceiving()) {
        auto robotLogger = impl.logger();
        // Asking again for the running set of fields changes nothing and returns; a different set
        // throws, and the running stream is left as it was.
        if (receiver.getRecipesSet() == names) {
            if (robotLogger) robotLogger->error("startReceiveRobotState already start receiving");
            return;
        }
        if (robotLogger) robotLogger->error("startReceiveRobotState already start receive");
        throw RealtimeStateException(internal::getExceptionStr(2));
    }

    const std::vector<std::string> sorted(names.begin(), names.end());
    // The controller is sent this list, while the receiver's recipe is set from the caller's
    // names.
    const std::vector<std::string> requested = DataReceiver::requestedFields(names);
    Json::Value list(Json::arrayValue);
    for (const std::string& name : requested) list.append(name);

    std::error_code ec;
    // Two separate failures: ec reports that the call itself failed, a nonzero result that the
    // controller did not accept the fields.
    const int accepted = impl.connection_.service()->_set("eci.fields.out", list, ec);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(3), ec.message()));
    if (accepted != 0) {
        throw RealtimeControlException(
            internal::withDetail(internal::getExceptionStr(3), codeMessage(kRtFieldsUnsupported)));
    }

    if (receiver.setRecipe(names, N) != 0) {
        ec = internal::makeError(kRtFieldsUnsupported);
        impl.logError("startReceiveRobotState receiver set recipe failed {}, ({})", sorted, ec);
        throw RealtimeControlException(ec.message());
    }

    // Cleared so that whatever ec holds after the start comes from the start alone.
    ec = std::error_code();
    receiver.start(ec, true);
    // Success is judged by the connection and not by ec, which only supplies the detail for the
    // message.
    if (!receiver.isConnected()) {
        impl.logError("startReceiveRobotState start receiver failed ({})", ec.message());
        throw RealtimeControlException(receiver.openFailure(ec));
    }

    // Read after the start, when the receiver has its port, and sent before "eci.pub.start" so
    // that the controller knows where to publish.
    const int port = receiver.localPort();
    Json::Value ports(Json::objectValue);
    ports["broadcast_in"] = port;
    impl.connection_.service()->set("eci.port", ports, ec);
    if (ec) {
        impl.logInfo("set state data local port {} failed {}", port, ec);
    } else {
        impl.logInfo("set state data port to {}", port);
    }

    // Whole milliseconds, rounded towards zero: 8 ms arrives as 8000000 ns and gives 8, while 1.5
    // ms gives 1.
    const auto ms = static_cast<std::int32_t>(interval.count() / 1000000);
    Json::Value reply;
    impl.command("eci.pub.start", Json::Value(ms), reply, ec);
    internal::applyReplyCode(reply, ec, kProtocolMismatch);
    if (ec) throw RealtimeControlException(internal::withDetail(internal::getExceptionStr(6), ec.message()));

    // sleep_for resumes after a signal with the remaining time.
    std::this_thread::sleep_for(kPublishSettle);
    impl.connection_.rtService().start(ec);
    receiver.waitForReceiver();
    // Hands over the requested fields and the period once the receiver has been waited for, still
    // under the subscription lock taken above.
    receiver.subscribed({requested, ms});
    impl.logInfo("startReceiveRobotState end, {} {} ({})", ms, sorted, ec);
}

#define TANDU_INSTANTIATE(W, N) \
    template void Robot_T<W, N>::startReceiveRobotState(std::chrono::nanoseconds, const std::vector<std::string>&);
// Instantiates just this member for each robot type in the list, as its body is visible only in
// this source file.
TANDU_ROBOT_INSTANCES(TANDU_INSTANTIATE)
#undef TANDU_INSTANTIATE

}  // namespace qorvex
