#pragma once

// How a thread ended from outside its own code (pthread_exit) leaves.

namespace qorvex {
namespace internal {

#if defined(_WIN32)
/// Windows threads (and mingw-w64's POSIX threads over them) end without
/// unwinding their stack.
inline constexpr bool kThreadExitUnwinds = false;
#else
/// glibc unwinds the thread's stack with a forced unwind (ForcedUnwind).
inline constexpr bool kThreadExitUnwinds = true;
#endif

}  // namespace internal
}  // namespace qorvex
