// The request operations of the command channel: numeric-id requests with
// their waits, the callback form, string-id requests, watches and interface
// versions. Every reply is untrusted: a reply of an unexpected shape or type
// becomes 257, never an exception.

#include <algorithm>

#include "network/json_text.h"
#include "network/xservice.h"
#include "network/xservice_slot.h"
#include "platform/thread_owned.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
// `verb` is a string literal: the request keeps it without a copy.
Json::Value verbRequest(const char* verb, const std::string& key, Json::Value value) {
    Json::Value request(Json::objectValue);
    request[Json::StaticString(verb)][key] = std::move(value);
    return request;
}

// The member `key` of the object `message`[verb], or null when either is
// missing or not an object.
const Json::Value* findResult(const Json::Value& message, const char* verb, const std::string& key) {
    const Json::Value* object = internal::json::find(message, verb);
    return object ? internal::json::find(*object, key) : nullptr;
}

std::atomic<std::uint64_t> nextRequestId{1};

}  // namespace

std::uint64_t XService::makeID() { return nextRequestId.fetch_add(1); }

namespace {

// One text buffer per thread, as requests are written on their callers'
// threads. A channel with static lifetime still sends after the main
// thread's buffer is gone (its thread-locals are destroyed before statics);
// such a request writes into `fallback`.
struct RequestText {
    std::string text;
};
std::string& threadText(std::string& fallback) {
    RequestText* owned = internal::threadOwned<RequestText>();
    return owned != nullptr ? owned->text : fallback;
}

}  // namespace

bool XService::_rawSend(const Json::Value& message, std::error_code& ec) {
    // The buffer keeps its capacity between requests unless one was huge.
    constexpr std::size_t keptCapacity = 1 << 20;
    std::string fallback;
    std::string& text = threadText(fallback);
    if (text.capacity() > keptCapacity) std::string().swap(text);
    text.clear();
    if (!internal::writeJson(message, text)) {
        ec = makeError(kArgumentInvalid);
        return false;
    }
    text.push_back('\r');
    if (!refusing_ && client_.send(text)) return true;
    ec = makeError(kNetworkError);
    return false;
}

bool XService::_exec(Json::Value& request, std::uint64_t& id, Await await, SlotPtr& slot, std::error_code& ec) {
    ec = makeError(kSuccess);
    id = makeID();
    request[Json::StaticString("id")] = Json::UInt64(id);
    if (await != Await::never) {
        // Registered before sending, so that no reply can come too early.
        slot = std::make_shared<Slot>();
        slot->secondMessage = await == Await::twice;
        std::lock_guard<std::mutex> lock(reply_mutex_);
        slot->generation = generation_;
        replies_[id] = slot;
    }
    if (_rawSend(request, ec)) return true;
    if (slot) {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        replies_.erase(id);
        slot.reset();
    }
    return false;
}

bool XService::_waitFor(Slot& slot, std::chrono::steady_clock::time_point deadline) {
    const auto gone = [&] { return generation_ != slot.generation || state_ != 1 || refusing_; };
    const std::function<bool()> answered = [&] { return slot.filled || gone(); };
    // Whoever waits reads: a reply read by its own waiter costs no hand-over
    // between threads. Only one thread reads at a time; the others sleep until
    // their reply is handed to them or the reader passes the reading on.
    while (!answered() && std::chrono::steady_clock::now() < deadline) {
        if (client_.readWhile(deadline, answered)) {
            _passReadingOn();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(followers_mutex_);
            followers_.push_back(&slot);
        }
        slot.wait(deadline, gone);
        std::lock_guard<std::mutex> lock(followers_mutex_);
        followers_.erase(std::find(followers_.begin(), followers_.end(), &slot));
    }
    return slot.filled;
}

void XService::_passReadingOn() {
    std::lock_guard<std::mutex> lock(followers_mutex_);
    // The reader thread reads when nobody takes over, so an offer that comes
    // too late costs a hand-over, never a reply.
    if (!followers_.empty()) followers_.front()->offerReading();
}

