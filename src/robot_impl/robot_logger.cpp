/*
 * Gives robots their loggers: a console logger shared through spdlog's registry, and daily file
 * loggers shared by the handles on one base path. Settings are read for an id that sanitizeId has
 * already made fit for a path. Constructing a FileLogHandle opens or joins a logger without
 * registering it; attach and detach do that, counting the attached handles per path. This state
 * sits in one process-wide table, whose mutex is taken before the registry's lock, never after it.
 */
#include "robot_impl/robot_logger.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <json/json.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "platform/color_console_sink.h"
#include "platform/file_names.h"

namespace qorvex::internal::robotlog {

namespace {

// The ranges are spelled out, so the locale plays no part and each byte of a non-ASCII character
// is refused.
bool allowedIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Robots' file loggers by base path: robots of one id share the logger of
// their file, so two sinks never write into one file.
struct SharedFileLog {
    // Weak, so the table alone does not keep a log file open.
    std::weak_ptr<spdlog::logger> logger;
    // Handles between attach and detach, not handles alive.
    int attached = 0;
};
struct FileLogTable {
    std::mutex mutex;  // guards logs; held across forks (log_fork_gate.h)
    std::map<std::string, SharedFileLog> logs;
};
// Never destroyed: the robots' handles leave it when they end, which for a
// robot with static storage is after every static built since it connected.
FileLogTable& fileLogTable() {
    static NeverDestroyed<FileLogTable> table;
    // Without these hooks, a fork while another thread holds the mutex would leave it locked for
    // good in the child. The static registers them once, even when several threads call first.
    static const bool heldAcrossForks = [] {
        holdBeforeLogLocks([] { table.get().mutex.lock(); }, [] { table.get().mutex.unlock(); });
        return true;
    }();
    static_cast<void>(heldAcrossForks);
    return table.get();
}
const MadeAtLoad tableMadeAtLoad{&fileLogTable};

}  // namespace

std::string sanitizeId(const std::string& id) {
    // Tested before the loop, which lets '.' through and so would leave ".." unchanged; "a/b"
    // becomes "a_b" there.
    if (id.empty() || id == "." || id.find("..") != std::string::npos) return "default";
    std::string safe = id;
    // Replaced one by one, so that ids differing in such a character (as
    // "cell:1" and "cell:2") keep files and prefixes of their own.
    for (char& c : safe) {
        if (!allowedIdChar(c)) c = '_';
    }
    return safe;
}

namespace {

std::shared_ptr<spdlog::logger> makeConsoleLogger() {
    return std::make_shared<spdlog::logger>(kConsoleLoggerName,
                                            std::make_shared<ColorStdoutSink<ForkHeldConsoleMutex>>());
}

}  // namespace

std::shared_ptr<spdlog::logger> consoleLogger() {
    // Robots constructed on several threads at once must register one logger:
    // the registry's lock serialises them.
    std::shared_ptr<spdlog::logger> logger;
    const bool registered = withLogRegistry([&logger] {
        logger = spdlog::get(kConsoleLoggerName);
        if (logger) return;
        logger = makeConsoleLogger();
        spdlog::initialize_logger(logger);
    });
    // The caller still gets a usable logger, though not a shared one.
    if (!registered) logger = makeConsoleLogger();
    return logger;
}

LogSettings readLogSettings(const std::string& safeId) {
    LogSettings settings;
    const std::string path = workingDirectoryFile("user_log_settings.json");
    if (path.empty()) {
        settings.status = "Failed to open user_log_settings.json";
        return settings;
    }
    // A missing file is no problem to report: the defaults stand and status stays empty.
    if (!file_exists(path)) return settings;

    std::ifstream file(filePath(path));
    if (!file) throw Json::RuntimeError(path + ": the file cannot be read");
    std::stringstream text;
    text << file.rdbuf();
    Json::Value root;
    Json::Reader reader;
    if (!file || !reader.parse(text.str(), root, false)) {
        throw Json::RuntimeError(path + ": " + reader.getFormattedErrorMessages());
    }
    const Json::Value none;
    // A root that is not an object reads as if both keys were missing, since none is null.
    const Json::Value& dirValue = root.isObject() ? root["_log_storage_directory_"] : none;
    const Json::Value& daysValue = root.isObject() ? root["_retention_days_"] : none;

    std::string status;
    const std::string directory = dirValue.isString() ? dirValue.asString() : std::string();
    int retention = 7;
    if (daysValue.isInt()) {
        retention = daysValue.asInt();
    } else {
        // Only noted here, because a directory problem found below is reported in its place. For
        // "30" written as a string, retention stays 7.
        status = "_retention_days_ is not an integer";
    }
    if (directory.empty()) {
        // Nothing is created at the file-system root for a missing directory.
        settings.status =
            retention <= 0 ? "_retention_days_ is less than or equal to 0" : "_log_storage_directory_ is empty";
        return settings;
    }
    const std::string robotDirectory = joinFileNames(directory, safeId);
    if (robotDirectory.empty() || (!file_exists(robotDirectory) && !create_directories(robotDirectory))) {
        settings.status =
            retention <= 0 ? "_retention_days_ is less than or equal to 0" : "Failed to create log storage directory";
        return settings;
    }
    if (retention <= 0) {
        settings.status = "_retention_days_ is less than or equal to 0";
        return settings;
    }
    if (!status.empty()) {
        settings.status = status;
        return settings;
    }
    // Both values are taken together: each earlier return leaves both defaults, so a usable
    // directory is not applied beside a bad retention.
    settings.directory = directory;
    settings.retentionDays = retention;
    return settings;
}

FileLogHandle::FileLogHandle(const std::string& basePath, const std::string& name, std::uint16_t filesKept)
    : path_(basePath) {
    FileLogTable& table = fileLogTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    SharedFileLog& shared = table.logs[path_];
    // Looked up under the lock, so two handles cannot both find the logger gone and open the file
    // twice. A handle that joins gets the logger as the first one set it up; its own name and
    // filesKept have no effect.
    logger_ = shared.logger.lock();
    if (!logger_) {
        logger_ = std::make_shared<spdlog::logger>(name, openDailyLog(basePath, filesKept));
        logger_->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(kLogPattern, spdlog::pattern_time_type::local, "\n"));
        logger_->set_level(spdlog::level::info);
        logger_->set_error_handler(&GlobalLogger::printLogError);
        // Stored last: if opening the file throws, the entry stays empty and the next handle tries
        // again.
        shared.logger = logger_;
        shared.attached = 0;
    }
}

