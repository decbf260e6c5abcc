#pragma once

// The colour console sink of this system over a console mutex of the
// library's own (spdlog's ConsoleMutex: a type naming mutex_t, with a static
// mutex() every sink of the type shares). spdlog's own aliases fix the mutex
// to one the library cannot reach from outside spdlog.

#if defined(_WIN32)
#include <spdlog/sinks/wincolor_sink-inl.h>
#include <spdlog/sinks/wincolor_sink.h>
#else
#include <spdlog/sinks/ansicolor_sink-inl.h>
#include <spdlog/sinks/ansicolor_sink.h>
#endif

namespace qorvex {
namespace internal {

/// Writes to standard output, in colour where it is a terminal.
#if defined(_WIN32)
template <class ConsoleMutex>
using ColorStdoutSink = spdlog::sinks::wincolor_stdout_sink<ConsoleMutex>;
#else
template <class ConsoleMutex>
using ColorStdoutSink = spdlog::sinks::ansicolor_stdout_sink<ConsoleMutex>;
#endif

}  // namespace internal
}  // namespace qorvex