void XService::_await(std::uint64_t id, const SlotPtr& slot, Json::Value& reply, std::error_code& ec,
                      std::chrono::nanoseconds timeout) {
    // A wait "as long as it takes" (nanoseconds::max()) must not wrap round
    // into the past and end at once.
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    const bool filled = _waitFor(*slot, now + std::min<std::chrono::steady_clock::duration>(timeout, room / 2));
    {
        // The slot leaves the table in every outcome: a reply that comes
        // later is dropped instead of piling up. A request answered twice
        // leaves an empty slot for its second message in its place, in the
        // same table update, so that message cannot come unawaited; unless
        // the first message never came, when no second one is expected.
        std::lock_guard<std::mutex> lock(reply_mutex_);
        if (auto entry = replies_.find(id); entry != replies_.end() && entry->second == slot) {
            if (filled && slot->secondMessage) {
                entry->second = slot->slotForSecondMessage();
            } else {
                replies_.erase(entry);
            }
        }
    }
    if (filled) {
        reply = slot->take();
    } else {
        ec = makeError(kTimeout);
    }
}

void XService::_request(Json::Value& request, Json::Value& reply, std::error_code& ec,
                        std::chrono::nanoseconds timeout) {
    std::uint64_t id = 0;
    SlotPtr slot;
    if (!_exec(request, id, Await::reply, slot, ec)) return;
    _await(id, slot, reply, ec, timeout);
}

void XService::command(const std::string& name, Json::Value data, Json::Value& reply, std::error_code& ec,
                       std::chrono::nanoseconds timeout) {
    Json::Value request = verbRequest("c", name, std::move(data));
    Json::Value message;
    _request(request, message, ec, timeout);
    if (ec) return;
    if (const Json::Value* result = findResult(message, "c", name)) {
        reply = *result;
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

void XService::command(Json::Value request, Json::Value& reply, bool noWait, std::error_code& ec,
                       std::chrono::nanoseconds timeout) {
    Json::Value message(Json::objectValue);
    message[Json::StaticString("c")] = std::move(request);
    std::uint64_t id = 0;
    SlotPtr slot;
    const bool sent = _exec(message, id, noWait ? Await::later : Await::reply, slot, ec);
    if (noWait) {
        reply = Json::UInt64(id);
        return;
    }
    if (sent) _await(id, slot, reply, ec, timeout);
}

Json::Value XService::command(const std::string& name, const Json::Value& data, std::uint64_t& id, std::error_code& ec,
                              bool noWait, std::chrono::nanoseconds timeout) {
    return _commandWithId(name, data, id, noWait ? Await::later : Await::reply, ec, timeout);
}

Json::Value XService::commandAnsweredTwice(const std::string& name, const Json::Value& data, std::uint64_t& id,
                                           std::error_code& ec, std::chrono::nanoseconds timeout) {
    return _commandWithId(name, data, id, Await::twice, ec, timeout);
}

Json::Value XService::_commandWithId(const std::string& name, const Json::Value& data, std::uint64_t& id, Await await,
                                     std::error_code& ec, std::chrono::nanoseconds timeout) {
    Json::Value request = verbRequest("c", name, data);
    SlotPtr slot;
    const bool sent = _exec(request, id, await, slot, ec);
    if (await == Await::later) return Json::UInt64(id);
    if (!sent) return Json::Value();
    Json::Value message;
    _await(id, slot, message, ec, timeout);
    if (ec) return Json::Value();
    if (const Json::Value* result = findResult(message, "c", name)) return *result;
    ec = makeError(kResponseUnresolved);
    return Json::Value();
}

void XService::forget(std::uint64_t id) {
    SlotPtr dropped;  // released after the lock
    std::lock_guard<std::mutex> lock(reply_mutex_);
    if (auto entry = replies_.find(id); entry != replies_.end()) {
        dropped = std::move(entry->second);
        replies_.erase(entry);
    }
}

void XService::waitRecive(const std::string& name, std::uint64_t id, Json::Value& reply, std::error_code& ec,
                          std::chrono::nanoseconds timeout) {
    ec = makeError(kSuccess);
    SlotPtr slot;
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        auto& entry = replies_[id];
        if (!entry) {
            // Not sent with noWait through this channel: wait for a reply
            // that may still come on the current connection.
            entry = std::make_shared<Slot>();
            entry->generation = generation_;
        }
        slot = entry;
    }
    Json::Value message;
    _await(id, slot, message, ec, timeout);
    if (ec) return;
    const Json::Value* result = findResult(message, "c", name);
    reply = result ? *result : Json::Value();
}

void XService::command(const std::string& name, Json::Value data, const MessageHandler& callback, std::error_code& ec) {
    ec = makeError(kSuccess);
    const std::uint64_t id = makeID();
    Json::Value request = verbRequest("c", name, std::move(data));
    request[Json::StaticString("id")] = Json::UInt64(id);
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        callbacks_[id] = callback;
    }
    if (_rawSend(request, ec)) return;
    std::lock_guard<std::mutex> lock(reply_mutex_);
    callbacks_.erase(id);
}

