// The motion queue's receiving side: the controller's execution feedback,
// the execution records and the observer.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <limits>

#include "lifetime/forced_unwind.h"
#include "motion_control/motion_queue.h"
#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using NrtQueue = MotionControl<MotionControlMode::NrtCommandMode>;
using internal::makeError;
using internal::json::integer;
using internal::json::member;
using internal::json::text;
using internal::motion::logBoth;
using internal::motion::logGlobal;

namespace {

// Used both to switch the watch on and off and to find the feedback inside a message, so the two
// uses must keep the same text.
const char* const kFeedbackTopic = "move.last_error_with_setting";

struct SplitId {
    std::string command;
    std::string custom;
};

// "l#4*weld seam 2" is command l#4 with the custom text "weld seam 2".
SplitId splitId(const std::string& id) {
    // Only the first star splits, so custom text may hold stars itself: "l#4*a*b" gives "l#4" and
    // "a*b".
    const auto star = id.find('*');
    if (star == std::string::npos) return {id, std::string()};
    return {id.substr(0, star), id.substr(star + 1)};
}

// The code after the first ":" of a finish text ("finish:-3"); false when
// there is no number there or it does not fit an int.
bool finishCode(const std::string& text, int& code) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const char* begin = text.c_str() + colon + 1;
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // end == begin means no digits were read. The int limits matter where long is wider than int.
    // On failure code keeps its old value.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    code = static_cast<int>(value);
    return true;
}

}  // namespace

// Only stores a copy and wakes the worker in _processNotification(), so the calling thread does
// not wait for the handling or for the observer.
void NrtQueue::pushToInfoQueue(const Json::Value& msg) {
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        infoQueue_.push_back(msg);
    }
    infoCond_.notify_all();
}

void NrtQueue::_processNotification(std::uint64_t generation) {
    while (_current(generation)) {
        std::deque<Json::Value> messages;
        {
            std::unique_lock<std::mutex> lock(infoMutex_);
            // The generation is part of the condition so that an outdated worker does not sleep on
            // an empty queue; whoever ends a generation has to notify infoCond_ for this to be
            // seen.
            infoCond_.wait(lock, [&] { return !infoQueue_.empty() || !_current(generation); });
            // Tested before the swap, so an outdated worker leaves the queued messages to its
            // successor.
            if (generation_ != generation) return;
            // Taking the whole batch at once lets the handlers run without infoMutex_, and new
            // messages can be queued meanwhile.
            messages.swap(infoQueue_);
        }
        for (const Json::Value& message : messages) {
            // A later init has taken over: what is left belongs to the
            // session before its reset.
            if (generation_ != generation) return;
            // The try is inside the loop: a message that throws is logged and dropped, and the
            // rest of the batch is still handled.
            try {
                _processMessage(message);
            } catch (const std::exception& e) {
                logGlobal(spdlog::level::err, "uid: {} | motion feedback dropped: {}", internal::GlobalLogger::uid,
                          e.what());
            } catch (const internal::ForcedUnwind&) {
                // Has to stand before catch (...), which would otherwise swallow the unwind and
                // let the loop carry on.
                throw;
            } catch (...) {
                logGlobal(spdlog::level::err, "uid: {} | motion feedback dropped", internal::GlobalLogger::uid);
            }
        }
    }
}

void NrtQueue::_processMessage(const Json::Value& message) {
    if (!message.isObject()) return;
    const Json::Value* reply = internal::json::find(message, "c");
    if (reply && reply->isObject()) {
        _processReply(message);
    } else {
        _processFeedback(message);
    }
}

void NrtQueue::_processReply(const Json::Value& message) {
    const Json::Value& results = message["c"];
    for (const auto& name : results.getMemberNames()) {
        const Json::Value& result = results[name];
        if (!result.isInt() || !internal::resetsQueue(result.asInt())) continue;
        // Comes before the report: points claimed by commands that an observer appends from its
        // callback would otherwise be forgotten by this drop.
        _dropInFlight();
        _reportDropped(text(message["id"]), makeError(result.asInt()));
    }
}

void NrtQueue::_reportDropped(const std::string& fullId, const std::error_code& error) {
    const SplitId id = splitId(fullId);
    updateExecuteInfo({{"cmdID", id.command},
                       {"error", error},
                       {"wayPointIndex", 0},
                       {"reachTarget", false},
                       {"remark", std::string()},
                       {"customInfo", id.custom}},
                      true);
}

