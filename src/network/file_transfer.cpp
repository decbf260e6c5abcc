/*
 * Uploads a project file to the controller over two connections: requests and their answers go
 * over the command channel, the raw bytes over a separate transfer connection. XService::sendFile
 * drives it in a fixed order: connect, read the file, announce it, send the bytes, ask for the
 * import, stopping at the first error. The sending thread sleeps in sendData until a client
 * observer records an acknowledgement or a lost connection. Both sides share the acknowledgement
 * fields under ack_mutex_, while the connection state is an atomic set by the observers.
 */
#include "network/file_transfer.h"

#include <fstream>
#include <vector>

#include <json/reader.h>

#include "network/xservice.h"
#include "platform/file_names.h"
#include "platform/md5.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using internal::makeError;

// --- XNetworkBase ------------------------------------------------------------

XNetworkBase::~XNetworkBase() { client_.stop(); }

void XNetworkBase::config(const std::string& host, int port) {
    host_ = host;
    port_ = port;
}

// Kept twice: sendData reads the acknowledgement wait from timeouts_, and the client applies its
// own waits.
void XNetworkBase::setTimeouts(const internal::Timeouts& timeouts) {
    timeouts_.set(timeouts);
    client_.setTimeouts(timeouts);
}

void XNetworkBase::start(std::error_code& ec) {
    if (state_ == 1) return;
    ec = makeError(kSuccess);
    if (!client_.start(host_, port_)) ec = makeError(kNetworkError);
}

void XNetworkBase::stop() { client_.stop(); }

