#include "logging/logger.h"

#include <cstdio>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "logging/log_fork_gate.h"

namespace qorvex {
namespace internal {

namespace {

constexpr const char* kLoggerName = "global_logger";
constexpr const char* kBaseFileName = "logs/global_logger.log";
constexpr const char* kPattern = "[%L|%Y-%m-%d %H:%M:%S.%e %t] %v";
constexpr std::uint16_t kFilesKept = 7;
constexpr std::chrono::milliseconds kFlushPeriod{500};

// The process-wide logger. Never destroyed: robots with static storage log
// until they end, after every static built while they connected.
struct GlobalLogSlot {
    GlobalLogSlot() { holdLogLocksAcrossForks(); }
    MadeOnce<std::shared_ptr<spdlog::logger>> logger;
};

GlobalLogSlot& globalLogSlot() {
    static NeverDestroyed<GlobalLogSlot> slot;
    return slot.get();
}
const MadeAtLoad slotMadeAtLoad{&globalLogSlot};

}  // namespace

void lockLogCreationForFork() { globalLogSlot().logger.making().lock(); }
void unlockLogCreationAfterFork() { globalLogSlot().logger.making().unlock(); }

namespace {
NeverDestroyed<LockedString> uidText{std::string("default_uid")};
}  // namespace

LockedString& GlobalLogger::uid = uidText.get();

std::shared_ptr<spdlog::logger>& GlobalLogger::get_logger() { return globalLogSlot().logger.get(&create_logger); }

std::shared_ptr<spdlog::logger> GlobalLogger::create_logger() {
    // Another copy of the library in the process (the Python module beside a
    // plug-in linked to the shared library) shares spdlog's registry: the
    // logger it registered under the name is this copy's too, and the file
    // is not opened twice. Its copy of the settings below already applies.
    std::shared_ptr<spdlog::logger> logger;
    withLogRegistry([&logger] { logger = spdlog::get(kLoggerName); });
    if (logger) {
        startPeriodicFlush(kFlushPeriod);
        return logger;
    }
    // The daily sink of this spdlog has no start-up scan flag or creation time;
    // the remaining settings are those of the process-wide log.
    auto created = std::make_shared<spdlog::logger>(kLoggerName, openDailyLog(kBaseFileName, kFilesKept));
    created->set_level(spdlog::level::info);
    created->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, "\n"));
    withLogRegistry([&logger, &created] {
        try {
            spdlog::register_logger(created);
        } catch (const spdlog::spdlog_ex&) {
            // Registered meanwhile by the other copy, which does not take
            // this copy's way in: use theirs.
            logger = spdlog::get(kLoggerName);
            if (logger) return;
            throw;
        }
        spdlog::set_level(spdlog::level::info);
        spdlog::set_error_handler(&GlobalLogger::error_handler);
        logger = created;
    });
    // The process's exit has destroyed the registry: unregistered then.
    if (!logger) logger = std::move(created);
    startPeriodicFlush(kFlushPeriod);
    return logger;
}

void GlobalLogger::error_handler(const std::string& msg) {
    // Reporting through the logger that failed may fail again; a nested
    // failure goes to standard error instead of re-entering this handler.
    thread_local bool reporting = false;
    if (reporting) {
        printLogError(msg);
        return;
    }
    // Only a logger already made: the failure may come from the flush thread,
    // which holds locks that come after the making of the logger
    // (log_fork_gate.h), and making it waits for that thread.
    const std::shared_ptr<spdlog::logger>* logger = globalLogSlot().logger.ifMade();
    if (logger == nullptr) {
        printLogError(msg);
        return;
    }
    reporting = true;
    try {
        (*logger)->error("*** LOGGER ERROR ***: {}", msg);
    } catch (...) {
        printLogError(msg);
    }
    reporting = false;
}

std::string GlobalLogger::get_abbreviation(const std::string& text) {
    if (text.size() <= 11) return text;
    return text.substr(0, 8) + "-" + text.substr(text.size() - 4);
}

void GlobalLogger::printLogError(const std::string& msg) {
    // Called from inside the logging library's error path: nothing may escape.
    try {
        fmt::print(stderr, "[*** LOG ERROR ***][SDK error handler] {}\n", msg);
    } catch (...) {
    }
}

namespace robotlog {

void writeGlobal(spdlog::level::level_enum level, const std::string& text) noexcept {
    try {
        GlobalLogger::get_logger()->log(level, text);
    } catch (...) {
    }
}

void writeBoth(const std::shared_ptr<spdlog::logger>& robotLogger, spdlog::level::level_enum level,
               const std::string& text) noexcept {
    writeGlobal(level, text);
    try {
        if (robotLogger) robotLogger->log(level, text);
    } catch (...) {
    }
}

}  // namespace robotlog

}  // namespace internal
}  // namespace qorvex
