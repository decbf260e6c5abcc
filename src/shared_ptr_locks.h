#pragma once

// The C++ runtime's locks of the atomic shared_ptr operations
// (std::atomic_load, std::atomic_store, ... on a shared_ptr), held across
// each fork of the process.
//
// libstdc++ guards those operations with a small pool of mutexes, chosen by
// the address of the shared_ptr: any two shared_ptrs may share one. The
// library's robots load and store their logger and their connection's
// session that way on their own threads; one of them inside such an
// operation at a fork leaves its pool mutex held for good in the child,
// whose own robot then waits on it at the first operation that hashes there.
//
// The fork handlers of the library's logging (log_fork_gate.h) take the
// whole pool among their leaves: a thread holding a pool mutex only copies
// or swaps a pointer and takes no other lock. The pool is an internal of
// libstdc++ (16 mutexes, picked by the hash of the address, stable since GCC
// 4.9); with another standard library these do nothing.

namespace qorvex {
namespace internal {

/// Takes every mutex of the pool, in the order the runtime takes two.
void lockSharedPtrPoolForFork();
/// Releases them, in the parent or in the child.
void unlockSharedPtrPoolAfterFork();

}  // namespace internal
}  // namespace qorvex
