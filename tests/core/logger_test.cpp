/*
 * Checks the process-wide logger, the periodic flush worker and the directory helpers against real
 * files on disk. Tests that touch files first build a TempWorkDir, so relative paths such as logs
 * land in a scratch directory. Log text is read back by polling, because a worker thread writes it
 * out at some later moment. The logger, its uid, the spdlog registry and the worker belong to the
 * whole process, so what one test leaves behind is visible to later tests in the same process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "logging/logger.h"
#include "platform/directories.h"
#include "scratch_directory.h"
#include "test_timeouts.h"

namespace {

namespace fs = std::filesystem;
using qorvex::internal::GlobalLogger;

// A fresh directory made the working directory for one test; tests run as
// parallel processes and the logger writes relative to the working directory.
class TempWorkDir {
public:
    // previous_ is read before the body moves the working directory, so the destructor can go back
    // to it.
    TempWorkDir() : previous_(fs::current_path()) {
        path_ = scratch_directory::make("tandu_logger_");
        fs::current_path(path_);
    }
    // Leaves the directory before deleting it, as some systems refuse to remove the current
    // directory of a process. The error_code overloads keep a file system error from throwing out
    // of the destructor, which would end the process.
    ~TempWorkDir() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path previous_;
    fs::path path_;
};

// Gives an empty string when the file cannot be opened, so callers can poll for a file that does
// not exist yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the file holds `needle`, reading it again and again until the
// deadline; the flush worker makes lines visible.
bool waitForText(const fs::path& path, const std::string& needle,
                 std::chrono::milliseconds timeout = qorvex::internal::testing::kStallDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads at least once, so text already there is found even with a zero timeout.
    do {
        if (readFile(path).find(needle) != std::string::npos) return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string today() {
    // fmt's local time is the system's thread-safe one on every system.
    const std::tm local = fmt::localtime(std::time(nullptr));
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024-01.
    return fmt::format("{:04d}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Compares the header with a pattern in which 9 stands for a digit and other characters for
// themselves. What follows the pattern, up to the closing bracket, must be the digits of the
// thread id. The pattern has 27 characters, so the shortest header has 30: one id digit and the
// two closing characters. The size check comes first and keeps the index arithmetic from wrapping
// below zero.
bool isLineHeader(const std::string& header) {
    const std::string shape = "[I|9999-99-99 99:99:99.999 ";
    if (header.size() < shape.size() + 3 || header.compare(header.size() - 2, 2, "] ") != 0) return false;
    for (std::size_t i = 0; i < header.size() - 2; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(header[i])) != 0;
        if (i < shape.size() ? (shape[i] == '9' ? !digit : header[i] != shape[i]) : !digit) return false;
    }
    return true;
}

// Throws on each write, so that spdlog's logger catches the exception and hands its text to the
// error handler. Flushing does nothing and therefore succeeds.
class ThrowingSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg&) override { throw spdlog::spdlog_ex("disk gone"); }
    void flush_() override {}
};

// The process-wide logger is created once per process, in the working
// directory of its first use, so everything that needs its file is one test.
TEST(GlobalLogger, FirstLineCreatesTheDailyFileAndDebugLinesAreDropped) {
    TempWorkDir dir;
    // Taken before the logger exists: if midnight passes during the test, the file carries either
    // this date or the one read again below.
    const std::string dayBefore = today();
    ASSERT_FALSE(fs::exists("logs"));

    // A log directory that cannot be made fails the call; the next call retries.
    std::ofstream("logs") << "a file in the way";
    EXPECT_THROW(GlobalLogger::get_logger(), spdlog::spdlog_ex);
    fs::remove("logs");

    auto& logger = GlobalLogger::get_logger();
    ASSERT_NE(logger, nullptr);
    // Compares the addresses of the returned shared pointers, so both calls must refer to one
    // stored pointer, not to copies of it.
    EXPECT_EQ(&logger, &GlobalLogger::get_logger());
    EXPECT_EQ(spdlog::get("global_logger"), logger);
    EXPECT_TRUE(qorvex::internal::periodicFlushRunning());

    // The debug line goes first: once the info line is visible in the file, a debug line that was
    // not dropped would be there too.
    logger->debug("uid: {} | hidden debug line", GlobalLogger::uid);
    logger->info("uid: {} | first line", GlobalLogger::uid);

    fs::path file = dir.path() / "logs" / ("global_logger_" + dayBefore + ".log");
    if (!fs::exists(file)) file = dir.path() / "logs" / ("global_logger_" + today() + ".log");
    ASSERT_TRUE(fs::exists(file)) << file;
    ASSERT_TRUE(waitForText(file, "first line"));
    const std::string text = readFile(file);
    // "[I|YYYY-MM-DD HH:MM:SS.mmm <thread id>] " then the message.
    const std::string message = "uid: default_uid | first line\n";
    const std::size_t at = text.find(message);
    ASSERT_NE(at, std::string::npos) << text;
    // All text before the message must be a single header, so a line written earlier would fail
    // here as well.
    const std::string header = text.substr(0, at);
    EXPECT_TRUE(isLineHeader(header)) << header;
    EXPECT_EQ(text.find("hidden debug line"), std::string::npos);

    // A failing write in any logger is reported once in the process-wide log.
    auto failing = std::make_shared<spdlog::logger>("failing_for_test", std::make_shared<ThrowingSink>());
    // Gives the logger the registry's shared settings, among them the error handler, and registers
    // its name, which the drop at the end removes again.
    spdlog::initialize_logger(failing);
    failing->info("lost");
    logger->flush();
    ASSERT_TRUE(waitForText(file, "*** LOGGER ERROR ***: disk gone"));
    spdlog::drop("failing_for_test");
}

// The cases pin the boundary: 11 characters stay whole, while from 12 on the first eight and the
// last four are joined by a dash. At 12 the two parts meet and nothing is lost; at 20 the middle
// eight go.
TEST(GlobalLogger, Abbreviation) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"ABCDEFGHIJKL", "ABCDEFGH-IJKL"},
        {"0123456789abcdefXYZW", "01234567-XYZW"},
    };
    for (const auto& [text, abbreviated] : cases) EXPECT_EQ(GlobalLogger::get_abbreviation(text), abbreviated) << text;
}

// Readers format whole uids while a connection replaces it.
TEST(GlobalLogger, UidReplacedWhileOtherThreadsFormatIt) {
    EXPECT_EQ(fmt::format("uid: {} |", GlobalLogger::uid), "uid: default_uid |");
    // The two values differ in length and letters, so a read that mixed them would equal neither.
    const std::string first(64, 'a');
    const std::string second(3, 'b');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) GlobalLogger::uid = (i % 2 == 0) ? first : second;
        done = true;
    });
    int reads = 0;
    // Goes on until the writer is done, but for at least 100 reads in case the writer finishes
    // first.
    while (!done || reads < 100) {
        const std::string seen = fmt::format("{}", GlobalLogger::uid);
        // The default is accepted too, as reads may start before the writer's first assignment.
        ASSERT_TRUE(seen == first || seen == second || seen == "default_uid") << seen;
        ++reads;
    }
    // Joined before the default is restored, or a late write could replace it again.
    writer.join();
    GlobalLogger::uid = "default_uid";
    EXPECT_EQ(GlobalLogger::uid.get(), "default_uid");
}

TEST(PeriodicFlush, FlushesRegisteredLoggersAndStopsWithTheRegistry) {
    TempWorkDir dir;
    const fs::path file = dir.path() / "flush.log";
    auto logger = spdlog::basic_logger_mt("flush_for_test", file.native());
    qorvex::internal::startPeriodicFlush(std::chrono::milliseconds(10));
    ASSERT_TRUE(qorvex::internal::periodicFlushRunning());

    logger->info("short line kept in the stream buffer until flushed");
    EXPECT_TRUE(waitForText(file, "until flushed"));

    // The local pointer still holds the logger, so the null look-up below shows that the name left
    // the registry, not that the object is gone.
    qorvex::internal::shutdownLogRegistry();
    EXPECT_FALSE(qorvex::internal::periodicFlushRunning());
    EXPECT_EQ(spdlog::get("flush_for_test"), nullptr);

    // Restartable after a shutdown, as every new robot log restarts it.
    qorvex::internal::startPeriodicFlush(std::chrono::milliseconds(10));
    EXPECT_TRUE(qorvex::internal::periodicFlushRunning());
    qorvex::internal::stopPeriodicFlush();
    EXPECT_FALSE(qorvex::internal::periodicFlushRunning());
}

// Leaves the worker running: static destruction at exit must join it.
TEST(PeriodicFlush, RunningWorkerAtExitIsJoined) {
    // Gives the worker a registered logger to flush without needing a file.
    auto logger = spdlog::null_logger_mt("exit_for_test");
    qorvex::internal::startPeriodicFlush(std::chrono::milliseconds(1));
    EXPECT_TRUE(qorvex::internal::periodicFlushRunning());
}

TEST(LogDirectories, CreateDirectories) {
    TempWorkDir dir;
    std::ofstream("plain_file") << "x";

    std::string deep = "long";
    while (deep.size() <= 300) deep += "/segment_of_a_long_path";

    struct Case {
        std::string path;
        bool created;
        std::vector<std::string> made;  // directories that must exist afterwards, mode 0700
    };
    // The cases run in order in one directory, as the second needs what the first made. A trailing
    // or doubled slash adds no level, and an empty path or a plain file in the way is a failure.
    const Case cases[] = {
        {"a/b/c/", true, {"a", "a/b", "a/b/c"}},
        {"a/b/c/", true, {"a/b/c"}},  // again: already there
        {"x//y", true, {"x", "x/y"}},
        {(dir.path() / "abs" / "dir").string(), true, {"abs", "abs/dir"}},
        {deep, true, {deep}},
        {"", false, {}},
        {"plain_file", false, {}},
        {"plain_file/below", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qorvex::internal::create_directories(c.path), c.created) << c.path;
        for (const std::string& made : c.made) {
            std::error_code ec;
            const fs::file_status status = fs::status(made, ec);
            ASSERT_FALSE(ec) << made;
            EXPECT_TRUE(fs::is_directory(status)) << made;
            // Where mode bits carry privacy, group and others must have no access. The mask drops
            // bits outside perms::all, such as a set-group-ID bit inherited from the parent.
            if (qorvex::internal::kPrivacyInModeBits) {
                EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all) << made;
            }
        }
    }
}

TEST(LogDirectories, FileExists) {
    TempWorkDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is looked up.
    std::ofstream("file") << "x";
    fs::create_directory("directory");
    EXPECT_TRUE(qorvex::internal::file_exists("file"));
    EXPECT_TRUE(qorvex::internal::file_exists("directory"));
    EXPECT_FALSE(qorvex::internal::file_exists("missing"));
    EXPECT_FALSE(qorvex::internal::file_exists(""));
}

}  // namespace
