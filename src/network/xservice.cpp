#include "network/xservice.h"

#include <exception>

#include "lifetime/forced_unwind.h"
#include "logging/logger.h"
#include "network/file_transfer.h"
#include "network/xservice_slot.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

// The process-wide logger must never take an I/O thread down, not even when
// its file cannot be created.
template <class... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
    try {
        internal::GlobalLogger::get_logger()->info(format, std::forward<Args>(args)...);
    } catch (...) {
    }
}

template <class... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
    try {
        internal::GlobalLogger::get_logger()->error(format, std::forward<Args>(args)...);
    } catch (...) {
    }
}

void ignoreMessage(const Json::Value&) {}

}  // namespace

XService::XService(const internal::Timeouts& timeouts)
    : timeouts_(timeouts),
      motion_callback_(&ignoreMessage),
      notification_callback_(&ignoreMessage),
      connection_handler_([](bool) {}) {
    client_.setTimeouts(timeouts);
    _bind();
}

XService::XService(const std::string& host, int port, const internal::Timeouts& timeouts) : XService(timeouts) {
    host_ = host;
    port_ = port;
    _makeTransfer();
    transfer_->config(host, transferPort);
}

XService::~XService() { stop(); }

void XService::config(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    _makeTransfer();
    transfer_->config(host, transferPort);
}

void XService::start(std::error_code& ec) {
    std::string ignored;
    start(ec, ignored);
}

void XService::start(std::error_code& ec, std::string& failure) {
    ec = internal::makeError(kSuccess);
    failure.clear();
    if (closed_) {
        ec = internal::makeError(kNetworkError);
        failure = "the channel is closed";
        return;
    }
    refusing_ = false;
    if (state_ == 1) return;
    if (!client_.start(host_, port_, failure)) ec = internal::makeError(kNetworkError);
    // The transfer connection is only needed for uploads, which start it
    // again themselves; its failure here does not concern the caller.
    if (transfer_) {
        std::error_code ignored;
        transfer_->start(ignored);
    }
}

std::string XService::connectionFailure(const std::string& cause) const {
    return internal::makeError(kNetworkError).message() + " (" + host_ + ":" + std::to_string(port_) + ": " + cause +
           ")";
}

void XService::stop() {
    _refuseRequests();
    client_.stop();
    // Stopped from the connection handler, the channel closes once the
    // handler returns, and says so only then: a start made before that
    // (the handler connecting again) must not take it for connected.
    state_ = 2;
    _makeTransfer();
    transfer_->stop();
}

void XService::close() {
    closed_ = true;
    stop();
    // An upload that looked before the flag was set has started the transfer
    // connection by the time it lets go of the lock: stopped once more here.
    std::lock_guard<std::mutex> uploading(transfer_mutex_);
    transfer_->stop();
}

void XService::_refuseRequests() {
    // Before the stop, which on another thread waits for the I/O thread: a
    // connection handler running there must find the channel gone at once,
    // instead of talking to the controller until it returns.
    refusing_ = true;
    state_ = 2;
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        ++generation_;
        for (auto& entry : replies_) entry.second->wake();
    }
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        for (auto& entry : string_replies_) entry.second->wake();
    }
    // A waiter reading the connection itself is inside a blocking receive.
    client_.interruptReads();
}

void XService::setConnectionHandler(const std::function<void(bool)>& handler) { connection_handler_ = handler; }

void XService::setTimeouts(const internal::Timeouts& timeouts) {
    timeouts_.set(timeouts);
    client_.setTimeouts(timeouts);
    if (transfer_) transfer_->setTimeouts(timeouts);
}

void XService::_makeTransfer() {
    if (transfer_) return;
    transfer_ = std::make_shared<XTransfer>();
    transfer_->setTimeouts(timeouts_.get());
}

void XService::_bind() {
    client_.setConnectObserver([this](bool connected) { _onConnect(connected); });
    client_.setDisconnectObserver([this] { _onDisconnect(); });
    client_.setReceiveObserver([this](std::string_view piece) { _receive(piece); });
}

void XService::_onConnect(bool connected) {
    if (!connected) {
        state_ = 2;
        return;
    }
    state_ = 1;
    logInfo("uid: {} | xService {}:{} connect", internal::GlobalLogger::uid, host_, port_);
    if (!connection_handler_) return;
    try {
        connection_handler_(true);
    } catch (const std::exception& e) {
        logError("uid: {} | xService connection handler: {}", internal::GlobalLogger::uid, e.what());
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        logError("uid: {} | xService connection handler: unknown exception", internal::GlobalLogger::uid);
    }
}