void NrtQueue::_processFeedback(const Json::Value& message) {
    const Json::Value* topics = internal::json::find(message, "n");
    Json::Value feedback;
    // Looking up a key is only valid on a Json object or null, so each level is tested first;
    // without the topic, feedback stays null.
    if (topics && topics->isObject()) feedback = (*topics)[kFeedbackTopic];
    const Json::Value& data = feedback.isObject() ? feedback["data"] : Json::Value::nullSingleton();

    std::error_code error = makeError(kSuccess);
    bool failed = false;
    const Json::Value& errorValue = member(feedback, "error");
    if (!errorValue.isNull()) {
        const int code = integer(errorValue);
        // These two codes set failed but leave error at success: the in-flight points are still
        // dropped below, while the failure alone does not notify the observer.
        if (code == -1 || code == -257) {
            failed = true;
        } else {
            error = makeError(code);
        }
    }

    const std::string fullId = text(member(data, "id"));
    const SplitId id = splitId(fullId);
    // Only the command id tells the library's own commands from others; the
    // custom text after "*" may contain anything.
    const bool ownCommand = id.command.find('#') != std::string::npos;
    const int point = integer(member(data, "point"));

    const std::string msg = text(member(data, "msg"));
    const bool finished = msg.find("finish") != std::string::npos;
    std::string remark;
    int code = 0;
    // The finish code only supplies the remark. It does not touch error, so "finish:-3" still
    // counts as a finished point and releases its claim.
    if (finished && finishCode(msg, code)) remark = internal::apiErrorCategory().message(code);
    if (msg.find("ik") != std::string::npos) {
        // Replaces the error set above. The subtraction is done in long long because it could
        // underflow an int: -5 becomes -37, and a value near the int minimum is held at that
        // minimum.
        const long long shifted = static_cast<long long>(integer(errorValue)) - 32;
        error = makeError(static_cast<int>(std::max<long long>(shifted, std::numeric_limits<int>::min())));
    }

    logBoth(_service(), spdlog::level::info, "uid: {} | Notified {} [{}] finish:{} ({})", internal::GlobalLogger::uid,
            id.command, point, finished, error);

    if (error || failed) {
        _dropInFlight();
        _wakeSender();
    } else {
        // Only a point of a command claimed since the last clear: a late
        // report for a command a reset forgot must not free room that the
        // commands sent since still hold.
        if (finished && ownCommand) inFlight_.releaseOne(id.command);
        _wakeSender();
    }

    // Each report updates the records, but the observer is called only for a finished point or an
    // error; other progress is seen through getExecuteInfo().
    updateExecuteInfo({{"cmdID", id.command},
                       {"error", error},
                       {"wayPointIndex", point},
                       {"reachTarget", finished},
                       {"remark", remark},
                       {"customInfo", id.custom}},
                      finished || static_cast<bool>(error));
}

void NrtQueue::_dropInFlight() {
    inFlight_.clear();
    clearCmdQueue();
}

void NrtQueue::updateExecuteInfo(const std::vector<std::pair<std::string, std::any>>& info, bool notify) {
    ExecuteInfo snapshot;
    Observer observer;
    {
        std::lock_guard<std::mutex> lock(executeInfoMutex_);
        for (const auto& [key, value] : info) {
            // A key the map does not hold yet is skipped, not added; _resetExecuteInfoMap() lays
            // down the keys used by the reports.
            auto entry = executeInfo_.find(key);
            if (entry != executeInfo_.end()) entry->second = value;
        }
        if (!notify || !callback_) return;
        // Both are copied under the lock: the snapshot holds one consistent state, and the copied
        // observer stays alive even if setObserverEvent() replaces it during the call.
        snapshot = executeInfo_;
        observer = callback_;
    }
    // Called without the lock: the observer may read the records or call
    // into the queue. Whatever it throws stays here.
    const internal::CallbackScope scope(callbackOwner_);
    try {
        observer(snapshot);
    } catch (const std::exception& e) {
        logGlobal(spdlog::level::err, "uid: {} | motion observer: {}", internal::GlobalLogger::uid, e.what());
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        logGlobal(spdlog::level::err, "uid: {} | motion observer: unknown exception", internal::GlobalLogger::uid);
    }
}

NrtQueue::ExecuteInfo NrtQueue::getExecuteInfo() {
    std::lock_guard<std::mutex> lock(executeInfoMutex_);
    return executeInfo_;
}

// An empty observer turns the callbacks off, as updateExecuteInfo() tests for it. A call already
// under way finishes with its own copy.
void NrtQueue::setObserverEvent(const Observer& observer) {
    std::lock_guard<std::mutex> lock(executeInfoMutex_);
    callback_ = observer;
}

void NrtQueue::_toggleObserver(bool on) {
    std::error_code ec;
    _service().watch(kFeedbackTopic, on, ec);
    // Changed only when the watch call succeeded, so after a failure observing_ still tells the
    // last state that was reached.
    if (!ec) observing_ = on;
}

void NrtQueue::_resetExecuteInfoMap() {
    std::lock_guard<std::mutex> lock(executeInfoMutex_);
    // std::any keeps the exact type, so these values need the types the reports store: a plain ""
    // would be held as const char* and a reader's any_cast to std::string would fail.
    executeInfo_["cmdID"] = std::string();
    executeInfo_["reachTarget"] = false;
    executeInfo_["wayPointIndex"] = 0;
    executeInfo_["error"] = makeError(kSuccess);
    executeInfo_["remark"] = std::string();
    executeInfo_["customInfo"] = std::string();
}

// The two locks are taken one after the other, never nested. Messages a worker has already swapped
// out are not reached here; the generation check in _processNotification() stops those.
void NrtQueue::_clearInfo() {
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        infoQueue_.clear();
    }
    _resetExecuteInfoMap();
}

}  // namespace qorvex
