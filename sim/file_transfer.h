#pragma once

// The controller's side of project uploads: an announcement on the command
// channel ("ix.sdk.transferInit") arms a transfer, the announced number of
// raw bytes then arrives on a transfer connection and is acknowledged with
// {"f":"success"} or {"f":"error"}. Files are kept in memory only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/sim_controller.h"

namespace tandu::sim {

class Session;

class FileTransfer : public Extension {
public:
    explicit FileTransfer(SimController& sim);

    // Handles the announcement; returns the reply code (0 accepted).
    int announce(const Json::Value& params);
    // I/O thread: bytes that arrived on a transfer connection.
    void onBytes(const std::shared_ptr<Session>& session, const std::string& data);
    // I/O thread: a transfer connection closed; its partial file is dropped.
    void onClosed(const std::shared_ptr<Session>& session);

    void setAck(FileAck ack);
    std::vector<ReceivedFile> files() const;
    // Files received since start, including those no longer kept.
    std::size_t receivedCount() const;
    // Bytes that arrived on a transfer connection without an announcement.
    std::size_t discardedBytes() const;
    // Name of the most recently received file (empty when none).
    std::string lastName() const;

private:
    struct Announcement {
        ReceivedFile file;
        std::size_t length = 0;
    };

    void _complete(const std::shared_ptr<Session>& session, Announcement transfer);

    SimController& sim_;
    mutable std::mutex mutex_;
    std::optional<Announcement> announced_;
    std::map<const Session*, Announcement> receiving_;  // I/O thread only
    std::deque<ReceivedFile> files_;
    std::size_t received_ = 0;
    std::size_t discarded_ = 0;
    FileAck ack_ = FileAck::verify;
};

}  // namespace tandu::sim
