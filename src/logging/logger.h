#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>

#include "logging/log_fork_gate.h"

namespace qorvex {
namespace internal {

/// A string shared between threads: every read takes a consistent copy, so a
/// writer never tears a line that another thread is formatting. Its lock is
/// held across forks (log_fork_gate.h).
class LockedString {
public:
    explicit LockedString(std::string text) : text_(std::move(text)) {}
    LockedString(const LockedString&) = delete;
    LockedString& operator=(const LockedString&) = delete;

    LockedString& operator=(std::string text) {
        std::lock_guard<ForkHeldMutex> lock(mutex_);
        text_.swap(text);
        return *this;
    }
    std::string get() const {
        std::lock_guard<ForkHeldMutex> lock(mutex_);
        return text_;
    }
    operator std::string() const { return get(); }

private:
    mutable ForkHeldMutex mutex_;
    std::string text_;
};

/// The process-wide logger that every part of the library writes to, and the
/// `uid` printed at the start of its lines.
class GlobalLogger {
public:
    /// "default_uid" until a robot connects; then the controller's id,
    /// abbreviated by get_abbreviation. Usable directly as a fmt argument.
    /// Never destroyed: robots log while the process exits.
    static LockedString& uid;

    /// The process-wide logger "global_logger" (daily file logs/global_logger.log,
    /// level info, flushed every 500 ms). Created on the first call; throws
    /// spdlog::spdlog_ex when the file cannot be opened, and the next call
    /// tries again. Never destroyed: usable until the process ends.
    static std::shared_ptr<spdlog::logger>& get_logger();

    /// Texts of 12 or more characters become their first 8, "-" and their last 4.
    static std::string get_abbreviation(const std::string& text);

    /// Error handler that reports a logging failure on standard error.
    static void printLogError(const std::string& msg);

private:
    static std::shared_ptr<spdlog::logger> create_logger();
    static void error_handler(const std::string& msg);
};

// The narrow file names below follow the library's one convention
// (platform/file_names.h): UTF-8 on Windows, of any length.

/// True when `path` names anything the system can examine (file or directory).
bool file_exists(const std::string& path);

/// The path of the file `name` in the working directory, however long the
/// directory's path; empty when the working directory cannot be read.
std::string workingDirectoryFile(const std::string& name);

/// `name` inside `directory`, joined by the system's path rules (so that a
/// directory in Windows' extended-length form stays valid); empty when
/// either is not a valid file name.
std::string joinFileNames(const std::string& directory, const std::string& name);

/// Creates every missing directory of `path` with mode 0700. True when the
/// whole path exists as a directory afterwards; false for an empty path or at
/// the first directory that cannot be created (those made before remain),
/// with the system's reason in `failure`.
bool create_directories(const std::string& path);
bool create_directories(const std::string& path, std::error_code& failure);

/// The sink of the library's daily file logs: spdlog's daily file sink, its
/// mutex held across forks (log_fork_gate.h).
using DailyLogSink = spdlog::sinks::daily_file_sink<ForkHeldMutex>;

/// A daily file sink writing `fileName` and keeping `filesKept` files, its
/// folders made first (create_directories; paths of any length). Throws
/// spdlog::spdlog_ex when the folder or the file cannot be made, its text
/// naming the full path and the system's reason.
std::shared_ptr<spdlog::sinks::sink> openDailyLog(const std::string& fileName, std::uint16_t filesKept);

/// Runs `use`, which may call into spdlog's registry, and returns true; once
/// the process's exit has begun to destroy the registry, runs nothing and
/// returns false. The library reaches the registry only through this, so
/// that robots with static storage, which end after the registry, leave it
/// alone. Calls are serialised; `use` must not call it again. What `use`
/// throws passes to the caller.
bool withLogRegistry(const std::function<void()>& use);

/// Flushes every logger registered with spdlog every `period` on one
/// process-wide worker thread; a running worker is replaced. Does nothing
/// once the registry is gone.
void startPeriodicFlush(std::chrono::milliseconds period);
/// Stops and joins the periodic flush worker, if any.
void stopPeriodicFlush();
bool periodicFlushRunning();
/// Stops the periodic flush, then shuts spdlog's registry down (drops every
/// registered logger). Use this instead of spdlog::shutdown().
void shutdownLogRegistry();

namespace robotlog {

// A line to the process-wide logger; never throws: logging runs on library
// threads too.
void writeGlobal(spdlog::level::level_enum level, const std::string& text) noexcept;
// The same line to the process-wide logger and then to `robotLogger`, when
// there is one; never throws.
void writeBoth(const std::shared_ptr<spdlog::logger>& robotLogger, spdlog::level::level_enum level,
               const std::string& text) noexcept;

}  // namespace robotlog

}  // namespace internal
}  // namespace qorvex

template <>
struct fmt::formatter<qorvex::internal::LockedString> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const qorvex::internal::LockedString& text, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string copy = text.get();
        return fmt::formatter<std::string_view>::format(copy, ctx);
    }
};
