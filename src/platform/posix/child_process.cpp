/*
 * Starts a program with posix_spawn, gathers what it prints through a pipe, then reaps it. The end
 * of the output, not the exit itself, counts as finishing; a run that has not got there by the
 * deadline is killed and keeps the output read so far.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace qorvex {
namespace internal {

namespace {

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& args, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    ProgramRun run;
    int fds[2];
    // Close-on-exec: the program gets the write end only as its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.ending = "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // posix_spawn takes pointers to writable characters, so argv points into these copies, which
    // have to outlive the call. The list must hold at least the program's path, as argv[0] is what
    // gets started.
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's own write end is closed by now; while it stayed open, the read below would
    // never see the end of the output.
    if (spawned != 0) {
        ::close(fds[0]);
        run.ending = std::string("cannot start the program: ") + std::strerror(spawned);
        return run;
    }
    // Output until the program (and whatever inherited the pipe) closes it.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is cut to whole milliseconds, so 0.9 ms counts as the deadline reached.
        if (left <= 0) break;
        pollfd fd{fds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[4096];
        const ssize_t size = ::read(fds[0], chunk, sizeof chunk);
        if (size <= 0) {
            run.finished = true;
            break;
        }
        run.output.append(chunk, static_cast<std::size_t>(size));
    }
    ::close(fds[0]);
    // Killing comes before waitpid, which would otherwise wait for a program that may never end.
    if (!run.finished) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitedWithZero = run.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.ending = run.finished ? describeStatus(status) : "killed at the deadline";
    return run;
}

}  // namespace internal
}  // namespace qorvex