void XNetworkBase::sendData(const char* data, std::size_t size, std::error_code& ec) {
    std::uint64_t lossesBefore = 0;
    {
        // Cleared before the send, so that an answer left from an earlier transfer does not count
        // and one arriving before the wait begins is not wiped out.
        std::lock_guard<std::mutex> lock(ack_mutex_);
        ack_ok_ = false;
        acknowledged_ = false;
        // A count lets the wait notice a loss that happened before it began: with 3 noted here and
        // a drop raising it to 4, the condition is already true at its first test.
        lossesBefore = losses_;
    }
    if (!client_.send(std::string(data, size))) {
        ec = makeError(kNetworkError);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeouts_.get().acknowledgement;
    std::unique_lock<std::mutex> lock(ack_mutex_);
    const bool woken = ack_cv_.wait_until(lock, deadline, [&] { return acknowledged_ || losses_ != lossesBefore; });
    if (!woken) {
        ec = makeError(kSendDataTimeout);
    } else if (!acknowledged_ || !ack_ok_) {
        // Woken by a loss alone, acknowledged_ is still false and the send fails. A success
        // acknowledgement that was recorded first still counts, even if the connection drops right
        // after it.
        ec = makeError(kSendDataFailed);
    }
}

void XNetworkBase::_acknowledge(bool ok) {
    {
        std::lock_guard<std::mutex> lock(ack_mutex_);
        ack_ok_ = ok;
        acknowledged_ = true;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    ack_cv_.notify_all();
}

void XNetworkBase::_connectionLost() {
    {
        std::lock_guard<std::mutex> lock(ack_mutex_);
        ++losses_;
    }
    ack_cv_.notify_all();
}

// --- XTransfer -----------------------------------------------------------------

XTransfer::XTransfer() { _bind(); }

// Bound here and not in the base constructor, where _bind is still pure virtual.
XTransfer::XTransfer(const std::string& host, int port) : XNetworkBase(host, port) { _bind(); }

// Stops the client before the members its observers use go away.
XTransfer::~XTransfer() { client_.stop(); }

void XTransfer::_bind() {
    client_.setConnectObserver([this](bool connected) { state_ = connected ? 1 : 2; });
    client_.setDisconnectObserver([this] {
        // The state changes before the waiter is woken, so a caller returning from sendData with
        // this failure already sees the connection as down.
        state_ = 2;
        _connectionLost();
    });
    client_.setReceiveObserver([this](std::string_view piece) { _onReceive(piece); });
}

void XTransfer::_onReceive(std::string_view piece) {
    // Drops the last carriage return and what follows it: an answer ending in CR LF leaves only
    // its JSON text. Without a carriage return the whole piece is parsed.
    const auto end = piece.rfind('\r');
    if (end != std::string_view::npos) piece = piece.substr(0, end);
    if (piece.empty()) return;
    Json::Value message;
    try {
        Json::Reader reader;
        if (!reader.parse(piece.data(), piece.data() + piece.size(), message, false)) return;
    } catch (const std::exception&) {
        // Text that cannot be parsed is ignored, and an exception must not escape into the client
        // that called the observer.
        return;
    }
    const Json::Value* answer = internal::json::find(message, "f");
    if (!answer || !answer->isString()) return;
    if (answer->asString() == "success") {
        _acknowledge(true);
    } else if (answer->asString() == "error") {
        // Other values of the field wake nobody; sendData goes on waiting until its deadline.
        _acknowledge(false);
    }
}

void XTransfer::startSend(XService* service, const std::string& md5, unsigned long length, Json::Value& params,
                          std::error_code& ec) {
    // Read through a const reference: the non-const operator[] of Json::Value would insert a null
    // member into the caller's params for each missing name, while the const one just returns
    // null.
    const Json::Value& given = params;
    Json::Value announcement(Json::objectValue);
    announcement["name"] = given["file_name"];
    announcement["md5"] = md5;
    announcement["len"] = Json::UInt64(length);
    announcement["function"] = given["function"];
    announcement["overwrite"] = given["overwrite"];
    Json::Value reply;
    service->command("ix.sdk.transferInit", announcement, reply, ec, service->timeouts().request);
    internal::applyReplyCode(reply, ec, kResponseUnresolved);
}

void XTransfer::importProject(XService* service, Json::Value& reply, std::error_code& ec) {
    service->command("ix.sdk.import_project", Json::Value(), reply, ec, service->timeouts().request);
    // From here on the request itself has succeeded, but the controller can still refuse the
    // project inside the answer's data. The two known refusals become error codes; a missing or
    // different value leaves ec as success.
    if (ec) return;
    const Json::Value* data = internal::json::find(reply, "data");
    const Json::Value* result = data ? internal::json::find(*data, "f") : nullptr;
    if (!result || !result->isString()) return;
    if (result->asString() == "function_error") {
        ec = makeError(kFunctionMismatch);
    } else if (result->asString() == "false_project_zip") {
        ec = makeError(kFalseProjectZip);
    }
}

// --- XService::sendFile ------------------------------------------------------

void XService::sendFile(const std::string& path, unsigned long maxSize, Json::Value& params, Json::Value& reply,
                        std::error_code& ec) {
    ec = internal::makeError(kSuccess);
    // Held before the transfer connection is touched: a second upload waits
    // here instead of starting the connection under the first one.
    std::lock_guard<std::mutex> uploading(transfer_mutex_);
    if (!transfer_ || closed_) {
        ec = makeError(kNetworkError);
        return;
    }
    // A connection left open by an earlier upload is used again.
    if (transfer_->state() != 1) {
        transfer_->start(ec);
        if (ec) return;
    }

    // Opened at its end, so that tellg gives the size.
    std::ifstream file(internal::filePath(path), std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        ec = makeError(kFileOpenFailed);
        return;
    }
    const std::streamoff end = file.tellg();
    // With a maxSize of 100, a file of 100 bytes passes and one of 101 does not. An empty file and
    // a failed tellg, which gives -1, end here too, so the conversion to an unsigned size below
    // cannot wrap.
    if (end <= 0 || static_cast<unsigned long long>(end) > maxSize) {
        ec = makeError(kFileOversized);
        return;
    }
    const auto size = static_cast<std::size_t>(end);
    std::string bytes;
    try {
        // The whole file is held in memory; a failed allocation throws and is reported as a failed
        // send.
        bytes.resize(size);
        file.seekg(0);
        if (!file.read(bytes.data(), static_cast<std::streamsize>(size))) {
            ec = makeError(kSendDataFailed);
            return;
        }
    } catch (const std::exception&) {
        ec = makeError(kSendDataFailed);
        return;
    }
    file.close();

    // The checksum and length come from the buffer that is then sent, so a change to the file on
    // disk in the meantime cannot make them disagree.
    transfer_->startSend(this, internal::md5Hex(bytes), static_cast<unsigned long>(size), params, ec);
    if (ec) return;
    transfer_->sendData(bytes.data(), bytes.size(), ec);
    if (ec) return;
    transfer_->importProject(this, reply, ec);
}

}  // namespace qorvex
