// The request operations of the command channel: numeric-id requests with
// their waits, the callback form, string-id requests, watches and interface
// versions. Every reply is untrusted: a reply of an unexpected shape or type
// becomes 257, never an exception.

#include <json/writer.h>

#include "network/xservice.h"
#include "network/xservice_slot.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
Json::Value verbRequest(const char* verb, const std::string& key, const Json::Value& value) {
    Json::Value request(Json::objectValue);
    request[verb][key] = value;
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

bool XService::_rawSend(const Json::Value& message) {
    // The writer keeps its buffer between messages; one per thread, as
    // requests are written on their callers' threads.
    thread_local Json::FastWriter writer;
    std::string text = writer.write(message);
    if (!text.empty() && text.back() == '\n') text.back() = '\r';
    return client_.send(std::move(text));
}

bool XService::_exec(Json::Value& request, std::uint64_t& id, Await await, SlotPtr& slot, std::error_code& ec) {
    ec = makeError(kSuccess);
    id = makeID();
    request["id"] = Json::UInt64(id);
    if (await != Await::never) {
        // Registered before sending, so that no reply can come too early.
        slot = std::make_shared<Slot>();
        std::lock_guard<std::mutex> lock(reply_mutex_);
        slot->generation = generation_;
        replies_[id] = slot;
    }
    if (_rawSend(request)) return true;
    ec = makeError(kNetworkError);
    if (slot) {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        replies_.erase(id);
        slot.reset();
    }
    return false;
}

void XService::_await(std::uint64_t id, const SlotPtr& slot, Json::Value& reply, std::error_code& ec,
                      std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool filled = slot->wait(deadline, [&] { return generation_ != slot->generation || state_ != 1; });
    {
        // The slot leaves the table in every outcome: a reply that comes
        // later is dropped instead of piling up.
        std::lock_guard<std::mutex> lock(reply_mutex_);
        if (auto entry = replies_.find(id); entry != replies_.end() && entry->second == slot) replies_.erase(entry);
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

void XService::command(const std::string& name, const Json::Value& data, Json::Value& reply, std::error_code& ec,
                       std::chrono::nanoseconds timeout) {
    Json::Value request = verbRequest("c", name, data);
    Json::Value message;
    _request(request, message, ec, timeout);
    if (ec) return;
    if (const Json::Value* result = findResult(message, "c", name)) {
        reply = *result;
    } else {
        ec = makeError(kResponseUnresolved);
    }
}

void XService::command(const Json::Value& request, Json::Value& reply, bool noWait, std::error_code& ec,
                       std::chrono::nanoseconds timeout) {
    Json::Value message(Json::objectValue);
    message["c"] = request;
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
    Json::Value request = verbRequest("c", name, data);
    SlotPtr slot;
    const bool sent = _exec(request, id, noWait ? Await::later : Await::reply, slot, ec);
    if (noWait) return Json::UInt64(id);
    if (!sent) return Json::Value();
    Json::Value message;
    _await(id, slot, message, ec, timeout);
    if (ec) return Json::Value();
    if (const Json::Value* result = findResult(message, "c", name)) return *result;
    ec = makeError(kResponseUnresolved);
    return Json::Value();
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

void XService::command(const std::string& name, const Json::Value& data, const MessageHandler& callback,
                       std::error_code& ec) {
    ec = makeError(kSuccess);
    const std::uint64_t id = makeID();
    Json::Value request = verbRequest("c", name, data);
    request["id"] = Json::UInt64(id);
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        callbacks_[id] = callback;
    }
    if (_rawSend(request)) return;
    ec = makeError(kNetworkError);
    std::lock_guard<std::mutex> lock(reply_mutex_);
    callbacks_.erase(id);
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
    Json::Value request = verbRequest("w", topic, enable);
    std::uint64_t id = 0;
    SlotPtr none;
    _exec(request, id, Await::never, none, ec);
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

void XService::command(const Json::Value& request, Json::Value& reply, const std::string& id, bool noWait,
                       std::error_code& ec, const std::function<void()>& written) {
    ec = makeError(kSuccess);
    Json::Value message(Json::objectValue);
    message["c"] = request;
    message["id"] = id;
    if (noWait) {
        // Its feedback goes to the motion handler; nothing is kept here.
        if (!_rawSend(message)) ec = makeError(kNetworkError);
        if (written) written();
        return;
    }

    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        slot->generation = generation_;
        string_replies_[id] = slot;
    }
    const bool sent = _rawSend(message);
    if (written) written();

    bool filled = false;
    if (sent) {
        const auto deadline = std::chrono::steady_clock::now() + timeouts_.get().request;
        filled = slot->wait(deadline, [&] { return generation_ != slot->generation || state_ != 1; });
    }
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        if (auto entry = string_replies_.find(id); entry != string_replies_.end() && entry->second == slot) {
            string_replies_.erase(entry);
        }
    }
    if (!sent) {
        ec = makeError(kNetworkError);
        return;
    }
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
