#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(TANDU_THREAD_SANITIZER) && !defined(TANDU_ADDRESS_SANITIZER)

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "lifetime/shared_slot.h"
#include "logging/logger.h"
#include "platform/color_console_sink.h"
#include "scratch_directory.h"

namespace {

using qorvex::internal::GlobalLogger;

// A child that waits on a lock nobody in it will release is ended by this
// alarm; one that finds its locks free is done in milliseconds.
constexpr unsigned kChildDeadlineSeconds = 10;
constexpr int kForks = 20;

// How the child of one fork ended: 0 when `use` returned in time.
int childStatus(const std::function<void()>& use) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(kChildDeadlineSeconds);
        try {
            use();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    if (child < 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return status;
}

// One way into the library's logging that takes a lock: `use` goes in once.
struct LogPath {
    const char* name;
    std::function<void()> use;
};

// A parent thread goes in and out of each path over and over while the
// process forks; each child goes in once itself, which it can only do when
// the fork left the path's locks free.
TEST(LogLocksAcrossForks, ChildrenForkedWhileAThreadLogsGoInThemselves) {
    scratch_directory::Owned dir("tandu_log_fork_");
    const auto fileLogger = std::make_shared<spdlog::logger>(
        "file_for_fork_test", qorvex::internal::openDailyLog((dir.path() / "fork.log").string(), 1));
    const auto consoleLogger = std::make_shared<spdlog::logger>(
        "console_for_fork_test",
        std::make_shared<qorvex::internal::ColorStdoutSink<qorvex::internal::ForkHeldConsoleMutex>>());
    // Robots reach their logger and their connection's session through slots
    // their threads load and store at any time.
    qorvex::internal::SharedSlot<int> slot;
    slot.store(std::make_shared<int>(1));
    const LogPath paths[] = {
        {"a shared slot", [&] { slot.store(slot.load()); }},
        {"a line to a file log", [&] { fileLogger->info("a line to a file log"); }},
        // The pattern, not a line: no output, but the console sink's lock.
        {"a console log's pattern", [&] { consoleLogger->set_pattern("%v"); }},
        {"the uid", [] { GlobalLogger::uid = GlobalLogger::uid.get(); }},
        {"the registry", [] { qorvex::internal::withLogRegistry([] { spdlog::get("file_for_fork_test"); }); }},
        // Each start joins the running worker, which flushes the file log.
        {"the periodic flush", [] { qorvex::internal::startPeriodicFlush(std::chrono::milliseconds(1)); }},
    };
    qorvex::internal::withLogRegistry([&] { spdlog::register_logger(fileLogger); });
    for (const LogPath& path : paths) {
        SCOPED_TRACE(path.name);
        std::atomic<bool> done{false};
        std::thread busy([&] {
            while (!done) path.use();
        });
        int forks = 0;
        int status = 0;
        while (forks < kForks && status == 0) {
            status = childStatus(path.use);
            ++forks;
        }
        done = true;
        busy.join();
        EXPECT_EQ(status, 0) << "child " << forks << " of " << kForks
                             << (WIFSIGNALED(status) ? ": ended by a signal (the alarm: a lock held for good)" : "");
    }
    qorvex::internal::stopPeriodicFlush();
    qorvex::internal::withLogRegistry([] { spdlog::drop("file_for_fork_test"); });
}

}  // namespace

#endif