void XService::_onDisconnect() {
    state_ = 2;
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        ++generation_;
        for (auto& entry : replies_) entry.second->wake();
        // No reply to a request of the lost connection can arrive any more.
        callbacks_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        for (auto& entry : string_replies_) entry.second->wake();
    }
    logInfo("uid: {} | xService {}:{} disconnect", internal::GlobalLogger::uid, host_, port_);
    if (!connection_handler_) return;
    try {
        connection_handler_(false);
    } catch (const std::exception& e) {
        logError("uid: {} | xService connection handler: {}", internal::GlobalLogger::uid, e.what());
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        logError("uid: {} | xService connection handler: unknown exception", internal::GlobalLogger::uid);
    }
}

void XService::_receive(std::string_view piece) {
    const auto end = piece.rfind('\r');
    if (end != std::string_view::npos) piece = piece.substr(0, end);
    if (piece.empty()) return;

    Json::Value message;
    try {
        if (!reader_.parse(piece.data(), piece.data() + piece.size(), message, false)) return;
    } catch (const std::exception&) {
        return;  // nesting beyond the reader's limit
    }
    if (!message.isObject() || message.size() == 1) return;
    if (_isNotified(message)) return;

    // A message without an id is filed under 0, which no request draws.
    const Json::Value* idValue = internal::json::find(message, "id");
    std::uint64_t id = 0;
    if (idValue && !idValue->isNull()) {
        if (!idValue->isUInt64()) return;
        id = idValue->asUInt64();
    }
    _storeReply(id, std::move(message));
}

void XService::_storeReply(std::uint64_t id, Json::Value message) {
    MessageHandler callback;
    SlotPtr slot;
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        if (auto found = callbacks_.find(id); found != callbacks_.end()) {
            callback = std::move(found->second);
            callbacks_.erase(found);
        } else {
            // Only a registered waiter keeps a reply; late replies and
            // replies nobody asked for are dropped.
            auto waiting = replies_.find(id);
            if (waiting == replies_.end()) return;
            slot = waiting->second;
            if (slot->secondMessage && slot->filled) {
                // The second message of a request answered twice, come before
                // its caller took the first: kept in a slot of its own, which
                // the caller's wait for it finds filled.
                auto second = slot->slotForSecondMessage();
                second->message = std::move(message);
                second->filled = true;
                waiting->second = std::move(second);
                return;
            }
        }
    }
    if (slot) {
        // Filled and woken outside the table lock, which the waiter and new
        // requests need; the copied pointer keeps the slot alive. A waiter
        // that gave up meanwhile has left the table: the reply is dropped
        // with its slot.
        slot->fill(std::move(message));
        return;
    }
    // Called without the table lock, so that the callback may make requests.
    _callHandler(callback, message, "reply callback");
}

bool XService::_isNotified(const Json::Value& message) {
    std::lock_guard<std::mutex> handlers(handler_mutex_);
    if (const Json::Value* topics = internal::json::find(message, "n")) {
        if (internal::json::find(*topics, "move.last_error_with_setting")) {
            _callHandler(motion_callback_, message, "motion handler");
        } else {
            _callHandler(notification_callback_, message, "notification handler");
        }
        return true;
    }
    const Json::Value* id = internal::json::find(message, "id");
    if (!id || !id->isString()) return false;
    SlotPtr slot;
    {
        std::lock_guard<std::mutex> lock(string_mutex_);
        if (auto waiting = string_replies_.find(id->asString()); waiting != string_replies_.end()) {
            slot = waiting->second;
        }
    }
    if (slot) slot->fill(message);
    _callHandler(motion_callback_, message, "motion handler");
    return true;
}

void XService::setMotionCallback(const MessageHandler& callback) {
    std::lock_guard<std::mutex> handlers(handler_mutex_);
    motion_callback_ = callback;
}

void XService::setNotificationCallback(const MessageHandler& callback) {
    std::lock_guard<std::mutex> handlers(handler_mutex_);
    notification_callback_ = callback;
}

void XService::_callHandler(const MessageHandler& handler, const Json::Value& message, const char* what) {
    if (!handler) return;
    try {
        handler(message);
    } catch (const std::exception& e) {
        logError("uid: {} | xService {}: {}", internal::GlobalLogger::uid, what, e.what());
    } catch (const internal::ForcedUnwind&) {
        throw;
    } catch (...) {
        logError("uid: {} | xService {}: unknown exception", internal::GlobalLogger::uid, what);
    }
}

}  // namespace qorvex
