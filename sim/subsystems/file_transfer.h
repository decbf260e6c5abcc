#pragma once

// The controller's side of project uploads: an announcement on the command
// channel ("ix.sdk.transferInit") arms a transfer, the announced number of
// raw bytes then arrives on a transfer connection and is acknowledged with
// {"f":"success"} or {"f":"error"}. Files are kept in memory only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "sim/server/sim_controller.h"

namespace tandu::sim {

class Session;

// An announced transfer and, once its connection sends them, its bytes.
struct FileAnnouncement {
    ReceivedFile file;
    std::size_t length = 0;
};

struct FileTransferValues {
    // Armed by the last announcement; the next transfer connection takes it.
    std::optional<FileAnnouncement> announced;
    std::deque<ReceivedFile> files;  // the newest ones, at most SimOptions::maxStoredFiles
    std::size_t received = 0;        // files received since start, including those no longer kept
    std::size_t discarded = 0;       // bytes that arrived on a transfer connection without an announcement
    FileAck ack = FileAck::verify;
};

class FileTransfer : public LockedExtension<FileTransferValues> {
public:
    explicit FileTransfer(SimController& sim);

    // Handles the announcement; returns the reply code (0 accepted).
    int announce(const Json::Value& params);
    // I/O thread: bytes that arrived on a transfer connection.
    void onBytes(const std::shared_ptr<Session>& session, const std::string& data);
    // I/O thread: a transfer connection closed; its partial file is dropped.
    void onClosed(const std::shared_ptr<Session>& session);

private:
    void _complete(const std::shared_ptr<Session>& session, FileAnnouncement transfer);

    SimController& sim_;
    std::map<const Session*, FileAnnouncement> receiving_;  // I/O thread only
};

}  // namespace tandu::sim
