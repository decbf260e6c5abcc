#pragma once

// The resolution of the system's timers while a connection runs.
//
// The command channel's short waits (the reader thread's look-in of about a
// millisecond, a reading caller's slices near its deadline) time out by the
// system's timer. Windows ticks every 15.6 ms by default, which would make a
// 1 ms look-in one of 16 ms; a holder of FineTimers asks for 1 ms ticks
// until it ends (timeBeginPeriod/timeEndPeriod: on current Windows the
// process's own timers only). POSIX systems time waits finely anyway.

namespace qorvex {
namespace internal {

class FineTimers {
public:
    FineTimers();
    ~FineTimers();
    FineTimers(const FineTimers&) = delete;
    FineTimers& operator=(const FineTimers&) = delete;

private:
    // The system granted it: ended by the destructor (Windows only).
    [[maybe_unused]] bool raised_ = false;
};

}  // namespace internal
}  // namespace qorvex
