/*
 * Receives announced files over transfer connections, checks their MD5 and acknowledges them.
 * announce() arms one transfer in the locked state, and the first connection to deliver bytes
 * takes it into receiving_, keyed by its session. onBytes() fills it up to the announced length,
 * then _complete() stores the file and sends the configured acknowledgement. The announcement must
 * therefore come before the bytes.
 */
#include "sim/subsystems/file_transfer.h"

#include "sim/server/session.h"
#include "sim/server/wire.h"

namespace tandu::sim {

namespace {

// Refusal code of an announcement the controller cannot take.
constexpr int kRefused = -1;

std::string ackMessage(const char* outcome) {
    Json::Value message(Json::objectValue);
    message["f"] = outcome;
    return frame(message);
}

std::string textOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

}  // namespace

FileTransfer::FileTransfer(SimController& sim) : sim_(sim) {}

int FileTransfer::announce(const Json::Value& params) {
    if (!params.isObject() || !params["len"].isIntegral() || !params["md5"].isString()) {
        return kRefused;
    }
    const Json::Value& len = params["len"];
    // Zero and negative lengths must be caught before asLargestUInt, which throws on negatives.
    // The isInt64 test spares asInt64 from values above its range, which go straight to the size
    // limit.
    if ((len.isInt64() && len.asInt64() <= 0) || len.asLargestUInt() > sim_.options().maxFileBytes) {
        return kRefused;
    }
    FileAnnouncement transfer;
    transfer.length = static_cast<std::size_t>(len.asLargestUInt());
    transfer.file.name = textOf(params["name"]);
    transfer.file.function = textOf(params["function"]);
    transfer.file.overwrite = params["overwrite"];
    transfer.file.announcedMd5 = params["md5"].asString();
    // A new announcement replaces one that no connection has taken yet.
    change([&](FileTransferValues& v) { v.announced = std::move(transfer); });
    return 0;
}

void FileTransfer::onBytes(const std::shared_ptr<Session>& session, const std::string& data) {
    std::size_t offset = 0;
    // Checked on every pass because _complete() may close the session while data is left.
    while (offset < data.size() && !session->closed()) {
        auto it = receiving_.find(session.get());
        if (it == receiving_.end()) {
            std::optional<FileAnnouncement> announced;
            // Swapping under the lock hands the announcement to exactly one connection.
            change([&](FileTransferValues& v) {
                announced.swap(v.announced);
                // Bytes nobody announced are not kept.
                if (!announced) v.discarded += data.size() - offset;
            });
            if (!announced) {
                sim_.notifyChanged();
                return;
            }
            it = receiving_.emplace(session.get(), std::move(*announced)).first;
            it->second.file.bytes.reserve(it->second.length);
        }
        FileAnnouncement& transfer = it->second;
        const std::size_t wanted = transfer.length - transfer.file.bytes.size();
        // One chunk may span transfers: with 10 bytes wanted and 14 arriving, the last 4 need a
        // further announcement or count as discarded.
        const std::size_t take = std::min(wanted, data.size() - offset);
        transfer.file.bytes.append(data, offset, take);
        offset += take;
        if (transfer.file.bytes.size() == transfer.length) {
            // Moved out before the erase, which destroys the entry `transfer` refers to.
            FileAnnouncement done = std::move(transfer);
            receiving_.erase(it);
            _complete(session, std::move(done));
        }
    }
}

void FileTransfer::_complete(const std::shared_ptr<Session>& session, FileAnnouncement transfer) {
    ReceivedFile& file = transfer.file;
    file.actualMd5 = md5Hex(file.bytes);
    file.md5Matches = file.actualMd5 == file.announcedMd5;
    // Copied before `file` is moved into the deque. Files with a wrong digest are stored and
    // counted too.
    const bool success = file.md5Matches;
    FileAck ack = FileAck::verify;
    const std::size_t kept = std::max<std::size_t>(sim_.options().maxStoredFiles, 1);
    change([&](FileTransferValues& v) {
        ack = v.ack;
        ++v.received;
        v.files.push_back(std::move(file));
        while (v.files.size() > kept) v.files.pop_front();
    });
    // Answers after the file is stored, so a client that has its acknowledgement can rely on the
    // state being updated.
    switch (ack) {
        case FileAck::verify:
            session->send(ackMessage(success ? "success" : "error"));
            break;
        case FileAck::error:
            session->send(ackMessage("error"));
            break;
        case FileAck::closeConnection:
            session->close();
            break;
        case FileAck::never:
            break;
    }
    sim_.notifyChanged();
}

void FileTransfer::onClosed(const std::shared_ptr<Session>& session) { receiving_.erase(session.get()); }

}  // namespace tandu::sim
