#pragma once

// Running another program to its end and reading what it prints, which POSIX
// (posix_spawn, a pipe, waitpid) and Windows (CreateProcess, a pipe, the
// process handle) do their own ways. Tests run robot programs in processes of
// their own to see how they end.

#include <chrono>
#include <string>
#include <vector>

namespace qorvex {
namespace internal {

struct ProgramRun {
    bool finished = false;  // ended on its own before the deadline
    bool exitedWithZero = false;
    std::string ending;  // how it ended, in words ("exit status 3", ...)
    std::string output;  // its standard output and error, interleaved
};

/// Runs `args` (the program's path first) with its standard output and error
/// into one pipe, collecting them until the program ends; kills it at
/// `deadline`. The program inherits this process's environment and no other
/// handle. A program that cannot be started is reported as not finished.
ProgramRun runProgram(const std::vector<std::string>& args, std::chrono::steady_clock::time_point deadline);

}  // namespace internal
}  // namespace qorvex