void XService::post(const std::string& name, Json::Value data, std::error_code& ec) {
    _sendUnawaited(verbRequest("c", name, std::move(data)), ec);
}

void XService::_sendUnawaited(Json::Value request, std::error_code& ec) {
    std::uint64_t id = 0;
    SlotPtr none;
    _exec(request, id, Await::never, none, ec);
}

void XService::get(const std::string& key, Json::Value& value, std::error_code& ec) {
    const Json::Value parameter = value;
    get(key, parameter, value, ec);
}

void XService::get(const std::string& key, const Json::Value& data, Json::Value& value, std::error_code& ec) {
    Json::Value request = verbRequest("g", key, data);
    Json::Value message;
    _request(request, message, ec, timeouts_.get().request);
    if (ec) return;
    if (const Json::Value* result = findResult(message, "g", key)) {
        value = *result;
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

void XService::get(const std::vector<std::string>& keys, const std::vector<Json::Value>& data, Json::Value& value,
                   std::error_code& ec) {
    ec = makeError(kSuccess);
    if (keys.size() != data.size()) {
        ec = makeError(kArgumentInvalid);
        return;
    }
    Json::Value request(Json::objectValue);
    Json::Value& parameters = request["g"] = Json::Value(Json::objectValue);
    for (std::size_t i = 0; i < keys.size(); ++i) parameters[keys[i]] = data[i];
    Json::Value message;
    _request(request, message, ec, timeouts_.get().request);
    if (ec) return;
    const Json::Value* result = internal::json::find(message, "g");
    if (result && result->isObject()) {
        value = *result;
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

int XService::_set(const std::string& key, const Json::Value& value, std::error_code& ec) {
    Json::Value request = verbRequest("s", key, value);
    Json::Value message;
    _request(request, message, ec, timeouts_.get().request);
    if (ec) return 0;
    const Json::Value* result = findResult(message, "s", key);
    if (!result || !result->isInt()) {
        ec = makeError(kResponseUnresolved);
        return 0;
    }
    return result->asInt();
}

void XService::set(const std::string& key, const Json::Value& value, std::error_code& ec) {
    const int code = _set(key, value, ec);
    if (!ec) ec = makeError(code);
}

void XService::watch(const std::string& topic, bool enable, std::error_code& ec) {
    _sendUnawaited(verbRequest("w", topic, enable), ec);
}

int XService::imolVersion(const std::string& module) {
    Json::Value request(Json::objectValue);
    request["imol"]["version"] = module;
    Json::Value message;
    std::error_code ec;
    _request(request, message, ec, timeouts_.get().request);
    if (ec) return 0;
    const Json::Value* versions = findResult(message, "imol", "version");
    const Json::Value* version = versions ? internal::json::find(*versions, module) : nullptr;
    return version && version->isInt() ? version->asInt() : 0;
}

void XService::command(Json::Value request, Json::Value& reply, const std::string& id, bool noWait, std::error_code& ec,
                       const std::function<void()>& written) {
    ec = makeError(kSuccess);
    Json::Value message(Json::objectValue);
    message[Json::StaticString("c")] = std::move(request);
    message[Json::StaticString("id")] = id;
    if (noWait) {
        // Its feedback goes to the motion handler; nothing is kept here.
        _rawSend(message, ec);
        if (written) written();
        return;
    }

    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        slot->generation = generation_;
        string_replies_[id] = slot;
    }
    const bool sent = _rawSend(message, ec);
    if (written) written();

    bool filled = false;
    if (sent) {
        filled = _waitFor(*slot, std::chrono::steady_clock::now() + timeouts_.get().request);
    }
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        if (auto entry = string_replies_.find(id); entry != string_replies_.end() && entry->second == slot) {
            string_replies_.erase(entry);
        }
    }
    if (!sent) return;
    if (!filled) {
        ec = makeError(kTimeout);
        return;
    }
    const Json::Value answer = slot->take();
    const Json::Value* result = internal::json::find(answer, "c");
    if (result && result->isObject() && !result->empty()) {
        reply = *result->begin();
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

}  // namespace qorvex