FileLogHandle::~FileLogHandle() {
    try {
        // Must come before the lock below, because detach takes the same non-recursive mutex.
        detach();
        FileLogTable& table = fileLogTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.logs.find(path_);
        // This handle's logger_ still counts as one reference, so 1 means that nobody else holds
        // the logger.
        if (found != table.logs.end() && found->second.logger.use_count() <= 1) table.logs.erase(found);
    } catch (...) {
    }
}

void FileLogHandle::attach() {
    FileLogTable& table = fileLogTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // A repeated attach must not count twice, or the count would never return to 0.
    if (attached_) return;
    attached_ = true;
    ++table.logs[path_].attached;
    withLogRegistry([this] {
        // register_logger throws when the name is taken, hence the check.
        if (!spdlog::get(logger_->name())) spdlog::register_logger(logger_);
    });
}

void FileLogHandle::detach() {
    FileLogTable& table = fileLogTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!attached_) return;
    attached_ = false;
    SharedFileLog& shared = table.logs[path_];
    // With two robots attached, the first detach takes the count from 2 to 1 and the logger stays
    // registered; the second reaches 0 and goes on to drop it.
    if (--shared.attached > 0) return;
    withLogRegistry([this] {
        // The name may belong to a different logger that held it when attach ran; that one stays.
        if (spdlog::get(logger_->name()) == logger_) spdlog::drop(logger_->name());
    });
}

}  // namespace qorvex::internal::robotlog
