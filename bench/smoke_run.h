// Whether this run of a benchmark program is a smoke run: ctest runs every
// benchmark with TANDU_BENCH_SMOKE=1 and a tiny --benchmark_min_time
// (bench/CMakeLists.txt) only to show that each one still runs against the
// library and the simulated controller as they are now. A smoke run shrinks
// the work a benchmark fixes for itself (poses, nodes, periods, seconds of a
// loop) to a few; its figures mean nothing.
#pragma once

#include <cstdlib>
#include <cstring>

namespace {

bool smokeRun() {
    const char* text = std::getenv("TANDU_BENCH_SMOKE");
    return text != nullptr && *text != '\0' && std::strcmp(text, "0") != 0;
}

// `measured` in a measuring run, `smoke` in a smoke run.
template <class T>
T smokeOr(T measured, T smoke) {
    return smokeRun() ? smoke : measured;
}

}  // namespace
