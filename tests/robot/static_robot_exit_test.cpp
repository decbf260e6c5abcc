// Robots with static storage end cleanly when the process exits: a program
// of the shapes users write (tests/robot/programs/static_robot_program.cpp)
// runs again and again in processes of its own against the simulated
// controller, and every run must exit with 0 and print no sanitizer report.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "robot_fixture.h"

extern char** environ;

namespace static_robot_exit_test {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool finished = false;  // ended before the deadline
    int status = 0;         // as waitpid reports it
    std::string output;     // standard output and error, interleaved
};

// Runs the program with `args`, its standard output and error into one pipe;
// kills it at the deadline.
Outcome runProgram(std::vector<std::string> args, Clock::time_point deadline) {
    Outcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.output = "pipe failed";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    args.insert(args.begin(), TANDU_STATIC_ROBOT_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        outcome.output = std::string("cannot start the program: ") + std::strerror(spawned);
        return outcome;
    }
    // Output until the program (and whatever inherited the pipe) closes it.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fd{fds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[4096];
        const ssize_t size = ::read(fds[0], chunk, sizeof chunk);
        if (size <= 0) {
            outcome.finished = true;
            break;
        }
        outcome.output.append(chunk, static_cast<std::size_t>(size));
    }
    ::close(fds[0]);
    if (!outcome.finished) ::kill(pid, SIGKILL);
    ::waitpid(pid, &outcome.status, 0);
    return outcome;
}

std::string describe(const Outcome& outcome) {
    std::string text;
    if (!outcome.finished) {
        text = "killed at the deadline";
    } else if (WIFSIGNALED(outcome.status)) {
        text = "ended by signal " + std::to_string(WTERMSIG(outcome.status));
    } else {
        text = "exit status " + std::to_string(WEXITSTATUS(outcome.status));
    }
    return text + "; output:\n" + outcome.output;
}

bool clean(const Outcome& outcome) {
    return outcome.finished && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0 &&
           outcome.output.find("ready") != std::string::npos && outcome.output.find("Sanitizer") == std::string::npos &&
           outcome.output.find("runtime error") == std::string::npos;
}

// Safety events every few milliseconds while it exists, so that programs
// watching them have callbacks under way when they exit.
class SafetyEvents {
public:
    explicit SafetyEvents(tandu::sim::SimController& sim)
        : thread_([this, &sim] {
              std::unique_lock<std::mutex> lock(mutex_);
              for (int n = 0; !stopping_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; }); ++n) {
                  sim.notify("safety.event.collision", Json::Value(n % 2 == 0));
              }
          }) {}
    SafetyEvents(const SafetyEvents&) = delete;
    SafetyEvents& operator=(const SafetyEvents&) = delete;
    ~SafetyEvents() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopping_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members it uses exist
};

struct Shape {
    const char* name;
    int runs;
};

}  // namespace static_robot_exit_test

namespace qorvex::testing {
namespace {

using static_robot_exit_test::Clock;

using StaticRobotExitTest = RobotTest;

TEST_F(StaticRobotExitTest, EveryShapeEndsCleanlyRunAfterRun) {
    auto sim = startSim();
    const static_robot_exit_test::SafetyEvents events(*sim);
    const static_robot_exit_test::Shape shapes[] = {{"plain", 8}, {"moving", 8}, {"late", 4}, {"pair", 4}};
    for (const auto& shape : shapes) {
        // Runs end in a second or two; a slow machine makes fewer of
        // them, two at least. Only a hang reaches a run's deadline.
        const auto budget = Clock::now() + std::chrono::seconds(12);
        for (int run = 0; run < shape.runs && (run < 2 || Clock::now() < budget); ++run) {
            SCOPED_TRACE(std::string(shape.name) + " run " + std::to_string(run));
            const auto outcome = static_robot_exit_test::runProgram({shape.name, sim->address()},
                                                                    Clock::now() + std::chrono::seconds(30));
            ASSERT_TRUE(static_robot_exit_test::clean(outcome)) << static_robot_exit_test::describe(outcome);
        }
    }
}

}  // namespace
}  // namespace qorvex::testing
