#pragma once

// The robot's own log: the shared console logger it starts with, the daily
// file it switches to, and the line helpers of the robot API.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "logging/formatters.h"
#include "logging/logger.h"

namespace qorvex::internal::robotlog {

inline constexpr const char* kConsoleLoggerName = "_qorvex_log_console_";
inline constexpr const char* kLogPattern = "[%L|%Y-%m-%d %H:%M:%S.%e %t] %v";

// The controller's id as it may appear in a file name, a logger name and a
// log line: letters, digits, '.', '_' and '-' only, each other byte replaced
// by '_'. An empty id, "." and ids containing ".." become "default". The id
// comes from the controller, and must not be able to name a path outside the
// log directory.
std::string sanitizeId(const std::string& id);

// The registered console logger, created and registered on first use.
std::shared_ptr<spdlog::logger> consoleLogger();

// Settings read from user_log_settings.json in the working directory.
struct LogSettings {
    std::string directory = "_qorvex_log_";
    int retentionDays = 7;
    std::string status;  // the one problem to report, empty when none
};
// Reads the settings for the robot directory `<directory>/<id>`, creating
// that directory when the file names one. Throws Json::RuntimeError when the
// file exists but cannot be read or is not valid JSON, its text starting with
// the file's full path.
LogSettings readLogSettings(const std::string& safeId);

// One robot's hold on a daily log file. Robots of the same id writing to the
// same file share one logger (and so one sink); the logger is registered
// with spdlog while some robot holding it is connected.
class FileLogHandle {
public:
    FileLogHandle(const std::string& basePath, const std::string& name, std::uint16_t filesKept);
    ~FileLogHandle();
    FileLogHandle(const FileLogHandle&) = delete;
    FileLogHandle& operator=(const FileLogHandle&) = delete;

    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
    // Registers the logger again when the name is free.
    void attach();
    // Unregisters the logger unless another connected robot still uses it.
    void detach();

private:
    std::string path_;
    std::shared_ptr<spdlog::logger> logger_;
    bool attached_ = false;
};

template <class... Args>
std::string line(fmt::format_string<Args...> format, Args&&... args) {
    return fmt::format("uid: {} | ", GlobalLogger::uid) + fmt::format(format, std::forward<Args>(args)...);
}

// writeGlobal and writeBoth: logger.h.

// line() and writeGlobal() in one, for the real-time loop's thread: the text
// is formatted on the stack and nothing is allocated (the uid, abbreviated to
// at most 13 characters, fits a string's own storage). A longer text is cut.
template <class... Args>
void writeGlobalInPlace(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        const std::shared_ptr<spdlog::logger>& logger = GlobalLogger::get_logger();
        if (!logger->should_log(level)) return;
        std::array<char, 256> text;
        char* const end = text.data() + text.size();
        char* out = fmt::format_to_n(text.data(), text.size(), "uid: {} | ", GlobalLogger::uid.get()).out;
        out = fmt::format_to_n(out, static_cast<std::size_t>(end - out), format, std::forward<Args>(args)...).out;
        logger->log(level, spdlog::string_view_t(text.data(), static_cast<std::size_t>(out - text.data())));
    } catch (...) {
    }
}
}  // namespace qorvex::internal::robotlog
