#pragma once

// A thread ended from outside its own code (pthread_exit, pthread_cancel, or
// an interpreter that finalises while the thread waits for its lock) unwinds
// with a special exception. It must reach the thread's start: a catch (...)
// that swallows it makes the C library abort the whole process. Every
// catch-all on a library thread that runs user code rethrows it first:
//
//     } catch (const internal::ForcedUnwind&) {
//         throw;
//     } catch (...) {

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace qorvex::internal {

#if defined(__GLIBCXX__)
using ForcedUnwind = abi::__forced_unwind;
#else
// Runtimes without a forced unwind never throw this.
struct ForcedUnwind {};
#endif

}  // namespace qorvex::internal
