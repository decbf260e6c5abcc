// Motion requests built from command records: queued appends and replays,
// immediate execution and the controller's sample path.

#include "motion_control/append_command.h"
#include "motion_control/motion_payloads.h"
#include "motion_control/motion_queue.h"
#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using NrtQueue = MotionControl<MotionControlMode::NrtCommandMode>;
using internal::makeError;
using internal::motion::CommandTraits;
using internal::motion::logBoth;

// Wraps the caller's JSON, unread apart from the finiteness check, in a queue node and hands it to
// the same push that serves counted commands. The id is made first so that the refusal line can
// name it as well.
void NrtQueue::appendReplay(const Json::Value& parameters, std::error_code& ec) {
    ec = makeError(kSuccess);
    CommandNode node;
    node.id = "path";
    _makeID(node.id);
    // JSON has no notation for NaN or infinity, so such a value is turned away before it reaches
    // the queue.
    if (!internal::motion::finiteJson(parameters)) {
        ec = makeError(kArgumentInvalid);
        logBoth(_service(), spdlog::level::err, "uid: {} | Push cmd replay, id {} refused: value not finite",
                internal::GlobalLogger::uid, node.id);
        return;
    }
    node.payload["move.replay"] = parameters;
    logBoth(_service(), spdlog::level::info, "uid: {} | Push cmd replay, id {}", internal::GlobalLogger::uid, node.id);
    // The whole replay counts as one command, however much motion its parameters describe.
    node.count = 1;
    node.counted = true;
    // Acknowledged as every counted command is: sent at once, its refusal is
    // the caller's result.
    _pushToCmdQueue(std::move(node), waitReply_, ec);
}

template <class T>
void NrtQueue::executeCommand(const std::vector<T>& cmds, std::error_code& ec) {
    // A false result returns with ec exactly as _acceptable left it, before anything is built or
    // sent.
    if (!_acceptable(cmds, "executeCommand", ec)) return;
    // Drops whatever the caller's ec still held: the tests after the request read ec to learn
    // whether the exchange failed.
    ec = makeError(kSuccess);
    // The command type picks the request name at compile time through its traits; the same string
    // names the request in the error line below.
    const std::string key = std::string("move.") + CommandTraits<T>::value.kind;
    Json::Value body = internal::motion::requestBody(cmds, _service());
    if (!waitReply_) {
        // Such a controller need not answer motion requests, or answers
        // late: nothing waits for an answer, so nothing is left behind for
        // one that never comes, and whatever it sends back is dropped.
        _service().post(key, std::move(body), ec);
        return;
    }
    Json::Value reply;
    _service().command(key, std::move(body), reply, ec, _requestTimeout());
    // The reply is read only after a successful exchange. Otherwise it is still null, which
    // motionReplyCode counts as taken, and the assignment would replace a time-out with success. A
    // reply of -3 becomes the caller's result, while 5 counts as taken.
    if (!ec) ec = internal::motion::motionReplyCode(reply);
    // A request that never left is not the controller's doing.
    if (ec && ec != makeError(kNetworkError)) {
        logBoth(_service(), spdlog::level::err, "uid: {} | Execute command {} ({})", internal::GlobalLogger::uid, key,
                ec);
    }
}

template <class T>
void NrtQueue::addSamplePoint(const T& cmd, std::error_code& ec) {
    // A list of one lets a single point pass through the same check and body builder as
    // executeCommand's lists.
    const std::vector<T> one{cmd};
    if (!_acceptable(one, "addSamplePathCommand", ec)) return;
    ec = makeError(kSuccess);
    Json::Value point = internal::motion::requestBody(one, _service());
    // Every kind of point goes out under one request name, so the kind has to travel in the body;
    // executeCommand carries it in the name instead.
    point["type"] = CommandTraits<T>::value.kind;
    Json::Value reply;
    _service().command("move.add_sample_point", std::move(point), reply, ec, _requestTimeout());
    // Stricter than executeCommand: a positive integer is an error code here, -1 means
    // kTrajectoriesOverLimit, and a reply that is no integer counts as unreadable.
    internal::applyReplyCode(reply, ec, kResponseUnresolved, internal::PositiveReply::isCode, kTrajectoriesOverLimit);
}

// The template's body comes from append_command.h; these lines generate its code in this source,
// one per command type.
template void NrtQueue::appendCommand(const std::vector<MoveAbsJCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveJCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveLCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveCCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveCFCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveSPCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<PulseLCommand>&, std::string&, std::error_code&);
template void NrtQueue::appendCommand(const std::vector<MoveWaitCommand>&, std::string&, std::error_code&);

// No line for PulseLCommand or MoveWaitCommand: those two are instantiated for appending only. The
// body lives in this source, so another command type needs its own line here.
template void NrtQueue::executeCommand(const std::vector<MoveAbsJCommand>&, std::error_code&);
template void NrtQueue::executeCommand(const std::vector<MoveJCommand>&, std::error_code&);
template void NrtQueue::executeCommand(const std::vector<MoveLCommand>&, std::error_code&);
template void NrtQueue::executeCommand(const std::vector<MoveCCommand>&, std::error_code&);
template void NrtQueue::executeCommand(const std::vector<MoveCFCommand>&, std::error_code&);
template void NrtQueue::executeCommand(const std::vector<MoveSPCommand>&, std::error_code&);

// MoveSPCommand can be appended and executed but is not instantiated as a sample point.
template void NrtQueue::addSamplePoint(const MoveAbsJCommand&, std::error_code&);
template void NrtQueue::addSamplePoint(const MoveJCommand&, std::error_code&);
template void NrtQueue::addSamplePoint(const MoveLCommand&, std::error_code&);
template void NrtQueue::addSamplePoint(const MoveCCommand&, std::error_code&);
template void NrtQueue::addSamplePoint(const MoveCFCommand&, std::error_code&);

}  // namespace qorvex
