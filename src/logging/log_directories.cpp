#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/sinks/daily_file_sink.h>

// base_sink's members, for the library's mutex: a compiled spdlog holds them
// only for its own mutexes.
#include <spdlog/sinks/base_sink-inl.h>

#include "logging/logger.h"
#include "platform/directories.h"
#include "platform/file_names.h"

namespace qorvex {
namespace internal {

namespace fs = std::filesystem;

namespace {

// `name` as a user finds it: a relative name with the working directory
// before it.
std::string fullName(const std::string& name) {
    const fs::path path = pathOfFileName(name);
    if (path.is_absolute()) return name;
    const std::string full = workingDirectoryFile(name);
    return full.empty() ? name : full;
}

}  // namespace

bool file_exists(const std::string& path) { return pathKind(pathOfFileName(path)) != PathKind::none; }

std::string workingDirectoryFile(const std::string& name) {
    const fs::path directory = workingDirectory();
    if (directory.empty()) return {};
    return fileNameOfPath(directory / pathOfFileName(name));
}

std::string joinFileNames(const std::string& directory, const std::string& name) {
    const fs::path base = pathOfFileName(directory);
    const fs::path last = pathOfFileName(name);
    if (base.empty() || last.empty()) return {};
    return fileNameOfPath(base / last);
}

bool create_directories(const std::string& path) {
    std::error_code ignored;
    return create_directories(path, ignored);
}

bool create_directories(const std::string& path, std::error_code& failure) {
    const fs::path target = pathOfFileName(path);
    if (target.empty()) {
        failure = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Only the missing tail is made, one directory at a time so that each gets
    // mode 0700 (std::filesystem::create_directories would use the umask's
    // default). Found from the end: the leading part of an extended-length
    // path (\\?\C:) names no directory of its own.
    std::vector<fs::path> missing;
    for (fs::path partial = target; !partial.empty() && pathKind(partial) == PathKind::none;
         partial = partial.parent_path()) {
        missing.push_back(partial);
        if (partial == partial.parent_path()) break;
    }
    for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
        if (!makePrivateDirectory(*directory, failure)) return false;
    }
    if (pathKind(target) == PathKind::directory) return true;
    failure = std::make_error_code(std::errc::not_a_directory);
    return false;
}

std::shared_ptr<spdlog::sinks::sink> openDailyLog(const std::string& fileName, std::uint16_t filesKept) {
    const fs::path file = pathOfFileName(fileName);
    if (file.empty()) throw spdlog::spdlog_ex("Failed opening the log file " + fileName + ": not a valid file name");
    // Made here, not by spdlog, whose walk through the folders cannot pass
    // the extended-length prefix that long paths take on Windows.
    const fs::path folder = file.parent_path();
    std::error_code failure;
    if (!folder.empty() && !create_directories(fileNameOfPath(folder), failure)) {
        throw spdlog::spdlog_ex(
            fmt::format("Failed creating the log folder {}: {}", fullName(fileNameOfPath(folder)), failure.message()));
    }
    try {
        return std::make_shared<DailyLogSink>(systemPath(file).native(), 0, 0, false, filesKept);
    } catch (const spdlog::spdlog_ex& e) {
        // spdlog names the file as it was given, which may be relative.
        throw spdlog::spdlog_ex(fmt::format("{} (log file {})", e.what(), fullName(fileName)));
    }
}

}  // namespace internal
}  // namespace qorvex
