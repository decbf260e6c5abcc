// A robot program of an ordinary shape: its robots have static storage and
// live until the process exits. The robot tests run it in processes of their
// own, against their simulated controller, and expect a clean exit.
//
//   static_robot_program <shape> <controller address>
//
// Shapes:
//   plain     a robot at namespace scope, connected in main
//   moving    the same, with event watchers set and queued motion flowing
//             at exit (the execution callback appends the next move until
//             the exit begins; what it appended is still under way)
//   late      a robot made in main and kept by a pointer at namespace scope,
//             so that everything the library builds on first use is older
//   pair      two robots at namespace scope, connected in the reverse order
//   fork      a robot at namespace scope, connected in main; then the
//             process forks at once, while the connection's threads may
//             still be at work, and the child makes a robot of its own,
//             connects it, reads from it and ends with _exit (the parent's
//             robots are unusable there); the parent waits for the child.
//             POSIX only
//   idle-fork the same, but the parent reads from its robot and forks once
//             every other thread of the process sleeps in a wait. For
//             AddressSanitizer, whose allocator takes no lock across a fork:
//             a parent thread inside it at the fork leaves the child's
//             allocations hanging. Linux only
//   busy-fork threads connect robots (running their connection handlers),
//             read from them and end them, over and over, while the main
//             thread forks children one after another; each child makes a
//             robot of its own as in "fork" and must be done within
//             seconds: a lock a parent thread held at the fork would keep
//             it waiting for good. POSIX only
//
// Prints "ready" once the shape is set up, then returns from main. Exits
// with 2 when a step fails before that.

#include <tanduSDK/robot_types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "queued_motion.h"

namespace static_robot_program {

// Finish reports seen by the execution callback, which keeps motion flowing
// until the exit begins: a robot's callbacks must not call it while it is
// being destroyed, so an exit handler, which runs before the robots end,
// stops them appending. Defined before the robots, so that it outlives their
// callbacks.
struct Flow {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool exiting = false;
};
Flow flow;

qorvex::VelmoHnProRobot first;
qorvex::VelmoHnProRobot second;
std::unique_ptr<qorvex::VelmoHnProRobot> made;

using queued_motion::failed;

int keepMoving(qorvex::VelmoHnProRobot& robot) {
    std::atexit([] {
        std::lock_guard<std::mutex> lock(flow.mutex);
        flow.exiting = true;
    });
    const int failure = queued_motion::startMoving(
        robot,
        [](qorvex::VelmoHnProRobot& moving) {
            std::lock_guard<std::mutex> lock(flow.mutex);
            if (flow.exiting) return;
            queued_motion::appendNext(moving);
            ++flow.finished;
            flow.changed.notify_all();
        },
        [](const qorvex::EventInfo&) {});
    if (failure != 0) return failure;
    std::unique_lock<std::mutex> lock(flow.mutex);
    // A machine busy with sanitized test programs side by side and a build
    // took over ten seconds for these moves, and once more than thirty for
    // the whole run; only a stall reaches this (the test's run deadline is
    // longer).
    if (!flow.changed.wait_for(lock, std::chrono::seconds(60), [] { return flow.finished >= 10; })) {
        std::fprintf(stderr, "motion did not flow\n");
        return 2;
    }
    return 0;
}

#if !defined(_WIN32)
// The child's part of "fork": 0 when its own robot connected and answered.
// A child that hangs must not outlive the test that waits for its parent;
// only a stall reaches this.
constexpr unsigned kChildStall = 60;

int childOfFork(const std::string& address, unsigned deadlineSeconds) noexcept {
    ::alarm(deadlineSeconds);
    try {
        qorvex::VelmoHnProRobot own;
        own.connectToRobot(address, "");
        std::error_code ec;
        const qorvex::Info info = own.robotInfo(ec);
        if (failed(ec, "reading in the child")) return 2;
        std::printf("child read %s\n", info.id.c_str());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        return 2;
    }
}

#if defined(__linux__)
// Whether every thread of the process but the calling one sleeps in a wait
// (state S in its /proc stat). A thread inside the allocator holding one of
// its locks runs, or waits in the kernel uninterruptibly.
bool othersAsleep() {
    const std::string self = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream file(task.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        // The state follows the command name, which may hold spaces and parentheses.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) {
            if (!file && !std::filesystem::exists(task.path())) continue;  // the thread ended
            return false;
        }
        if (stat[nameEnd + 2] != 'S') return false;
    }
    return true;
}

