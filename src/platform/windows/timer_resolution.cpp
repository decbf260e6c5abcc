/*
 * Requests a one-millisecond system timer for an object's lifetime; the destructor ends only a
 * request that succeeded, keeping the calls paired.
 */
#include "platform/timer_resolution.h"

#include "platform/windows/windows_api.h"

#include <timeapi.h>

namespace qorvex {
namespace internal {

namespace {

constexpr UINT kMilliseconds = 1;

}  // namespace

FineTimers::FineTimers() : raised_(timeBeginPeriod(kMilliseconds) == TIMERR_NOERROR) {}

FineTimers::~FineTimers() {
    if (raised_) timeEndPeriod(kMilliseconds);
}

}  // namespace internal
}  // namespace qorvex