// Reads from the connected `robot`, then waits until the library's threads
// have gone quiet, twice in a row: the reader and the I/O thread block on the
// socket, the log flush worker sleeps between flushes (it flushes without
// allocating, and the library's fork handlers hold it out of its flush).
int quietenBeforeFork(qorvex::VelmoHnProRobot& robot) {
    std::error_code ec;
    static_cast<void>(robot.robotInfo(ec));
    if (failed(ec, "reading in the parent")) return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a stall reaches it
    for (int quietLooks = 0; quietLooks < 2;) {
        quietLooks = othersAsleep() ? quietLooks + 1 : 0;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the parent's threads never went quiet\n");
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // between looks
    }
    return 0;
}
#endif

int forkAndWait(const std::string& address, unsigned childDeadlineSeconds = kChildStall) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) ::_exit(childOfFork(address, childDeadlineSeconds));
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 2;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the child ended with status %d\n", status);
        return 2;
    }
    return 0;
}

// The parent's part of "busy-fork": 0 when every child was done in time.
int forkWhileBusy(const std::string& address) {
    constexpr int kWorkers = 3;
    constexpr int kChildren = 60;
    // A child's robot connects and answers in milliseconds; one waiting for
    // a lock nobody will release is ended by its alarm.
    constexpr unsigned kChildDeadline = 20;
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&done, &address] {
            while (!done) {
                try {
                    qorvex::VelmoHnProRobot robot;
                    robot.setConnectionHandler([](bool) {});
                    robot.connectToRobot(address, "");
                    std::error_code ec;
                    static_cast<void>(robot.robotInfo(ec));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "worker: %s\n", e.what());
                }
            }
        });
    }
    int failure = 0;
    for (int child = 0; child < kChildren && failure == 0; ++child) failure = forkAndWait(address, kChildDeadline);
    done = true;
    for (std::thread& worker : workers) worker.join();
    return failure;
}
#endif

int run(const std::string& shape, const std::string& address) {
    if (shape == "plain") {
        first.connectToRobot(address, "");
    } else if (shape == "moving") {
        first.connectToRobot(address, "");
        if (const int failure = keepMoving(first)) return failure;
    } else if (shape == "late") {
        made = std::make_unique<qorvex::VelmoHnProRobot>();
        made->connectToRobot(address, "");
    } else if (shape == "pair") {
        second.connectToRobot(address, "");
        first.connectToRobot(address, "");
#if !defined(_WIN32)
    } else if (shape == "fork") {
        first.connectToRobot(address, "");
        if (const int failure = forkAndWait(address)) return failure;
    } else if (shape == "busy-fork") {
        if (const int failure = forkWhileBusy(address)) return failure;
#endif
#if defined(__linux__)
    } else if (shape == "idle-fork") {
        first.connectToRobot(address, "");
        if (const int failure = quietenBeforeFork(first)) return failure;
        if (const int failure = forkAndWait(address)) return failure;
#endif
    } else {
        std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
        return 2;
    }
    return 0;
}

/// Makes `folder` the working folder, at any length: on Windows a folder
/// path from 248 characters on only works in its extended form.
void moveInto(const std::string& folder) {
    std::filesystem::path path(folder);
#if defined(_WIN32)
    std::wstring wide = path.make_preferred().wstring();
    if (wide.size() >= 248 && wide.rfind(L"\\\\?\\", 0) != 0) wide = L"\\\\?\\" + wide;
    path = wide;
#endif
    std::filesystem::current_path(path);
}

}  // namespace static_robot_program

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(
            stderr,
            "usage: static_robot_program plain|moving|late|pair|fork|idle-fork|busy-fork <controller address> [working "
            "folder]\n");
        return 2;
    }
    try {
        if (argc == 4) static_robot_program::moveInto(argv[3]);
        if (const int failure = static_robot_program::run(argv[1], argv[2])) return failure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    return 0;
}
